"""Bringing objects that already exist on the server under Terraform:
`terraform import`, `import` blocks and generated configuration."""

import os
import re

import pytest

from conftest import REQUIRED_PROVIDERS, settings_env
from inventory import IDS, MATCHING, plant, snapshot
from test_examples import EXAMPLES, load

PROVIDER = REQUIRED_PROVIDERS + 'provider "korvia2" {}\n'


def ok(run):
    assert run.code == 0, repr(run)
    return run


def squeeze(text):
    return " ".join(text.split())


def methods(server):
    return {r["method"] for r in server.requests()}


def test_terraform_import_of_each_type_then_a_matching_plan_has_no_changes(workspace, server):
    plant(server)
    before = snapshot(server)
    workspace.write(PROVIDER + MATCHING)
    workspace.init()
    env = settings_env(server)
    server.clear_requests()
    for address, id_ in IDS.items():
        ok(workspace.run("import", "-input=false", "-no-color", address, id_, env=env))
    state = workspace.state()
    assert {a: v["id"] for a, v in state.items()} == IDS
    # Import fills what a refresh leaves alone.
    assert state["korvia2_host.web01"]["groups"] == ["linux-servers"]
    assert state["korvia2_host.web01"]["templates"] == ["generic-host"]
    assert state["korvia2_host.db1"]["templates"] is None
    assert state["korvia2_notification.host"]["servicename"] is None
    # The server never shows a password.
    assert state["korvia2_apiuser.ui"]["password"] is None
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)
    assert methods(server) == {"GET"}
    assert snapshot(server) == before


def test_import_refuses_unknown_ids_and_foreign_notification_names(workspace, server):
    plant(server)
    # Neither form: its own name would hold "!".
    server.plant("notifications", "web01!ping!pager!x", {"command": "page"})
    workspace.write(PROVIDER + MATCHING)
    workspace.init()
    env = settings_env(server)
    cases = [
        ("korvia2_host.db1", "db9",
         'Error: Cannot import korvia2_host "db9": the server has no host named exactly "db9"'),
        ("korvia2_service.ping", "web01!load",
         'Error: Cannot import korvia2_service "web01!load": the server has no service named '
         'exactly "web01!load"'),
        ("korvia2_notification.service", "web01!ping!pager!x",
         'Error: Cannot import korvia2_notification "web01!ping!pager!x": the name does not follow '
         "the form that korvia2_notification manages"),
    ]
    for address, id_, message in cases:
        run = workspace.run("import", "-input=false", "-no-color", address, id_, env=env)
        assert run.code != 0
        assert squeeze(message) in squeeze(run.text), repr(run)
    assert "<host>!<service>!<host>-<service>" in squeeze(run.text)
    assert workspace.state() == {}


def import_blocks(ids):
    return "".join('import {\n  to = %s\n  id = "%s"\n}\n\n' % (a, i) for a, i in ids.items())


def test_generated_configuration_applies_with_no_changes_and_only_gets(workspace, server):
    plant(server)
    before = snapshot(server)
    workspace.write(PROVIDER + import_blocks(IDS))
    workspace.init()
    env = settings_env(server)
    server.clear_requests()
    run = ok(workspace.plan("-generate-config-out=generated.tf", env=env))
    assert "Plan: %d to import, 0 to add, 0 to change, 0 to destroy." % len(IDS) in run.out
    generated = open(workspace.path + "/generated.tf").read()
    for address in IDS:
        kind, name = address.split(".")
        assert re.search(r'^resource "%s" "%s" \{' % (kind, name), generated, re.M), generated
    # Left-out attributes are generated as null, own template names dropped.
    assert re.search(r'^  templates\s+= \["generic-host"\]$', generated, re.M), generated
    assert re.search(r'^  servicename\s+= null$', generated, re.M), generated
    run = ok(workspace.apply(env=env))
    assert "%d imported, 0 added, 0 changed, 0 destroyed" % len(IDS) in run.out
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)
    assert methods(server) == {"GET"}
    assert snapshot(server) == before


@pytest.mark.parametrize("resource_type", sorted(os.listdir(os.path.join(EXAMPLES, "resources"))))
def test_the_pages_import_example_adopts_what_the_resource_example_made(workspace, server, resource_type):
    # Made by the resource example, then forgotten by Terraform: the import
    # example on the type's page brings it back. A check command's templates
    # never reach the server: they import as the server lists them besides the
    # name, ["plugin-check-command"], which the example writes.
    load(workspace, "resources/" + resource_type)
    env = settings_env(server)
    ok(workspace.apply(env=env))
    text = open(os.path.join(EXAMPLES, "resources", resource_type, "import", "import.tf")).read()
    address = re.search(r"^  to = (\S+)$", text, re.M).group(1)
    stored = workspace.state()[address]
    # A downtime's name is the server's own, new with each schedule.
    if resource_type == "korvia2_downtime":
        text = re.sub(r'(?m)^  id = "[^"]*"$', '  id = "%s"' % stored["id"], text)
    ok(workspace.run("state", "rm", address))
    workspace.write(text, name="import.tf")
    server.clear_requests()
    run = ok(workspace.apply(env=env))
    assert "Resources: 1 imported, 0 added, 0 changed, 0 destroyed." in run.out
    assert methods(server) == {"GET"}
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)
    imported = workspace.state()[address]
    # What was stored at creation, where an empty value may come back as null,
    # and a zone left out as the node's own, which the server gave the object.
    node_zones = set(server.objects(node=True).get("zones", {})) - set(
        server.objects().get("zones", {}))
    for key, value in stored.items():
        empty = value in (None, [], {}, "") and imported[key] in (None, [], {}, "")
        from_node = key == "zone" and value is None and imported[key] in node_zones
        assert empty or from_node or imported[key] == value, key
