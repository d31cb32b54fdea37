"""Service groups, user groups, time periods, notification and event commands
and zones in one configuration: applied, planned again with no changes,
changed in place without update_in_place, imported into a fresh state with
no changes, and destroyed, the server's objects matching the state at each
step."""

import json

import pytest

from conftest import REQUIRED_PROVIDERS, Workspace, collections, settings_env
from test_examples import load

PROVIDER = REQUIRED_PROVIDERS + 'provider "korvia2" {}\n'

# The kinds with one-part names, by resource type -> the server's collection.
KINDS = {t: collections()[t] for t in ("korvia2_zone", "korvia2_timeperiod", "korvia2_usergroup",
                                       "korvia2_servicegroup", "korvia2_notificationcommand",
                                       "korvia2_eventcommand")}

# The server's built-in template per collection, which it lists after the own name.
BUILT_IN = {
    "timeperiods": "legacy-timeperiod",
    "notificationcommands": "plugin-notification-command",
    "eventcommands": "plugin-event-command",
}


def configuration(node_zone, changed=False):
    """All six kinds; `changed` changes one modifiable attribute of each."""
    return PROVIDER + """
resource "korvia2_zone" "region" {
  name   = "region"
  parent = "%(node)s"
}

resource "korvia2_zone" "branch" {
  name   = "branch"
  parent = %(parent)s
}

resource "korvia2_timeperiod" "office" {
  name         = "office-hours"
  display_name = "Office hours"
  ranges = {
    monday = "09:00-17:00"
    %(tuesday)s
  }
}

resource "korvia2_usergroup" "operators" {
  name         = "operators"
  display_name = "%(group)s"
}

resource "korvia2_servicegroup" "web" {
  name         = "web-services"
  display_name = "Web services"
  notes        = "%(notes)s"
  zone         = korvia2_zone.branch.name
  typed_vars   = { ports = [80, 443] }
}

resource "korvia2_notificationcommand" "mail" {
  name         = "mail-host-notification"
  command      = "/usr/bin/mail"
  command_line = ["/usr/bin/mail", "-s", "$host.name$"]
  env          = { HOST_NAME = "$host.name$" }
  timeout      = %(timeout)s
}

resource "korvia2_eventcommand" "restart" {
  name      = "restart-httpd"
  command   = "%(restart)s"
  arguments = { "--host" = "$host.name$" }
}
""" % {
        "node": node_zone,
        "parent": "korvia2_zone.region.name" if changed else '"%s"' % node_zone,
        "tuesday": 'tuesday = "09:00-12:00"' if changed else "",
        "group": "On call" if changed else "Operators",
        "notes": "HTTP and HTTPS" if changed else "HTTP",
        "timeout": "45" if changed else "30",
        "restart": "/usr/local/bin/reload-httpd" if changed else "/usr/local/bin/restart-httpd",
    }


def ok(run):
    assert run.code == 0, repr(run)
    return run


def node_zone(server):
    return server._call("GET", "/model")["node"]["zones"]


def server_value(collection, attr, server_attrs):
    """The server's value of a resource attribute, in the attribute's form."""
    if attr in ("command", "command_line"):
        line = server_attrs.get("command")
        return line[0] if attr == "command" else line
    if attr == "templates":
        out = list(server_attrs.get("templates") or [])[1:]
        return [t for t in out if t != BUILT_IN.get(collection)] or None
    if attr in ("typed_vars", "typed_arguments"):
        whole = server_attrs.get(attr[len("typed_"):]) or {}
        return {k: v for k, v in whole.items() if not isinstance(v, str)} or None
    if attr in ("vars", "arguments"):
        whole = server_attrs.get(attr) or {}
        return {k: v for k, v in whole.items() if isinstance(v, str)} or None
    return server_attrs.get(attr)


def assert_server_matches(server, state):
    """The six kinds' objects on the server are the state's, with its values."""
    objects = server.objects()
    on_server = {(c, n) for c in KINDS.values() for n in objects.get(c, {})}
    in_state = {(KINDS[a.split(".")[0]], v["id"]) for a, v in state.items()}
    assert on_server == in_state
    for address, values in state.items():
        collection = KINDS[address.split(".")[0]]
        attrs = objects[collection][values["id"]]
        for attr, value in values.items():
            if attr in ("id", "name") or value is None:
                continue
            assert server_value(collection, attr, attrs) == value, (address, attr, attrs)


