"""Deletes take only what was asked for: an object that others use (a check
command, a user) is refused by the server while they do, and the run fails
cleanly, the state matching the server, instead of deleting them with it."""

from conftest import REQUIRED_PROVIDERS, collections, provider_block


def squeeze(text):
    return " ".join(text.split())


def deletes(server):
    return [r["path"] for r in server.requests() if r["method"] == "DELETE"]


def on_server(server):
    return {(kind, name) for kind, objs in server.objects().items() for name in objs}


def in_state(workspace):
    kinds = collections()
    return {(kinds[address.split(".")[0]], values["id"]) for address, values in workspace.state().items()}


CHECKCOMMAND = """
resource "korvia2_checkcommand" "x" {
  name      = "my-check"
  command   = "/bin/true"
  templates = ["plugin-check-command"]
}
"""

HOST_USING_IT = """
resource "korvia2_host" "web" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = korvia2_checkcommand.x.name
}
"""


def test_a_check_command_used_outside_the_state_is_not_destroyed_until_its_users_refer_to_it(
        workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + CHECKCOMMAND)
    workspace.init()
    assert workspace.apply().code == 0
    server.plant("hosts", "legacy01", {"check_command": "my-check"})
    before = on_server(server)

    server.clear_requests()
    run = workspace.destroy()
    assert run.code == 1, repr(run)
    text = squeeze(run.text)
    assert "Error: Failed to Delete Checkcommand my-check : 500 Internal Server Error" in text
    assert ("The server refuses to delete check command my-check while other objects use it. "
            "1 object uses it: host legacy01.") in text, text
    assert "check_command = korvia2_checkcommand.<name>.name" in text
    assert "lifecycle { create_before_destroy = true }" in text
    assert deletes(server) == ["/v1/objects/checkcommands/my-check"]
    assert on_server(server) == before
    assert "korvia2_checkcommand.x" in workspace.state()

    # The host under Terraform, referring to the check command: the destroy
    # deletes the host first, then the command.
    server.remove("hosts", "legacy01")
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + CHECKCOMMAND + HOST_USING_IT)
    assert workspace.apply().code == 0
    server.clear_requests()
    run = workspace.destroy()
    assert run.code == 0, repr(run)
    assert deletes(server) == ["/v1/objects/hosts/web01?cascade=1", "/v1/objects/checkcommands/my-check"]
    assert on_server(server) == set()
    assert workspace.state() == {}


USER_AND_NOTIFICATION = """
resource "korvia2_host" "web" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}

resource "korvia2_user" "ops" {
  name  = "%s"
  email = "ops@example.com"
  %s
}

resource "korvia2_notification" "host" {
  hostname = korvia2_host.web.hostname
  command  = "mail-host-notification"
  users    = [korvia2_user.ops.name]
}
"""

CREATE_BEFORE_DESTROY = "lifecycle {\n    create_before_destroy = true\n  }"


def test_renaming_a_user_that_a_notification_lists_needs_create_before_destroy(workspace, server):
    # With update_in_place the notification's users change in place, so the
    # old user is deleted while the notification still lists it.
    block = provider_block(server, update_in_place=True)
    workspace.write(REQUIRED_PROVIDERS + block + USER_AND_NOTIFICATION % ("ops", ""))
    workspace.init()
    assert workspace.apply().code == 0

    workspace.write(REQUIRED_PROVIDERS + block + USER_AND_NOTIFICATION % ("operators", ""))
    before = on_server(server)
    server.clear_requests()
    run = workspace.apply()
    assert run.code == 1, repr(run)
    text = squeeze(run.text)
    assert "Error: Failed to Delete User ops : 500 Internal Server Error" in text
    assert "1 object uses it: notification web01!web01." in text, text
    assert "users = [korvia2_user.<name>.name]" in text
    assert deletes(server) == ["/v1/objects/users/ops"]
    assert on_server(server) == before == in_state(workspace)
    assert server.get("notifications", "web01!web01")["users"] == ["ops"]

    # create_before_destroy: the new user, then the notification, then the old user.
    workspace.write(REQUIRED_PROVIDERS + block + USER_AND_NOTIFICATION % ("operators", CREATE_BEFORE_DESTROY))
    server.clear_requests()
    run = workspace.apply()
    assert run.code == 0, repr(run)
    calls = [(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"]
    assert calls == [
        ("PUT", "/v1/objects/users/operators"),
        ("POST", "/v1/objects/notifications/web01!web01"),
        ("DELETE", "/v1/objects/users/ops"),
    ]
    assert server.get("notifications", "web01!web01")["users"] == ["operators"]
    assert on_server(server) == in_state(workspace)
    assert workspace.plan("-detailed-exitcode").code == 0


ADOPTED = """
import {
  to = korvia2_host.web
  id = "web01"
}

import {
  to = korvia2_service.ping
  id = "web01!ping"
}

import {
  to = korvia2_checkcommand.ping
  id = "my-ping"
}

resource "korvia2_host" "web" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}

resource "korvia2_checkcommand" "ping" {
  name      = "my-ping"
  command   = "/bin/ping"
  templates = ["plugin-check-command"]
}

# The service names the managed check command by its literal name.
resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.web.hostname
  check_command = "my-ping"
}
"""


def test_an_adopted_service_naming_a_managed_check_command_literally_never_destroys_half_way(
        workspace, server):
    server.plant("hosts", "web01", {"address": "192.0.2.10", "check_command": "hostalive"})
    server.plant("checkcommands", "my-ping", {"command": ["/bin/ping"]})
    server.plant("services", "web01!ping", {"check_command": "my-ping"})
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + ADOPTED)
    workspace.init()
    assert workspace.apply().code == 0
    assert len(workspace.state()) == 3

    # Terraform does not know that the service uses the check command; hold
    # the service's delete so that the command's comes first.
    server.add_fault(method="DELETE", path_prefix="/v1/objects/services/", action="pass", delay=1.0)
    run = workspace.destroy()
    assert run.code == 1, repr(run)
    text = squeeze(run.text)
    assert "Failed to Delete Checkcommand my-ping" in text
    assert "No objects found" not in text
    assert on_server(server) == in_state(workspace) == {("checkcommands", "my-ping")}

    # Nothing uses it now: the next run finishes the job.
    server.clear_faults()
    run = workspace.destroy()
    assert run.code == 0, repr(run)
    assert on_server(server) == set() and workspace.state() == {}
