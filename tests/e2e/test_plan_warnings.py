"""The plan's warnings about what a delete does on the server, one case per
relation, all planned against one applied configuration."""

import pytest

from conftest import REQUIRED_PROVIDERS, Workspace, base_env, provider_block

CHECKCOMMAND = """
resource "korvia2_checkcommand" "probe" {
  name      = "probe"
  command   = "%(command)s"
  templates = []
}
"""

CONFIG = """
resource "korvia2_hostgroup" "linux" {
  name         = "linux"
  display_name = "%(display_name)s"
}

resource "korvia2_host" "db" {
  hostname      = "db1"
  address       = "%(address)s"
  check_command = %(check)s
  groups        = [korvia2_hostgroup.linux.name]
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.db.hostname
  check_command = %(service_check)s
  %(service_lifecycle)s
}

resource "korvia2_user" "ops" {
  name  = "%(user)s"
  email = "ops@example.com"
}

resource "korvia2_notification" "db" {
  hostname = korvia2_host.db.hostname
  command  = "mail-host"
  users    = [korvia2_user.ops.name]
}

resource "korvia2_notification" "ping" {
  hostname    = korvia2_host.db.hostname
  servicename = korvia2_service.ping.name
  command     = "mail-service"
  users       = [korvia2_user.ops.name]
}
"""

LEGACY = """
resource "korvia2_host" "legacy" {
  hostname      = "legacy"
  address       = "10.0.0.9"
  check_command = "hostalive"
}
"""

DEFAULTS = {
    "command": "/bin/probe", "display_name": "Linux", "address": "10.0.0.1",
    "check": "korvia2_checkcommand.probe.name", "service_check": "korvia2_checkcommand.probe.name",
    "user": "ops", "service_lifecycle": "",
}

# Beside the configuration: what the server's rules made, and objects that
# refer to the managed ones from outside the state.
PLANTED = [
    ("services", "db1!ping4", {"check_command": "ping4", "package": "_etc"}),
    ("dependencies", "db1!up", {"parent_host_name": "gw"}),
    ("dependencies", "web9!on-db", {"parent_host_name": "db1", "parent_service_name": "ping"}),
    ("scheduleddowntimes", "db1!weekly", {"author": "ops", "comment": "backup"}),
    ("scheduleddowntimes", "db1!ping!nightly", {"author": "ops", "comment": "rotate"}),
    ("hosts", "web9", {"check_command": "probe", "groups": ["linux"]}),
    ("notifications", "web9!web9", {"command": "mail-host", "users": ["ops"]}),
    ("hosts", "legacy", {"check_command": "hostalive"}),
    # Runtime downtimes of the host and of its service, ending in 2100.
    ("downtimes", "db1!maint", {"author": "ops", "comment": "move", "end_time": 4102444800}),
    ("downtimes", "db1!ping!maint", {"author": "ops", "comment": "move", "end_time": 4102444800}),
]

HOST_PARTS = ("Replacing Host db1 deletes 1 service, 2 notifications, 2 dependencies, 2 "
              "scheduled downtimes and 2 runtime downtimes on the server")


def config(srv, checkcommand=True, extra="", **changes):
    values = dict(DEFAULTS, **changes)
    text = REQUIRED_PROVIDERS + provider_block(srv) + CONFIG % values + extra
    return text + (CHECKCOMMAND % values if checkcommand else "")


@pytest.fixture(scope="module")
def world(session_server, cli_config, tmp_path_factory):
    session_server.reset()
    ws = Workspace(str(tmp_path_factory.mktemp("plan_warnings")), cli_config, base_env(cli_config))
    ws.write(config(session_server))
    ws.init()
    ws.apply(check=True)
    for kind, name, attrs in PLANTED:
        session_server.plant(kind, name, attrs)
    return ws, session_server


