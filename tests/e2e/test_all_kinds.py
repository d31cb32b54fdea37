"""One configuration holding every kind, through a whole life: apply, a plan
with no changes, updates in place, an import of everything into a fresh
state, and a destroy. At each step the state and the server's objects agree."""

import json
import os
import re

import pytest

from conftest import REQUIRED_PROVIDERS, Workspace, provider_block

# The configuration, one resource a block; every attribute on one line, so
# that a line holds one attribute. %(node_zone)s is the server node's zone.
BLOCKS = [
    """
resource "korvia2_zone" "child" {
  name   = "satellite"
  parent = "%(node_zone)s"
}
""",
    """
resource "korvia2_zone" "edge" {
  name   = "edge"
  parent = korvia2_zone.child.name
}
""",
    """
resource "korvia2_timeperiod" "work" {
  name         = "work-hours"
  display_name = "Work hours"
  ranges       = { monday = "09:00-17:00", tuesday = "09:00-17:00" }
}
""",
    """
resource "korvia2_usergroup" "ops" {
  name         = "ops-team"
  display_name = "Ops team"
}
""",
    """
resource "korvia2_user" "ops" {
  name   = "ops"
  email  = "ops@example.com"
  groups = [korvia2_usergroup.ops.name]
  period = korvia2_timeperiod.work.name
}
""",
    """
resource "korvia2_notificationcommand" "page" {
  name    = "page-ops"
  command = "/usr/lib/notify/page"
  timeout = 30
}
""",
    """
resource "korvia2_eventcommand" "restart" {
  name    = "restart-httpd"
  command = "/usr/lib/events/restart-httpd"
  timeout = 20
}
""",
    """
resource "korvia2_checkcommand" "ping" {
  name      = "my-ping"
  command   = "/usr/lib/plugins/check_ping"
  templates = ["plugin-check-command"]
  arguments = { "-H" = "$address$" }
}
""",
    """
resource "korvia2_hostgroup" "linux" {
  name         = "linux-servers"
  display_name = "Linux servers"
}
""",
    """
resource "korvia2_host" "router" {
  hostname      = "router01"
  address       = "192.0.2.1"
  check_command = "hostalive"
}
""",
    """
resource "korvia2_host" "web" {
  hostname       = "web01"
  address        = "192.0.2.10"
  check_command  = korvia2_checkcommand.ping.name
  groups         = [korvia2_hostgroup.linux.name]
  vars           = { os = "linux" }
  typed_vars     = { ports = [22, 80], disks = { "/" = { warn = "10%%" } } }
  display_name   = "Web server"
  zone           = korvia2_zone.child.name
  check_interval = 60
  check_period   = korvia2_timeperiod.work.name
  event_command  = korvia2_eventcommand.restart.name
}
""",
    """
resource "korvia2_servicegroup" "web" {
  name         = "web-checks"
  display_name = "Web checks"
}
""",
    """
resource "korvia2_service" "http" {
  name          = "http"
  hostname      = korvia2_host.web.hostname
  check_command = "http"
  groups        = [korvia2_servicegroup.web.name]
  vars          = { port = "80" }
}
""",
    """
resource "korvia2_notification" "page" {
  name        = "page-ops"
  hostname    = korvia2_host.web.hostname
  servicename = korvia2_service.http.name
  command     = korvia2_notificationcommand.page.name
  users       = [korvia2_user.ops.name]
  user_groups = [korvia2_usergroup.ops.name]
  period      = korvia2_timeperiod.work.name
  states      = ["Critical", "Warning"]
  types       = ["Problem", "Recovery"]
  interval    = 600
}
""",
    """
resource "korvia2_dependency" "uplink" {
  name             = "uplink"
  child_host_name  = korvia2_host.web.hostname
  parent_host_name = korvia2_host.router.hostname
  disable_checks   = false
}
""",
    """
resource "korvia2_scheduleddowntime" "backup" {
  name      = "nightly-backup"
  host_name = korvia2_host.web.hostname
  author    = "ops"
  comment   = "Nightly backup"
  ranges    = { sunday = "02:00-04:00" }
}
""",
    """
resource "korvia2_apiuser" "deploy" {
  name                = "deploy"
  password_wo         = "%(password)s"
  password_wo_version = %(password_version)d
  permissions         = ["objects/query/Host", "objects/modify/Host"]
}
""",
]

