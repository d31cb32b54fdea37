"""In-place updates (update_in_place) and the warnings before a replacement."""

import json

import pytest

from conftest import REQUIRED_PROVIDERS, provider_block

HOST = """
resource "korvia2_host" "db" {
  hostname      = "db1"
  address       = "%(address)s"
  check_command = "%(check)s"
  groups        = %(groups)s
  vars          = %(vars)s
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.db.hostname
  check_command = "ping4"
}

resource "korvia2_notification" "db" {
  hostname = korvia2_host.db.hostname
  command  = "mail-host"
  users    = ["ops"]
}

resource "korvia2_notification" "ping" {
  hostname    = korvia2_host.db.hostname
  servicename = korvia2_service.ping.name
  command     = "mail-service"
  users       = ["ops"]
}
"""

DEFAULTS = {"address": "10.0.0.1", "check": "hostalive", "groups": "[]", "vars": '{ os = "linux" }'}
CHILDREN = ["db1!ping", "db1!db1", "db1!ping!db1-ping"]


def config(srv, in_place, **changes):
    values = dict(DEFAULTS, **changes)
    settings = {"update_in_place": True} if in_place else {}
    return REQUIRED_PROVIDERS + provider_block(srv, **settings) + HOST % values


def applied(workspace, server, in_place):
    workspace.write(config(server, in_place))
    workspace.init()
    workspace.apply(check=True)
    server.clear_requests()


def sent(server, method=None):
    return [(r["method"], r["path"]) for r in server.requests() if method in (None, r["method"])]


def children_on_server(server):
    objects = server.objects()
    return sorted(n for kind in ("services", "notifications") for n in objects[kind])


def listings(server):
    return [r for r in sent(server, "GET") if "filter=" in r[1]]


def test_address_change_is_one_post_and_keeps_the_services(workspace, server):
    applied(workspace, server, True)
    workspace.write(config(server, True, address="10.0.0.2"))
    plan = workspace.plan(check=True)
    assert "~ update in-place" in plan.out, plan
    assert "must be replaced" not in plan.out and "Warning" not in plan.text, plan
    assert listings(server) == []

    server.clear_requests()
    workspace.apply(check=True)
    posts = [r for r in server.requests() if r["method"] == "POST"]
    assert [(r["path"], json.loads(r["body"])) for r in posts] == [
        ("/v1/objects/hosts/db1", {"attrs": {"address": "10.0.0.2"}})
    ]
    assert not sent(server, "DELETE") and not sent(server, "PUT")
    assert server.get("hosts", "db1")["address"] == "10.0.0.2"
    assert children_on_server(server) == sorted(CHILDREN)
    assert "No changes" in workspace.plan(check=True).out


def test_groups_still_replace_and_warn(workspace, server):
    server.plant("hostgroups", "linux", {})
    applied(workspace, server, True)
    workspace.write(config(server, True, groups='["linux"]'))
    plan = workspace.plan(check=True)
    assert "must be replaced" in plan.out and "# forces replacement" in plan.out, plan
    assert "Replacing Host db1 deletes 1 service and 2 notifications on the server" in plan.text
    # The setting is on already: only replace_triggered_by is offered.
    assert "replace_triggered_by" in plan.text and "update_in_place = true" not in plan.text


def test_refused_update_records_the_server_and_the_next_plan_shows_the_rest(workspace, server):
    applied(workspace, server, True)
    server.set_frozen_attrs(["check_command"])
    workspace.write(config(server, True, address="10.0.0.2", check="ping4", vars='{ os = "bsd" }'))
    run = workspace.apply()
    assert run.code != 0
    assert "Failed to Update Host db1 : the server refused the update" in run.err, run
    assert "Attribute 'check_command' could not be set" in run.err, run

    host = server.get("hosts", "db1")
    # Attributes are sent in key order: address was applied before the refusal.
    assert (host["address"], host["check_command"], host["vars"]) == ("10.0.0.2", "hostalive", {"os": "linux"})
    state = workspace.state()["korvia2_host.db"]
    assert (state["address"], state["check_command"], state["vars"]) == ("10.0.0.2", "hostalive", {"os": "linux"})

    plan = workspace.plan("-refresh=false", check=True)
    assert "~ update in-place" in plan.out, plan
    assert '~ check_command = "hostalive" -> "ping4"' in plan.out, plan
    assert "address" not in [line.split()[1] for line in plan.out.splitlines() if line.strip().startswith("~ ")]


