"""Objects already gone from the server: a delete answered 404 that a read
confirms has done what was asked, and with forget_deleted_objects a refresh
that finds nothing drops the object from the state."""

import pytest

from conftest import (REQUIRED_PROVIDERS, flat, objects_in_state, objects_on_server, provider_block,
                      warnings)


# What the adoption guide's generated configuration looks like: every object
# named by its literal name, so Terraform deletes them all in parallel.
ADOPTED = """
import {
  to = korvia2_host.web01
  id = "web01"
}

import {
  to = korvia2_service.web01_http
  id = "web01!http"
}

import {
  to = korvia2_service.web01_ping
  id = "web01!ping"
}

import {
  to = korvia2_notification.web01_ping
  id = "web01!ping!web01-ping"
}

import {
  to = korvia2_dependency.web01_up
  id = "web01!up"
}

resource "korvia2_host" "web01" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}

resource "korvia2_service" "web01_http" {
  hostname      = "web01"
  name          = "http"
  check_command = "http"
}

resource "korvia2_service" "web01_ping" {
  hostname      = "web01"
  name          = "ping"
  check_command = "ping4"
}

resource "korvia2_notification" "web01_ping" {
  hostname    = "web01"
  servicename = "ping"
  command     = "mail-service-notification"
  users       = ["ops"]
}

resource "korvia2_dependency" "web01_up" {
  name             = "up"
  child_host_name  = "web01"
  parent_host_name = "gw"
}
"""


def plant_adopted(server):
    server.plant("hosts", "web01", {"address": "192.0.2.10", "check_command": "hostalive"})
    server.plant("hosts", "gw", {"address": "192.0.2.1", "check_command": "hostalive"})
    server.plant("services", "web01!http", {"check_command": "http"})
    server.plant("services", "web01!ping", {"check_command": "ping4"})
    server.plant("users", "ops", {})
    server.plant("notifications", "web01!ping!web01-ping",
                 {"command": "mail-service-notification", "users": ["ops"]})
    server.plant("dependencies", "web01!up", {"parent_host_name": "gw"})


def test_the_parallel_destroy_of_an_imported_host_and_its_services_finishes_in_one_run(
        workspace, server):
    plant_adopted(server)
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + ADOPTED)
    workspace.init()
    run = workspace.apply()
    assert run.code == 0 and "5 imported" in run.out, repr(run)

    # The host's cascading delete goes first and takes the rest with it: the
    # others' deletes are held until it is done.
    server.add_fault(method="DELETE", path_prefix="/v1/objects/services/", action="pass", delay=1.0)
    server.add_fault(method="DELETE", path_prefix="/v1/objects/notifications/", action="pass",
                     delay=1.0)
    server.add_fault(method="DELETE", path_prefix="/v1/objects/dependencies/", action="pass",
                     delay=1.0)
    server.clear_requests()
    run = workspace.destroy()
    assert run.code == 0, repr(run)
    assert "Resources: 5 destroyed." in run.out
    # The run's own cascade took them: no warning.
    assert warnings(run) == [], repr(run)
    deletes = sorted(r["path"] for r in server.requests() if r["method"] == "DELETE")
    assert deletes == sorted([
        "/v1/objects/hosts/web01?cascade=1",
        "/v1/objects/services/web01!http?cascade=1",
        "/v1/objects/services/web01!ping?cascade=1",
        "/v1/objects/notifications/web01!ping!web01-ping?cascade=1",
        "/v1/objects/dependencies/web01!up",
    ])
    # Each of the others was answered 404, and one read confirmed it gone.
    log = [(r["method"], r["path"].partition("?")[0]) for r in server.requests()]
    for path in (p for p in deletes if "/hosts/" not in p):
        base = path.partition("?")[0]
        after = log[log.index(("DELETE", base)) + 1:]
        assert after.count(("GET", base)) == 1, (base, log)
    assert workspace.state() == {}
    assert objects_on_server(server) == {("hosts", "gw"), ("users", "ops")}
    assert workspace.plan("-destroy", "-detailed-exitcode").code == 0


USER_AND_HOST = """
resource "korvia2_user" "ops" {
  name  = "ops"
  email = "ops@example.com"
}

resource "korvia2_host" "web01" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}
"""


def test_a_delete_of_an_object_deleted_outside_terraform_succeeds_with_a_warning(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + USER_AND_HOST)
    workspace.init()
    workspace.apply(check=True)
    # Deleted between the refresh and the delete.
    server.remove("users", "ops")
    server.clear_requests()
    run = workspace.destroy("-refresh=false")
    assert run.code == 0, repr(run)
    assert warnings(run) == ["User ops was gone already"], repr(run)
    assert "The server answered its delete with 404, and a read on the server found no user " \
           'named exactly "ops"' in flat(run)
    calls = [(r["method"], r["path"]) for r in server.requests()
             if r["path"].startswith("/v1/objects/users/ops")]
    assert calls == [("DELETE", "/v1/objects/users/ops"), ("GET", "/v1/objects/users/ops")]
    assert workspace.state() == {} and objects_on_server(server) == set()


def test_a_delete_answered_404_while_the_object_exists_fails_and_keeps_it(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + USER_AND_HOST)
    workspace.init()
    workspace.apply(check=True)
    server.add_fault(method="DELETE", path="/v1/objects/users/ops", status=404,
                     body='{"error":404,"status":"No objects found."}')
    run = workspace.destroy()
    assert run.code == 1, repr(run)
    assert "Error: Failed to Delete User ops : No objects found." in run.text, repr(run)
    assert ("The server answered the delete with 404, but a read on the server finds the user "
            '"ops" there, so the state keeps it; run again.') in flat(run)
    assert objects_in_state(workspace) == objects_on_server(server) == {("users", "ops")}
    server.clear_faults()
    workspace.destroy(check=True)
    assert workspace.state() == {} and objects_on_server(server) == set()


SERVICE = """
resource "korvia2_host" "web01" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}

resource "korvia2_service" "ping" {
  hostname      = korvia2_host.web01.hostname
  name          = "ping"
  check_command = "ping4"
}
"""


@pytest.mark.parametrize("where", ["block", "environment"])
def test_forget_deleted_objects_drops_a_vanished_object_and_the_next_apply_creates_it(
        workspace, server, where):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + SERVICE)
    workspace.init()
    workspace.apply(check=True)
    server.remove("services", "web01!ping")

    # By default the refresh fails, and keeps failing.
    run = workspace.plan()
    assert run.code == 1, repr(run)
    assert ('Error: Failed to Read Service web01!ping : the server has no service named exactly '
            '"web01!ping"') in run.text

    env = {"KORVIA2_FORGET_DELETED_OBJECTS": "true"} if where == "environment" else None
    block = provider_block(server, forget_deleted_objects=True) if where == "block" \
        else provider_block(server)
    workspace.write(REQUIRED_PROVIDERS + block + SERVICE)
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 2, repr(run)
    assert warnings(run) == ["Service web01!ping was deleted outside Terraform"], repr(run)
    assert "forget_deleted_objects is on, so it is removed from the state" in flat(run)
    assert "korvia2_service.ping will be created" in run.out
    workspace.apply(check=True, env=env)
    assert objects_in_state(workspace) == objects_on_server(server) == {("hosts", "web01"),
                                                         ("services", "web01!ping")}
    assert workspace.plan("-detailed-exitcode", env=env).code == 0