PASSWORDS = {1: "first-deploy-secret", 2: "second-deploy-secret"}


def updates_for(node_zone):
    """Changes made in place: one attribute of each new kind and new attributes
    of a host and a notification, as (address, attribute, new value)."""
    return [
        ("korvia2_host.web", "check_interval", 120),
        ("korvia2_host.web", "display_name", "Web server 1"),
        ("korvia2_notification.page", "states", ["Critical"]),
        ("korvia2_zone.edge", "parent", node_zone),
        ("korvia2_timeperiod.work", "ranges", {"monday": "08:00-18:00"}),
        ("korvia2_usergroup.ops", "display_name", "Operations"),
        ("korvia2_servicegroup.web", "display_name", "Web service checks"),
        ("korvia2_notificationcommand.page", "timeout", 45),
        ("korvia2_eventcommand.restart", "command", "/usr/lib/events/reload-httpd"),
        ("korvia2_dependency.uplink", "disable_checks", True),
        ("korvia2_scheduleddowntime.backup", "comment", "Weekly backup"),
        ("korvia2_apiuser.deploy", "permissions", ["objects/query/*"]),
    ]


# State attributes with no server attribute of their own.
NOT_ON_SERVER = {"id", "password_wo_version"}
# Maps of strings with a value of any type beside them; the server holds both in one.
BESIDE = {"vars": "typed_vars", "arguments": "typed_arguments"}
# Templates the server lists after an object's own.
BUILT_IN_TEMPLATES = {
    "plugin-check-command", "plugin-notification-command", "plugin-event-command", "legacy-timeperiod",
}
# Attributes named otherwise on the server, by resource type ("" for any).
SERVER_NAMES = {
    ("korvia2_host", "hostname"): "name",
    ("", "hostname"): "host_name",
    ("", "servicename"): "service_name",
}


def parse(block):
    """(type, name, {attribute: line}) of one resource block."""
    head = re.search(r'^resource "(\w+)" "(\w+)" \{$', block, re.M)
    attrs = dict(re.findall(r"^  (\w+)\s+= (.*)$", block, re.M))
    return head.group(1), head.group(2), attrs


def collection(resource_type):
    """The server's path segment for a resource type."""
    kind = resource_type[len("korvia2_"):]
    return kind[:-1] + "ies" if kind.endswith("y") else kind + "s"


class Config:
    """The blocks that the provider and the fake server know, and what they do not."""

    def __init__(self, schemas, kinds):
        self.missing = []
        self.blocks = {}
        for block in BLOCKS:
            rtype, name, attrs = parse(block)
            address = "%s.%s" % (rtype, name)
            if rtype not in schemas or collection(rtype) not in kinds:
                self.missing.append(rtype)
                continue
            known = schemas[rtype]["block"]["attributes"]
            for attr, line in attrs.items():
                uses = [r for r in re.findall(r"\b(korvia2_\w+\.\w+)\.", line) if r not in self.blocks]
                if attr in known and not uses:
                    continue
                if attr in known and known[attr].get("required"):
                    self.missing.append("%s (uses %s)" % (address, ", ".join(uses)))
                    block = None
                    break
                used = " (uses %s)" % ", ".join(uses) if attr in known else ""
                self.missing.append("%s.%s%s" % (rtype, attr, used))
                block = re.sub(r"(?m)^  %s\s+= .*\n" % attr, "", block)
            if block is not None:
                self.blocks[address] = block

    def has(self, address, attr=None):
        block = self.blocks.get(address)
        return block is not None and (attr is None or re.search(r"(?m)^  %s\s+= " % attr, block))

    def text(self, node_zone, password_version=1, updates=()):
        out = []
        for address, block in self.blocks.items():
            for target, attr, value in updates:
                if target == address:
                    hcl = json.dumps(value).replace("%", "%%")
                    block = re.sub(r"(?m)^(  %s\s+= ).*$" % attr, lambda m: m.group(1) + hcl, block)
            out.append(block)
        text = "".join(out)
        values = {
            "node_zone": node_zone,
            "password": PASSWORDS[password_version],
            "password_version": password_version,
        }
        return text % values


