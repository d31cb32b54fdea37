"""Warnings that are true: a destroy warns that the server will refuse a
delete only about users that the same plan keeps, and refusals for nesting
(a group inside a group, a time period that includes another, a child zone)
are warned about at plan and explained by the refusal."""

import pytest

from conftest import (REQUIRED_PROVIDERS, flat, objects_in_state, objects_on_server, provider_block,
                      warnings)

# Everything refers to what it uses by reference, so Terraform deletes the
# users first.
BY_REFERENCE = """
resource "korvia2_timeperiod" "office" {
  name   = "office"
  ranges = { monday = "09:00-17:00" }
}

resource "korvia2_checkcommand" "probe" {
  name      = "probe"
  command   = "/bin/probe"
  templates = []
}

resource "korvia2_eventcommand" "restart" {
  name    = "restart"
  command = "/bin/restart"
}

resource "korvia2_notificationcommand" "mail" {
  name    = "mail"
  command = "/bin/mail"
}

resource "korvia2_hostgroup" "linux" {
  name         = "linux"
  display_name = "Linux"
}

resource "korvia2_servicegroup" "web" {
  name = "web"
}

resource "korvia2_usergroup" "ops" {
  name = "ops"
}

resource "korvia2_host" "db" {
  hostname      = "db1"
  address       = "10.0.0.1"
  check_command = korvia2_checkcommand.probe.name
  groups        = [korvia2_hostgroup.linux.name]
  check_period  = korvia2_timeperiod.office.name
  event_command = korvia2_eventcommand.restart.name
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.db.hostname
  check_command = korvia2_checkcommand.probe.name
  groups        = [korvia2_servicegroup.web.name]
}

resource "korvia2_user" "ann" {
  name   = "ann"
  groups = [korvia2_usergroup.ops.name]
  period = korvia2_timeperiod.office.name
}

resource "korvia2_notification" "db" {
  hostname    = korvia2_host.db.hostname
  command     = korvia2_notificationcommand.mail.name
  users       = [korvia2_user.ann.name]
  user_groups = [korvia2_usergroup.ops.name]
}

resource "korvia2_notification" "ping" {
  hostname    = korvia2_host.db.hostname
  servicename = korvia2_service.ping.name
  command     = korvia2_notificationcommand.mail.name
  users       = [korvia2_user.ann.name]
}
"""


def test_a_destroy_by_reference_warns_only_about_the_user_outside_the_state(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + BY_REFERENCE)
    workspace.init()
    workspace.apply(check=True)
    # A host that names the check command by its literal name, outside the state.
    server.plant("hosts", "legacy", {"check_command": "probe"})

    run = workspace.destroy()
    assert warnings(run) == [
        "The server will refuse to delete Checkcommand probe while 1 host uses it"], repr(run)
    assert "hosts or services still use as their check command: legacy." in flat(run)
    # The refusal names it, and the state holds what the server holds.
    assert run.code == 1, repr(run)
    assert "Error: Failed to Delete Checkcommand probe : 500 Internal Server Error" in run.text
    assert "1 object uses it: host legacy." in flat(run)
    assert objects_in_state(workspace) == objects_on_server(server) - {("hosts", "legacy")} == {
        ("checkcommands", "probe")}

    server.remove("hosts", "legacy")
    run = workspace.destroy()
    assert run.code == 0 and warnings(run) == [], repr(run)
    assert workspace.state() == {} and objects_on_server(server) == set()


# A used object the configuration manages, an object nested in it that the
# configuration does not (planted), the plan's warning and the refusal's
# naming of the nested one.
NESTING = {
    "host group in a group": (
        'resource "korvia2_hostgroup" "x" {\n  name         = "linux"\n  display_name = "Linux"\n}\n',
        ("hostgroups", "linux-all", {"groups": ["linux"]}),
        "The server will refuse to delete Hostgroup linux while 1 host group lists it",
        "1 object uses it: host group linux-all."),
    "service group in a group": (
        'resource "korvia2_servicegroup" "x" {\n  name = "web"\n}\n',
        ("servicegroups", "web-all", {"groups": ["web"]}),
        "The server will refuse to delete Servicegroup web while 1 service group lists it",
        "1 object uses it: service group web-all."),
    "user group in a group": (
        'resource "korvia2_usergroup" "x" {\n  name = "ops"\n}\n',
        ("usergroups", "ops-all", {"groups": ["ops"]}),
        "The server will refuse to delete Usergroup ops while 1 user group lists it",
        "1 object uses it: user group ops-all."),
    "time period included": (
        'resource "korvia2_timeperiod" "x" {\n  name = "weekdays"\n}\n',
        ("timeperiods", "work", {"includes": ["weekdays"]}),
        "The server will refuse to delete Timeperiod weekdays while 1 time period uses it",
        "1 object uses it: time period work."),
    "time period excluded": (
        'resource "korvia2_timeperiod" "x" {\n  name = "holidays"\n}\n',
        ("timeperiods", "work", {"excludes": ["holidays"]}),
        "The server will refuse to delete Timeperiod holidays while 1 time period uses it",
        "1 object uses it: time period work."),
    "zone with a child": (
        'resource "korvia2_zone" "x" {\n  name   = "eu"\n  parent = "vm"\n}\n',
        ("zones", "eu-west", {"parent": "eu"}),
        "The server will refuse to delete Zone eu while 1 zone belongs to it",
        "1 object uses it: zone eu-west."),
}


@pytest.mark.parametrize("case", list(NESTING), ids=list(NESTING))
def test_a_nested_object_is_warned_about_and_named_by_the_refusal(workspace, server, case):
    config, (kind, name, attrs), warning, refusal = NESTING[case]
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + config)
    workspace.init()
    workspace.apply(check=True)
    server.plant(kind, name, attrs)
    managed = objects_in_state(workspace)

    run = workspace.destroy()
    assert warnings(run) == [warning], repr(run)
    assert name in flat(run)
    assert run.code == 1, repr(run)
    assert refusal in flat(run), repr(run)
    assert "finds no" not in flat(run)
    assert objects_in_state(workspace) == managed == objects_on_server(server) - {(kind, name)}

    server.remove(kind, name)
    workspace.destroy(check=True)
    assert workspace.state() == {} and objects_on_server(server) == set()
