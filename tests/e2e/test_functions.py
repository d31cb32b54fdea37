"""The provider's functions, called by a real client: service_id,
notification_id, dependency_id and parse_id in outputs, in an import block's
id and over a listing's names, and a refused argument's message."""

import glob
import json
import os
import re

import pytest

from conftest import REQUIRED_PROVIDERS, settings_env
from inventory import plant
from test_examples import DOCS, EXAMPLES, load

PROVIDER = REQUIRED_PROVIDERS + 'provider "korvia2" {}\n'
FUNCTIONS = sorted(os.path.basename(p) for p in glob.glob(os.path.join(EXAMPLES, "functions", "*")))


def ok(run):
    assert run.code == 0, repr(run)
    return run


def squeeze(text):
    return " ".join(text.split())


def outputs_of(run):
    """The apply's "Outputs:" section, as Terraform prints it."""
    return run.out[run.out.rindex("\nOutputs:\n") + 1:]


def test_each_function_has_an_example_and_a_page():
    assert FUNCTIONS == ["dependency_id", "notification_id", "parse_id", "service_id"]
    pages = sorted(os.path.basename(p)[:-3] for p in glob.glob(os.path.join(DOCS, "functions", "*.md")))
    assert pages == FUNCTIONS


@pytest.mark.parametrize("name", FUNCTIONS)
def test_the_pages_example_gives_the_outputs_the_page_shows(workspace, name):
    # No resource: the functions are called without a configured provider.
    load(workspace, "functions/" + name)
    run = ok(workspace.apply())
    page = open(os.path.join(DOCS, "functions", name + ".md")).read()
    assert "```text\n" + outputs_of(run) + "```\n" in page, outputs_of(run)


def test_ids_and_parts_in_outputs(workspace):
    workspace.write(
        PROVIDER
        + """
locals {
  parts = provider::korvia2::parse_id("korvia2_notification", "web01!http!pager")
}

output "service" {
  value = provider::korvia2::service_id("web01", "disk /var")
}

output "service_parts" {
  value = provider::korvia2::parse_id("korvia2_service", provider::korvia2::service_id("web01", "disk /var"))
}

output "notification" {
  value = provider::korvia2::notification_id(local.parts.hostname, local.parts.servicename, "")
}

output "dependency" {
  value = provider::korvia2::dependency_id("app1", "", "db-up")
}

output "dependency_parts" {
  value = provider::korvia2::parse_id("korvia2_dependency", "app1!http!db-up")
}

output "downtime_parts" {
  value = provider::korvia2::parse_id("korvia2_scheduleddowntime", "web01!backup")
}

output "user_parts" {
  value = provider::korvia2::parse_id("korvia2_user", "ops")
}
"""
    )
    workspace.init()
    ok(workspace.apply())
    run = ok(workspace.run("output", "-json"))
    values = {k: v["value"] for k, v in json.loads(run.out).items()}
    assert values == {
        "service": "web01!disk /var",
        "service_parts": {"hostname": "web01", "name": "disk /var"},
        "notification": "web01!http!web01-http",
        "dependency": "app1!db-up",
        "dependency_parts": {"child_host_name": "app1", "child_service_name": "http", "name": "db-up"},
        "downtime_parts": {"host_name": "web01", "service_name": "", "name": "backup"},
        "user_parts": {"name": "ops"},
    }


def test_an_import_block_takes_its_id_from_service_id(workspace, server):
    plant(server)
    workspace.write(
        PROVIDER
        + """
import {
  to = korvia2_service.ping
  id = provider::korvia2::service_id("web01", "ping")
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = "web01"
  check_command = "my-ping"
  templates     = ["generic-service"]
  vars          = { warn = "100" }
}
"""
    )
    workspace.init()
    env = settings_env(server)
    run = ok(workspace.apply(env=env))
    assert "Resources: 1 imported, 0 added, 0 changed, 0 destroyed." in run.out
    assert workspace.state()["korvia2_service.ping"]["id"] == "web01!ping"
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)


def test_parse_id_over_a_listings_names(workspace, server):
    plant(server)
    server.plant("notifications", "web01!ping!pager", {"command": "page"})
    workspace.write(
        PROVIDER
        + """
data "korvia2_notifications" "web01" {
  filter = "host.name == \\"web01\\""
}

data "korvia2_services" "all" {}

output "notifications" {
  value = { for id in data.korvia2_notifications.web01.names : id => provider::korvia2::parse_id("korvia2_notification", id) }
}

output "hosts_with_services" {
  value = toset([for id in data.korvia2_services.all.names : provider::korvia2::parse_id("korvia2_service", id).hostname])
}
"""
    )
    workspace.init()
    env = settings_env(server)
    ok(workspace.apply(env=env))
    run = ok(workspace.run("output", "-json"))
    values = {k: v["value"] for k, v in json.loads(run.out).items()}
    assert values["notifications"] == {
        "web01!ping!web01-ping": {"hostname": "web01", "servicename": "ping", "name": ""},
        "web01!web01": {"hostname": "web01", "servicename": "", "name": ""},
        "web01!ping!pager": {"hostname": "web01", "servicename": "ping", "name": "pager"},
    }
    assert values["hosts_with_services"] == ["web01"]


@pytest.mark.parametrize(
    "call, message",
    [
        (
            'service_id("", "http")',
            'Invalid value for "host" parameter: invalid host name "": a name must not be empty, "." or "..".',
        ),
        (
            'notification_id("web01", "http", "a!b")',
            'Invalid value for "name" parameter: invalid notification name "a!b": "!" separates the '
            "parts of an ID, so no part may hold one.",
        ),
        (
            'service_id("web01", "disk!/var")',
            'Invalid value for "service" parameter: invalid service name "disk!/var": "!" separates '
            "the parts of an ID, so no part may hold one.",
        ),
        (
            'parse_id("korvia2_service", "web01!..")',
            'Invalid value for "id" parameter: invalid service name "..": a name must not be empty, "." '
            'or ".." (in the korvia2_service ID "web01!..").',
        ),
        (
            'parse_id("korvia2_notification", "a!b!c!d")',
            'Invalid value for "id" parameter: the korvia2_notification ID "a!b!c!d" has 4 parts; '
            "expected <host>!<name> or <host>!<service>!<name>.",
        ),
        (
            'parse_id("korvia2_nosuch", "x")',
            'Invalid value for "type" parameter: unknown resource type "korvia2_nosuch"; parse_id takes '
            "korvia2_apiuser, korvia2_checkcommand, korvia2_dependency, korvia2_eventcommand, korvia2_host",
        ),
    ],
    ids=["empty-host", "bang-in-name", "bang-in-service", "dot-dot-service", "too-many-parts",
         "unknown-type"],
)
def test_a_refused_argument_shows_the_message(workspace, call, message):
    workspace.write(PROVIDER + 'output "x" {\n  value = provider::korvia2::%s\n}\n' % call)
    workspace.init()
    run = workspace.plan()
    assert run.code != 0
    assert "Error: Invalid function argument" in run.text, repr(run)
    assert squeeze(message) in squeeze(run.text), repr(run)