def ok(run):
    assert run.code == 0, repr(run)
    return run


def schemas_of(workspace):
    """The provider's resource schemas and the names of its functions."""
    run = ok(workspace.run("providers", "schema", "-json"))
    doc = json.loads(run.out)
    (provider,) = doc["provider_schemas"].values()
    return provider.get("resource_schemas", {}), set(provider.get("functions", {}))


def node_zone(server):
    """The zone of the server's own node, there before anything is made."""
    zones = set(server.objects(node=True)["zones"]) - set(server.objects()["zones"])
    assert len(zones) == 1, zones
    return zones.pop()


def assert_no_password_stored(workspace):
    """No state file, nor its backup, holds a password."""
    names = [n for n in os.listdir(workspace.path) if ".tfstate" in n]
    assert "terraform.tfstate" in names
    for name in names:
        text = open(os.path.join(workspace.path, name)).read()
        assert not any(p in text for p in PASSWORDS.values()), name


def server_value(rtype, attr, obj, stated=None):
    """The server's value of a state attribute; `stated` the state's value."""
    name = SERVER_NAMES.get((rtype, attr)) or SERVER_NAMES.get(("", attr)) or attr
    value = obj.get(name)
    if attr == "templates":
        # Besides the object's own name first, and the built-in one unless stated.
        stated = stated or []
        return [t for t in value or []
                if t != obj["name"] and (t in stated or t not in BUILT_IN_TEMPLATES)]
    if attr == "command" and isinstance(value, list):
        return value[0] if value else ""
    return value


def assert_matches(state, server, schemas):
    """Every attribute set in the state equals the server's value."""
    objects = server.objects()
    for address, values in state.items():
        rtype = address.split(".")[0]
        obj = objects.get(collection(rtype), {}).get(values["id"])
        assert obj is not None, "%s: no %s on the server" % (address, values["id"])
        schema = schemas[rtype]["block"]["attributes"]
        for attr, value in values.items():
            where = "%s.%s" % (address, attr)
            if attr in BESIDE:
                typed = values.get(BESIDE[attr])
                if value is not None or typed is not None:
                    merged = dict(value or {}, **(typed or {}))
                    assert merged == (obj.get(attr) or {}), where
                continue
            if value is None or attr in NOT_ON_SERVER or attr in BESIDE.values():
                continue
            if schema[attr].get("write_only"):
                continue
            expected = server_value(rtype, attr, obj, value)
            if attr == "command_line":
                expected = obj.get("command")
            if schema[attr]["type"][0] == "set":
                value, expected = sorted(value), sorted(expected or [])
            empty = value in ([], {}, "") and expected is None
            assert empty or value == expected, "%s: state %r, server %r" % (where, value, expected)


# Import IDs composed by the provider's functions from attributes in the state.
ID_FUNCTIONS = {
    "korvia2_service": ("service_id", ["hostname", "name"]),
    "korvia2_notification": ("notification_id", ["hostname", "servicename", "name"]),
    "korvia2_dependency": ("dependency_id", ["child_host_name", "child_service_name", "name"]),
}


def import_blocks(state, functions, missing):
    out = []
    for address, values in sorted(state.items()):
        rtype = address.split(".")[0]
        function, attrs = ID_FUNCTIONS.get(rtype, (None, []))
        id_ = json.dumps(values["id"])
        if function in functions:
            args = ", ".join(json.dumps(values.get(a) or "") for a in attrs)
            id_ = "provider::korvia2::%s(%s)" % (function, args)
        elif function:
            missing.append("provider::korvia2::" + function)
        out.append("import {\n  to = %s\n  id = %s\n}\n\n" % (address, id_))
    return "".join(out)


def plan_no_changes(workspace):
    run = workspace.plan("-detailed-exitcode")
    assert run.code == 0 and "No changes." in run.out, repr(run)