CASES = {
    "replaced host": dict(
        changes={"address": "10.0.0.2"},
        expected=[HOST_PARTS, "db1!ping, db1!db1, db1!ping!db1-ping, db1!up, web9!on-db, "
                  "db1!ping!nightly, db1!weekly, db1!maint, db1!ping!maint.",
                  "The server's own rules made db1!ping4",
                  "replace_triggered_by = [<address of the host>.id]", "update_in_place = true"]),
    "replaced service": dict(
        changes={"service_check": '"ping4"'},
        expected=["Replacing Service db1!ping deletes 1 notification, 1 dependency, 1 scheduled "
                  "downtime and 1 runtime downtime on the server",
                  "db1!ping!db1-ping, web9!on-db, db1!ping!nightly, db1!ping!maint."],
        unexpected=["Replacing Host"]),
    "replaced check command": dict(
        changes={"command": "/bin/probe2"},
        expected=["The server will refuse to delete Checkcommand probe while 2 hosts and 1 service "
                  "use it", "db1, web9, db1!ping.", "update_in_place = true"]),
    "destroyed check command": dict(
        changes={"check": '"probe"', "service_check": '"probe"'}, checkcommand=False,
        expected=["The server will refuse to delete Checkcommand probe while 2 hosts and 1 service "
                  "use it", "Destroying the check command deletes it"]),
    # Refused only while users stay with the old name; with
    # create_before_destroy, which the plan does not show, Terraform moves
    # those that refer to it first. The apply's refusal names the others.
    "renamed user": dict(
        changes={"user": "ops2"}, expected=[],
        unexpected=["The server will refuse to delete User ops", "Warning"]),
    "host group with a new display name": dict(
        changes={"display_name": "Linux servers"},
        expected=["The server will refuse to delete Hostgroup linux while 2 hosts list it",
                  "or set `update_in_place = true`"],
        unexpected=["keep its name"]),
    # Terraform plans a tainted object's replacement as a create of its name.
    "tainted host": dict(
        before=("taint", "korvia2_host.db"), after=("untaint", "korvia2_host.db"),
        expected=["Host db1 already exists on the server", HOST_PARTS]),
    # -replace and replace_triggered_by are not shown to the provider: the
    # docs say so.
    "host replaced with -replace": dict(
        args=["-replace=korvia2_host.db"], expected=[], unexpected=["Replacing Host", "Warning"]),
    "service replaced by replace_triggered_by": dict(
        changes={"address": "10.0.0.2",
                 "service_lifecycle": "lifecycle { replace_triggered_by = [korvia2_host.db.id] }"},
        expected=[HOST_PARTS, "korvia2_service.ping will be replaced"],
        unexpected=["Replacing Service"]),
    "created host that exists": dict(
        extra=LEGACY,
        expected=["Host legacy already exists on the server", "terraform import ADDRESS 'legacy'"],
        unexpected=["Replacing Host"], sent=["/v1/objects/hosts/legacy?attrs=__name"]),
    "look-up answered 404": dict(
        changes={"address": "10.0.0.2"},
        fault=dict(path_prefix="/v1/objects/dependencies?", action="reply", status=404,
                   reason="Not Found", body='{"error":404,"status":"No objects found."}'),
        expected=["Could not check what replacing Host db1 deletes", "dependency.child_host_name"],
        unexpected=[HOST_PARTS]),
}


@pytest.mark.parametrize("case", list(CASES), ids=list(CASES))
def test_the_plan_warns_what_a_delete_does(world, case):
    ws, srv = world
    c = CASES[case]
    ws.write(config(srv, checkcommand=c.get("checkcommand", True), extra=c.get("extra", ""),
                    **c.get("changes", {})))
    if "before" in c:
        ws.run(*c["before"], check=True)
    if "fault" in c:
        srv.add_fault(**c["fault"])
    srv.clear_requests()
    try:
        plan = ws.plan(*c.get("args", []), check=True)
    finally:
        srv.clear_faults()
        if "after" in c:
            ws.run(*c["after"], check=True)
    text = " ".join(plan.text.split())
    for expected in c["expected"]:
        assert expected in text, plan
    for unexpected in c.get("unexpected", []):
        assert unexpected not in text, plan
    # The look-ups ask for names (and what they select on), never whole objects;
    # refreshes read whole objects.
    gets = [r["path"] for r in srv.requests() if r["method"] == "GET"]
    for path in gets:
        base, _, query = path.partition("?")
        if base.count("/") == 3:
            assert "attrs=__name" in query.split("&"), path
        else:
            assert query in ("", "attrs=__name"), path
    for path in c.get("sent", []):
        assert path in gets, gets
