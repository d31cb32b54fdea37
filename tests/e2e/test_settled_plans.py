"""Plans that settle on the server as it reports objects: templates that take
effect, groups that the server sorts and adds to, and configuration that
Terraform generates from imports, each applying clean on the plans after."""

import json
import os
import re

from conftest import REQUIRED_PROVIDERS, Workspace, provider_block

# Templates of the server's configuration files, per kind, with what each
# sets: (collection, template, attributes).
TEMPLATES = [
    ("hosts", "web-host", {"check_interval": 120}),
    ("services", "slow-service", {"check_interval": 600}),
    # The host group's record sends its notes, as empty ones: a template's give way.
    ("hostgroups", "teamed-group", {"vars": {"team": "ops"}}),
    ("servicegroups", "noted-group", {"notes": "from a template"}),
    ("usergroups", "named-group", {"display_name": "From a template"}),
    ("users", "paged-user", {"pager": "555-0100"}),
    ("notifications", "problems-only", {"types": ["Problem"]}),
    ("checkcommands", "short-check", {"timeout": 30}),
    ("notificationcommands", "short-notify", {"timeout": 20}),
    ("eventcommands", "short-event", {"timeout": 10}),
    ("timeperiods", "exclusive", {"prefer_includes": False}),
    ("dependencies", "checks-off", {"disable_checks": True}),
    ("scheduleddowntimes", "short-downtime", {"duration": 300}),
    ("apiusers", "readers", {"permissions": ["objects/query/Host"]}),
    ("zones", "plain-zone", {}),
]

# Groups the server's rules fill: every host named web*, every service named ping*.
RULE_GROUPS = [("hostgroups", "web-servers", "web*"), ("servicegroups", "ping", "ping*")]

# One resource a shape; %(zone)s is the node's own zone.
SHAPES = """
resource "korvia2_zone" "sat" {
  name      = "satellite"
  parent    = "%(zone)s"
  templates = ["plain-zone"]
}

resource "korvia2_timeperiod" "work" {
  name      = "work"
  ranges    = { monday = "09:00-17:00" }
  templates = ["exclusive"]
}

resource "korvia2_hostgroup" "a" {
  name         = "hg-a"
  display_name = "A"
  templates    = ["teamed-group"]
}

resource "korvia2_hostgroup" "b" {
  name         = "hg-b"
  display_name = "B"
  groups       = [korvia2_hostgroup.a.name]
}

resource "korvia2_hostgroup" "c" {
  name         = "hg-c"
  display_name = "C"
  groups       = [korvia2_hostgroup.b.name]
}

resource "korvia2_hostgroup" "zero" {
  name         = "hg-0"
  display_name = "Zero"
}

resource "korvia2_servicegroup" "a" {
  name      = "sg-a"
  templates = ["noted-group"]
}

resource "korvia2_servicegroup" "b" {
  name   = "sg-b"
  groups = [korvia2_servicegroup.a.name]
}

resource "korvia2_servicegroup" "c" {
  name   = "sg-c"
  groups = [korvia2_servicegroup.b.name]
}

resource "korvia2_usergroup" "a" {
  name      = "ug-a"
  templates = ["named-group"]
}

resource "korvia2_usergroup" "b" {
  name   = "ug-b"
  groups = [korvia2_usergroup.a.name]
}

resource "korvia2_usergroup" "c" {
  name   = "ug-c"
  groups = [korvia2_usergroup.b.name]
}

resource "korvia2_usergroup" "z" {
  name = "ug-z"
}

resource "korvia2_user" "nested" {
  name      = "nested"
  email     = "nested@example.com"
  groups    = [korvia2_usergroup.b.name]
  templates = ["paged-user"]
}

resource "korvia2_user" "unsorted" {
  name   = "unsorted"
  groups = [korvia2_usergroup.z.name, korvia2_usergroup.a.name]
}

resource "korvia2_checkcommand" "check" {
  name      = "my-check"
  command   = "/usr/lib/plugins/check_it"
  templates = ["short-check"]
}

resource "korvia2_notificationcommand" "notify" {
  name      = "my-notify"
  command   = "/usr/bin/notify"
  templates = ["short-notify"]
}

resource "korvia2_eventcommand" "event" {
  name      = "my-event"
  command   = "/usr/bin/restart"
  templates = ["short-event"]
}

resource "korvia2_host" "web" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = korvia2_checkcommand.check.name
  groups        = [korvia2_hostgroup.c.name, korvia2_hostgroup.zero.name]
  templates     = ["web-host"]
  typed_vars    = { disks = { "/" = { warn = "10%%" } }, ports = [22, 80] }
}

resource "korvia2_host" "db" {
  hostname      = "db01"
  address       = "192.0.2.20"
  check_command = "hostalive"
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.web.hostname
  check_command = "ping4"
  templates     = ["slow-service"]
}

resource "korvia2_service" "ping6" {
  name          = "ping6"
  hostname      = korvia2_host.web.hostname
  check_command = "ping6"
  groups        = [korvia2_servicegroup.c.name]
}

resource "korvia2_notification" "page" {
  hostname    = korvia2_host.web.hostname
  servicename = korvia2_service.ping.name
  command     = korvia2_notificationcommand.notify.name
  users       = [korvia2_user.nested.name]
  templates   = ["problems-only"]
}

resource "korvia2_dependency" "uplink" {
  name             = "uplink"
  child_host_name  = korvia2_host.web.hostname
  parent_host_name = korvia2_host.db.hostname
  templates        = ["checks-off"]
}

resource "korvia2_scheduleddowntime" "backup" {
  name      = "backup"
  host_name = korvia2_host.db.hostname
  author    = "ops"
  comment   = "Backup"
  ranges    = { sunday = "02:00-03:00" }
  templates = ["short-downtime"]
}

resource "korvia2_apiuser" "reader" {
  name        = "reader"
  password_wo = "reader-secret"
  templates   = ["readers"]
}
"""