@pytest.mark.slow(13)
def test_every_kind_applies_updates_imports_and_destroys(workspace, server, tmp_path):
    zone = node_zone(server)
    workspace.write(REQUIRED_PROVIDERS + provider_block(server))
    workspace.init()
    schemas, functions = schemas_of(workspace)
    config = Config(schemas, set(server.objects()))
    assert not config.missing, "not in the provider or the fake server: " + ", ".join(config.missing)
    head = REQUIRED_PROVIDERS + provider_block(server, update_in_place=True)

    # Applied, then nothing left to do.
    workspace.write(head + config.text(zone))
    ok(workspace.apply())
    state = workspace.state()
    assert set(state) == set(config.blocks)
    assert_matches(state, server, schemas)
    plan_no_changes(workspace)
    if config.has("korvia2_apiuser.deploy"):
        assert server.get("apiusers", "deploy")["password"] == PASSWORDS[1]
        assert state["korvia2_apiuser.deploy"]["password_wo"] is None
        assert_no_password_stored(workspace)
    if config.has("korvia2_host.web", "zone"):
        assert server.get("hosts", "web01")["zone"] == "satellite"
        assert server.get("zones", "satellite")["parent"] == zone

    # Updated in place, the write-only password with a new version.
    updates = [u for u in updates_for(zone) if config.has(u[0], u[1])]
    changed = sorted({u[0] for u in updates} | ({"korvia2_apiuser.deploy"} & set(config.blocks)))
    if changed:
        workspace.write(head + config.text(zone, password_version=2, updates=updates))
        run = workspace.plan("-detailed-exitcode")
        assert run.code == 2, repr(run)
        assert "Plan: 0 to add, %d to change, 0 to destroy." % len(changed) in run.out, run.out
        assert sorted(re.findall(r"# (\S+) will be updated in-place", run.out)) == changed, run.out
        assert "must be replaced" not in run.out
        assert PASSWORDS[2] not in run.text
        ok(workspace.apply())
        state = workspace.state()
        assert_matches(state, server, schemas)
        objects = server.objects()
        for address, attr, value in updates:
            rtype = address.split(".")[0]
            obj = objects[collection(rtype)][state[address]["id"]]
            assert server_value(rtype, attr, obj) == value, (address, attr)
        if config.has("korvia2_apiuser.deploy"):
            assert server.get("apiusers", "deploy")["password"] == PASSWORDS[2]
            assert_no_password_stored(workspace)
        plan_no_changes(workspace)

    # Imported into a fresh state from the same configuration.
    fresh_dir = tmp_path / "imported"
    fresh_dir.mkdir()
    fresh = Workspace(str(fresh_dir), workspace.cli_config, workspace.env)
    imports = import_blocks(state, functions, config.missing)
    fresh.write(head + imports + config.text(zone, password_version=2, updates=updates))
    fresh.init()
    # A write-only password's version is no server attribute: the import
    # leaves it out, and the plan sends the password again in place.
    resent = sorted({"korvia2_apiuser.deploy"} & set(state))
    if resent:
        server.patch("apiusers", "deploy", {"password": "changed-elsewhere"})
    server.clear_requests()
    run = ok(fresh.plan())
    summary = "Plan: %d to import, 0 to add, %d to change, 0 to destroy." % (len(state), len(resent))
    assert summary in run.out, run.out
    assert sorted(re.findall(r"# (\S+) will be updated in-place", run.out)) == resent, run.out
    ok(fresh.apply())
    writes = {(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"}
    assert writes == {("POST", "/v1/objects/apiusers/deploy") for _ in resent}
    if resent:
        assert server.get("apiusers", "deploy")["password"] == PASSWORDS[2]
        assert_no_password_stored(fresh)
    imported = fresh.state()
    assert {a: v["id"] for a, v in imported.items()} == {a: v["id"] for a, v in state.items()}
    assert_matches(imported, server, schemas)
    plan_no_changes(fresh)

    # Destroyed: nothing is left but the node's own zone.
    ok(workspace.destroy())
    assert {kind: objs for kind, objs in server.objects().items() if objs} == {}
    assert zone in server.objects(node=True)["zones"]

    # Every kind, attribute and function the configuration names was there.
    assert not config.missing, ", ".join(dict.fromkeys(config.missing))
