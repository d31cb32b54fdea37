"""A create the server refused at validation poisons its name until the server
restarts: the error says so, and check_references keeps a typo from reaching
the server at all."""

import pytest

from conftest import REQUIRED_PROVIDERS, provider_block

HOST = """
resource "korvia2_host" "web" {
  hostname      = "web01"
  address       = "10.0.0.1"
  check_command = "%s"
  templates     = ["generic-host"]
}
"""


def refusing_server(server):
    """The server's own configuration: one check command and one template."""
    server.set_validate_references(True)
    server.plant("checkcommands", "hostalive", {"command": ["/bin/true"]})
    server.plant_template("hosts", "generic-host")


def creates(server):
    return [r["path"] for r in server.requests() if r["method"] == "PUT"]


def test_mended_typo_is_refused_as_redefined_and_the_error_says_why(workspace, server):
    refusing_server(server)
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + HOST % "hostalive2")
    workspace.init()
    typo = workspace.apply()
    assert typo.code != 0
    assert "Object 'hostalive2' of type 'CheckCommand' does not exist." in typo.text

    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + HOST % "hostalive")
    mended = workspace.apply()
    assert mended.code != 0, repr(mended)
    text = " ".join(mended.text.split())
    assert "Object 'web01' of type 'Host' re-defined" in text
    assert "an earlier create of this name was refused" in text
    assert "keeps the refused definition until it restarts" in text
    assert "Restart the server, or use another name" in text
    assert "terraform import" not in text
    assert workspace.state() == {}

    # A restart forgets the refused definition.
    server.reset()
    refusing_server(server)
    assert workspace.apply().code == 0


def test_already_exists_keeps_its_import_advice(workspace, server):
    server.plant("hosts", "web01", {"check_command": "hostalive"})
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + HOST % "hostalive")
    workspace.init()
    run = workspace.apply()
    assert run.code != 0
    text = " ".join(run.text.split())
    assert "Object 'web01' already exists." in text
    assert "terraform import" in text
    assert "earlier create" not in text


def test_check_references_stops_the_typo_before_any_create(workspace, server):
    refusing_server(server)
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, check_references=True) + HOST % "hostalive2")
    workspace.init()
    message = ('check_command names no check command "hostalive2" on the server; the create '
               'will be refused unless this run creates it first')
    plan = workspace.plan()
    assert plan.code == 0, repr(plan)
    assert message in " ".join(plan.text.split())

    server.clear_requests()
    typo = workspace.apply()
    assert typo.code != 0
    assert message in " ".join(typo.text.split())
    assert "No create was sent" in " ".join(typo.text.split())
    assert creates(server) == []

    workspace.write(REQUIRED_PROVIDERS + provider_block(server, check_references=True) + HOST % "hostalive")
    server.clear_requests()
    run = workspace.apply()
    assert run.code == 0, repr(run)
    paths = [r["path"] for r in server.requests()]
    # One filtered listing per kind, templates read by name.
    assert "/v1/templates/hosts/generic-host" in paths
    assert any(p.startswith("/v1/objects/checkcommands?attrs=__name&filter=") for p in paths)
    assert creates(server) == ["/v1/objects/hosts/web01"]

    # An update in place is warned about too, for the attribute it changes.
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, check_references=True,
                                                        update_in_place=True) + HOST % "hostalive3")
    update = workspace.plan()
    assert update.code == 0, repr(update)
    text = " ".join(update.text.split())
    assert ('check_command names no check command "hostalive3" on the server; the update will '
            'be refused unless this run creates it first') in text
    assert text.count("names no ") == 1


SAME_RUN = """
resource "korvia2_checkcommand" "probe" {
  name      = "probe"
  command   = "/bin/probe"
  templates = []
}

resource "korvia2_hostgroup" "linux" {
  name         = "linux"
  display_name = "Linux"
}

resource "korvia2_host" "db" {
  hostname      = "db1"
  address       = "10.0.0.2"
  check_command = "probe"
  groups        = [korvia2_hostgroup.linux.name, "planted"]
  templates     = ["generic-host", "no-such-template"]
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.db.hostname
  check_command = "hostalive"
}

resource "korvia2_user" "ops" {
  name = "ops"
}

resource "korvia2_notification" "ping" {
  hostname    = korvia2_host.db.hostname
  servicename = korvia2_service.ping.name
  command     = "mail-service"
  users       = [korvia2_user.ops.name, "oncall"]
}
"""


def test_plan_warns_of_names_that_the_same_run_creates(workspace, server):
    refusing_server(server)
    server.plant("hostgroups", "planted", {})
    server.plant("users", "oncall", {})
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, check_references=True) + SAME_RUN)
    workspace.init()
    plan = workspace.plan()
    assert plan.code == 0, repr(plan)
    text = " ".join(plan.text.split())
    tail = "on the server; the create will be refused unless this run creates it first"
    for expected in [
            'check_command names no check command "probe"',
            'groups names no host group "linux"',
            'templates names no host template "no-such-template"',
            'hostname names no host "db1"',
            'servicename names no service "ping"',
            'command names no notification command "mail-service"',
            'users names no user "ops"']:
        assert expected + " " + tail in text, expected
    for present in ['"planted"', '"generic-host"', '"hostalive"', '"oncall"']:
        assert "names no" not in text.split(present)[0][-80:], present
    assert text.count("names no ") == 7

    # Off, the plan looks none of them up.
    server.clear_requests()
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + SAME_RUN)
    off = workspace.plan()
    assert off.code == 0 and "names no " not in off.text
    assert not any("filter=" in r["path"] and "__name" in r["path"] for r in server.requests())
    assert not any(r["path"].startswith("/v1/templates/") for r in server.requests())


# A typo in a reference of each kind beyond the first six, and the warning
# and error that keep it from the server.
TYPOS = [
    ('resource "korvia2_timeperiod" "t" {\n  name     = "office"\n  includes = ["weekdys"]\n}\n',
     'includes names no time period "weekdys"'),
    ('resource "korvia2_usergroup" "g" {\n  name   = "ops"\n  groups = ["admns"]\n}\n',
     'groups names no user group "admns"'),
    ('resource "korvia2_servicegroup" "g" {\n  name   = "web"\n  groups = ["al"]\n}\n',
     'groups names no service group "al"'),
    ('resource "korvia2_zone" "z" {\n  name   = "branch"\n  parent = "mastr"\n}\n',
     'parent names no zone "mastr"'),
    ('resource "korvia2_eventcommand" "e" {\n  name      = "restart"\n  command   = "/bin/restart"\n'
     '  templates = ["restrt-tpl"]\n}\n',
     'templates names no event command template "restrt-tpl"'),
    ('resource "korvia2_apiuser" "a" {\n  name     = "deploy"\n  password = "s3cret"\n'
     '  zone     = "dmz"\n}\n',
     'zone names no zone "dmz"'),
]


@pytest.mark.parametrize("config, message", TYPOS, ids=[t[1].split()[0] + "-" + t[0].split('"')[1]
                                                       for t in TYPOS])
def test_check_references_covers_every_kinds_references(workspace, server, config, message):
    refusing_server(server)
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, check_references=True) + config)
    workspace.init()
    plan = workspace.plan()
    assert plan.code == 0, repr(plan)
    assert message + " on the server; the create will be refused" in " ".join(plan.text.split())

    server.clear_requests()
    run = workspace.apply()
    assert run.code != 0
    text = " ".join(run.text.split())
    assert message in text and "No create was sent" in text
    assert creates(server) == []