# What the server then holds: (collection, name, attribute, value).
HELD = [
    ("hosts", "web01", "check_interval", 120),
    ("services", "web01!ping", "check_interval", 600),
    ("hostgroups", "hg-a", "vars", {"team": "ops"}),
    ("servicegroups", "sg-a", "notes", "from a template"),
    ("usergroups", "ug-a", "display_name", "From a template"),
    ("users", "nested", "pager", "555-0100"),
    ("notifications", "web01!ping!web01-ping", "types", ["Problem"]),
    ("checkcommands", "my-check", "timeout", 30),
    ("notificationcommands", "my-notify", "timeout", 20),
    ("eventcommands", "my-event", "timeout", 10),
    ("timeperiods", "work", "prefer_includes", False),
    ("dependencies", "web01!uplink", "disable_checks", True),
    ("scheduleddowntimes", "db01!backup", "duration", 300),
    ("apiusers", "reader", "permissions", ["objects/query/Host"]),
    # Sorted, with the groups of the rules and the parents of nested groups.
    ("hosts", "web01", "groups", ["hg-0", "hg-c", "web-servers", "hg-b", "hg-a"]),
    ("hosts", "db01", "groups", []),
    ("hostgroups", "hg-c", "groups", ["hg-b", "hg-a"]),
    ("servicegroups", "sg-c", "groups", ["sg-b", "sg-a"]),
    ("usergroups", "ug-c", "groups", ["ug-b", "ug-a"]),
    ("users", "nested", "groups", ["ug-b", "ug-a"]),
    ("users", "unsorted", "groups", ["ug-a", "ug-z"]),
    ("services", "web01!ping", "groups", ["ping"]),
    ("services", "web01!ping6", "groups", ["sg-c", "ping", "sg-b", "sg-a"]),
]


def ok(run):
    assert run.code == 0, repr(run)
    return run


def plan_no_changes(workspace):
    run = workspace.plan("-detailed-exitcode")
    assert run.code == 0 and "No changes." in run.out, repr(run)
    return run


def node_zone(server):
    return server._call("GET", "/model")["node"]["zones"]


def prepare(server):
    """The server's configuration files: the templates and the rule groups."""
    for collection, name, attrs in TEMPLATES:
        server.plant_template(collection, name, attrs)
    for collection, name, pattern in RULE_GROUPS:
        server.plant(collection, name, {"assign_name": pattern, "package": "_etc"})


def shapes(workspace, server, text=None):
    text = SHAPES if text is None else text
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + text % {"zone": node_zone(server)})


def test_templates_and_groups_as_the_server_holds_them_plan_no_changes(workspace, server):
    prepare(server)
    shapes(workspace, server)
    workspace.init()
    ok(workspace.apply())
    objects = server.objects()
    for collection, name, attr, value in HELD:
        assert objects[collection][name].get(attr) == value, (collection, name, attr)
    # Three applies in a row, each planned with no changes.
    for _ in range(3):
        plan_no_changes(workspace)
        run = ok(workspace.apply())
        assert "0 added, 0 changed, 0 destroyed" in run.out, run.out

    # Groups in another order are the same groups.
    shapes(workspace, server, SHAPES.replace(
        "[korvia2_usergroup.z.name, korvia2_usergroup.a.name]",
        "[korvia2_usergroup.a.name, korvia2_usergroup.z.name]").replace(
        "[korvia2_hostgroup.c.name, korvia2_hostgroup.zero.name]",
        "[korvia2_hostgroup.zero.name, korvia2_hostgroup.c.name]"))
    plan_no_changes(workspace)

    # A configured group missing on the server shows; a host's groups are not
    # refreshed, so its missing group does not.
    server.patch("users", "unsorted", {"groups": ["ug-z"]})
    server.patch("hosts", "web01", {"groups": ["hg-c"]})
    run = workspace.plan("-detailed-exitcode")
    assert run.code == 2, repr(run)
    assert re.findall(r"# (\S+) must be replaced", run.out) == ["korvia2_user.unsorted"], run.out