def test_setting_off_replaces_with_the_cascade_warning(workspace, server):
    applied(workspace, server, False)
    workspace.write(config(server, False, address="10.0.0.2"))
    plan = workspace.plan(check=True)
    assert "must be replaced" in plan.out, plan
    text = " ".join(plan.text.split())
    assert "Replacing Host db1 deletes 1 service and 2 notifications on the server" in text, plan
    assert "db1!ping, db1!db1, db1!ping!db1-ping" in text, plan
    assert "replace_triggered_by" in text and "update_in_place = true" in text, plan
    # One listing per relation, once: Terraform plans the create half of a
    # replacement again, and that plan looks nothing up.
    assert listings(server) == [
        ("GET", '/v1/objects/services?attrs=__name&attrs=package&filter=service.host_name%3D%3D%22db1%22'),
        ("GET", '/v1/objects/notifications?attrs=__name&attrs=package&filter=notification.host_name%3D%3D%22db1%22'),
        ("GET", '/v1/objects/dependencies?attrs=__name&attrs=package&filter=dependency.child_host_name%3D%3D%22db1%22'),
        ("GET", '/v1/objects/dependencies?attrs=__name&attrs=package&filter=dependency.parent_host_name%3D%3D%22db1%22'),
        ("GET", '/v1/objects/scheduleddowntimes?attrs=__name&attrs=package&filter=scheduleddowntime.host_name%3D%3D%22db1%22'),
        ("GET", '/v1/objects/downtimes?attrs=__name&attrs=package&filter=downtime.host_name%3D%3D%22db1%22'),
    ]
    assert sent(server, "GET").count(("GET", "/v1/objects/hosts/db1")) == 1

    server.clear_requests()
    workspace.apply(check=True)
    assert ("DELETE", "/v1/objects/hosts/db1?cascade=1") in sent(server)
    assert ("PUT", "/v1/objects/hosts/db1") in sent(server)
    assert not sent(server, "POST")


def test_service_replacement_names_its_notifications(workspace, server):
    applied(workspace, server, False)
    workspace.write(config(server, False).replace('check_command = "ping4"', 'check_command = "ping6"'))
    plan = workspace.plan(check=True)
    text = " ".join(plan.text.split())
    assert "Replacing Service db1!ping deletes 1 notification on the server" in text, plan
    assert "db1!ping!db1-ping" in text and "db1!db1," not in text, plan
    assert "Replacing Host" not in text


def test_failed_lookup_still_plans_with_a_warning(workspace, server):
    applied(workspace, server, False)
    server.add_fault(path_prefix="/v1/objects/services?", action="reply", status=500,
                     reason="Internal Server Error", body='{"error":500,"status":"Internal Server Error"}')
    workspace.write(config(server, False, address="10.0.0.2"))
    plan = workspace.plan(check=True)
    assert "must be replaced" in plan.out, plan
    assert "Could not check what replacing Host db1 deletes" in plan.text, plan


def test_hostgroup_rename_is_refused_by_the_apply_naming_member_hosts(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + """
resource "korvia2_hostgroup" "linux" {
  name         = "%s"
  display_name = "Linux"
}
""" % "linux")
    workspace.init()
    workspace.apply(check=True)
    server.plant("hosts", "web1", {"groups": ["linux"]})
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + """
resource "korvia2_hostgroup" "linux" {
  name         = "linux-servers"
  display_name = "Linux"
}
""")
    # Renamed, the group is refused only while hosts stay with the old name,
    # which the plan cannot tell (create_before_destroy moves those that refer
    # to it first): the apply's refusal names them.
    plan = workspace.plan(check=True)
    assert "Warning" not in plan.text, plan
    run = workspace.apply()
    assert run.code == 1, repr(run)
    text = " ".join(run.text.split())
    assert "Failed to Delete Hostgroup linux : 500 Internal Server Error" in text, run
    assert "1 object uses it: host web1." in text, run
    assert "korvia2_hostgroup.linux" in workspace.state()


def test_plain_destroy_looks_nothing_up(workspace, server):
    applied(workspace, server, False)
    run = workspace.destroy(check=True)
    assert "Warning" not in run.text, run
    assert listings(server) == []


@pytest.mark.parametrize("in_place", [False, True])
def test_plans_without_replacements_send_todays_requests(workspace, server, in_place):
    applied(workspace, server, in_place)
    workspace.write(config(server, in_place, address="10.0.0.2") if in_place else config(server, False))
    workspace.plan(check=True)
    assert sorted(sent(server)) == sorted([
        ("GET", "/v1"),
        ("GET", "/v1/objects/hosts/db1"),
        ("GET", "/v1/objects/services/db1!ping"),
        ("GET", "/v1/objects/notifications/db1!db1"),
        ("GET", "/v1/objects/notifications/db1!ping!db1-ping"),
    ])


@pytest.mark.parametrize("value,in_place", [("true", True), ("TRUE", False), ("1", False)])
def test_the_environment_variable_turns_the_setting_on(workspace, server, value, in_place):
    applied(workspace, server, False)
    workspace.write(config(server, False, address="10.0.0.2"))
    plan = workspace.plan(env={"KORVIA2_UPDATE_IN_PLACE": value}, check=True)
    assert ("~ update in-place" in plan.out) == in_place, plan
    assert ("must be replaced" in plan.out) == (not in_place), plan