@pytest.mark.slow(14)
def test_six_kinds_apply_update_in_place_import_and_destroy(workspace, server, tmp_path):
    node = node_zone(server)
    env = settings_env(server)
    assert "KORVIA2_UPDATE_IN_PLACE" not in env
    workspace.write(configuration(node))
    workspace.init()
    ok(workspace.apply(env=env))
    state = workspace.state()
    assert len(state) == 7
    assert_server_matches(server, state)
    assert state["korvia2_servicegroup.web"]["zone"] == "branch"
    assert state["korvia2_zone.branch"]["parent"] == node
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)

    # One attribute of each changes in place; nothing is replaced.
    workspace.write(configuration(node, changed=True))
    run = ok(workspace.plan(env=env))
    assert "0 to add, 6 to change, 0 to destroy" in run.out, repr(run)
    assert "must be replaced" not in run.out
    server.clear_requests()
    ok(workspace.apply(env=env))
    writes = [(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"]
    assert sorted(m for m, _ in writes) == ["POST"] * 6, writes
    state = workspace.state()
    assert_server_matches(server, state)
    assert state["korvia2_zone.branch"]["parent"] == "region"
    assert state["korvia2_timeperiod.office"]["ranges"] == {
        "monday": "09:00-17:00", "tuesday": "09:00-12:00"}
    assert state["korvia2_notificationcommand.mail"]["timeout"] == 45
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)

    # Each imported into a fresh state plans no change and holds the same.
    fresh_dir = tmp_path / "fresh"
    fresh_dir.mkdir()
    fresh = Workspace(str(fresh_dir), workspace.cli_config, workspace.env)
    fresh.write(configuration(node, changed=True))
    fresh.init()
    server.clear_requests()
    for address, values in sorted(state.items()):
        ok(fresh.run("import", "-input=false", "-no-color", address, values["id"], env=env))
    assert {r["method"] for r in server.requests()} == {"GET"}
    imported = fresh.state()
    assert {a: v["id"] for a, v in imported.items()} == {a: v["id"] for a, v in state.items()}
    assert_server_matches(server, imported)
    # An import leaves out the server's built-in templates and own fill-ins.
    for address in ("korvia2_timeperiod.office", "korvia2_notificationcommand.mail",
                    "korvia2_eventcommand.restart"):
        assert imported[address]["templates"] is None, address
    assert imported["korvia2_eventcommand.restart"]["timeout"] is None
    assert imported["korvia2_zone.branch"]["global"] is None
    # The node's own zone, which the others got by leaving it out, too; the
    # service group's own zone stays.
    assert imported["korvia2_servicegroup.web"]["zone"] == "branch"
    assert imported["korvia2_usergroup.operators"]["zone"] is None
    run = fresh.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)

    ok(fresh.destroy(env=env))
    assert fresh.state() == {}
    assert_server_matches(server, {})


# The objects the data-source examples read, planted as another tool made them.
PLANTED = [
    ("servicegroups", "web-services", {"display_name": "Web services"}),
    ("usergroups", "operators", {"display_name": "Operators"}),
    ("timeperiods", "office-hours", {"ranges": {"monday": "09:00-17:00"}}),
    ("notificationcommands", "mail-host-notification",
     {"command": ["/usr/bin/mail", "-s", "$host.name$"]}),
    ("eventcommands", "restart-httpd", {"command": ["/usr/local/bin/restart-httpd"]}),
    ("zones", "global-templates", {"global": True}),
]

# Each data-source example and the output it gives for the planted objects
# (a listing's names in any order; the zones include the node's own).
DATA_SOURCE_EXAMPLES = {
    "korvia2_servicegroup": ("web_display_name", "Web services"),
    "korvia2_usergroup": ("operators_display_name", "Operators"),
    "korvia2_timeperiod": ("office_ranges", {"monday": "09:00-17:00"}),
    "korvia2_notificationcommand": ("mail_command_line",
                                    ["/usr/bin/mail", "-s", "$host.name$"]),
    "korvia2_eventcommand": ("restart_command", "/usr/local/bin/restart-httpd"),
    "korvia2_zone": ("global_templates_is_global", True),
    "korvia2_servicegroups": ("servicegroups", ["web-services"]),
    "korvia2_usergroups": ("usergroups", ["operators"]),
    "korvia2_timeperiods": ("timeperiods", ["office-hours"]),
    "korvia2_notificationcommands": ("notificationcommands", ["mail-host-notification"]),
    "korvia2_eventcommands": ("eventcommands", ["restart-httpd"]),
    "korvia2_zones": ("zones", ["global-templates", None]),
}


@pytest.mark.parametrize("name", sorted(DATA_SOURCE_EXAMPLES))
def test_data_source_example_reads_a_planted_object(workspace, server, name):
    for collection, object_name, attrs in PLANTED:
        server.plant(collection, object_name, attrs)
    load(workspace, "data-sources/" + name)
    env = settings_env(server)
    server.clear_requests()
    ok(workspace.apply(env=env))
    assert {r["method"] for r in server.requests()} == {"GET"}
    run = ok(workspace.run("output", "-json", env=env))
    outputs = {k: v["value"] for k, v in json.loads(run.out).items()}
    output, want = DATA_SOURCE_EXAMPLES[name]
    if isinstance(want, list) and None in want:
        want = [node_zone(server) if w is None else w for w in want]
        assert sorted(outputs[output]) == sorted(want)
    else:
        assert outputs == {output: want}