def test_a_template_the_server_lacks_is_refused_and_poisons_the_name(workspace, server):
    typo = SHAPES_REFUSED % {"template": "web-hots", "user_template": "paged-usr"}
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + typo)
    prepare(server)
    workspace.init()
    run = workspace.apply()
    assert run.code != 0
    text = " ".join(run.text.split())
    for message in ["Error: Import references unknown template: 'web-hots'",
                    "Error: Import references unknown template: 'paged-usr'",
                    "Error: Import references unknown template: 'no-such-check'"]:
        assert message in text, message
    assert workspace.state() == {}

    # Mended, each create meets the refused name, and the error says why.
    mended = SHAPES_REFUSED.replace('"no-such-check"', '"short-check"') % {
        "template": "web-host", "user_template": "paged-user"}
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + mended)
    run = workspace.apply()
    assert run.code != 0
    text = " ".join(run.text.split())
    for redefined in ["Object 'web01' of type 'Host' re-defined",
                      "Object 'ops' of type 'User' re-defined",
                      "Object 'my-check' of type 'CheckCommand' re-defined"]:
        assert redefined in text, redefined
    assert text.count("an earlier create of this name was refused") == 3, text

    # check_references finds a template typo before any create is sent.
    server.reset()
    prepare(server)
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, check_references=True) + typo)
    server.clear_requests()
    run = workspace.apply()
    assert run.code != 0
    text = " ".join(run.text.split())
    for missing in ['templates names no host template "web-hots"',
                    'templates names no user template "paged-usr"',
                    'templates names no check command template "no-such-check"']:
        assert missing in text, missing
    assert [r["path"] for r in server.requests() if r["method"] == "PUT"] == []


SHAPES_REFUSED = """
resource "korvia2_host" "web" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
  templates     = ["%(template)s"]
}

resource "korvia2_user" "ops" {
  name      = "ops"
  templates = ["%(user_template)s"]
}

resource "korvia2_checkcommand" "check" {
  name      = "my-check"
  command   = "/bin/true"
  templates = ["no-such-check"]
}
"""

DOWNTIME = """
resource "korvia2_downtime" "deploy" {
  host_name  = korvia2_host.db.hostname
  start_time = "2030-06-01T22:00:00Z"
  end_time   = "2030-06-01T23:00:00Z"
  author     = "pipeline"
  comment    = "Deploying"
}
"""

# Import IDs composed by the provider's functions from the state.
ID_FUNCTIONS = {
    "korvia2_service": ("service_id", ["hostname", "name"]),
    "korvia2_notification": ("notification_id", ["hostname", "servicename", "name"]),
    "korvia2_dependency": ("dependency_id", ["child_host_name", "child_service_name", "name"]),
}


def import_blocks(state):
    out = []
    for address, values in sorted(state.items()):
        function, attrs = ID_FUNCTIONS.get(address.split(".")[0], (None, []))
        id_ = json.dumps(values["id"])
        if function:
            id_ = "provider::korvia2::%s(%s)" % (
                function, ", ".join(json.dumps(values.get(a) or "") for a in attrs))
        out.append("import {\n  to = %s\n  id = %s\n}\n\n" % (address, id_))
    return "".join(out)


def test_generated_configuration_of_every_kind_applies_clean(workspace, server, tmp_path):
    prepare(server)
    shapes(workspace, server, SHAPES + DOWNTIME + """
resource "korvia2_user" "bare" {
  name = "bare"
}

resource "korvia2_config_package" "base" {
  name  = "base"
  files = { "conf.d/templates.conf" = "template Host \\"base\\" {\\n  check_interval = 1m\\n}\\n" }
}
""")
    workspace.init()
    ok(workspace.apply())
    state = workspace.state()
    schemas = json.loads(ok(workspace.run("providers", "schema", "-json")).out)
    (provider,) = schemas["provider_schemas"].values()
    assert {a.split(".")[0] for a in state} == set(provider["resource_schemas"])

    adopted = Workspace(str(tmp_path / "adopted"), workspace.cli_config, workspace.env)
    os.mkdir(adopted.path)
    adopted.write(REQUIRED_PROVIDERS + provider_block(server) + import_blocks(state))
    adopted.init()
    server.clear_requests()
    run = ok(adopted.plan("-generate-config-out=generated.tf"))
    assert "Plan: %d to import, 0 to add, 0 to change, 0 to destroy." % len(state) in run.out, run.out
    text = " ".join(run.text.split())
    assert 'The imported API user "reader" holds no password' in text
    generated = open(os.path.join(adopted.path, "generated.tf")).read()
    user = generated[generated.index('resource "korvia2_user" "bare"'):]
    assert re.search(r"^  email\s+= null$", user[:user.index("\n}")], re.M), user
    run = ok(adopted.apply())
    assert "Resources: %d imported, 0 added, 0 changed, 0 destroyed." % len(state) in run.out
    plan_no_changes(adopted)
    assert {r["method"] for r in server.requests()} == {"GET"}
    assert {a: v["id"] for a, v in adopted.state().items()} == {
        a: v["id"] for a, v in state.items()}
