"""Dependencies and scheduled downtimes, named after the host or service they
belong to, and the endpoint data sources, with a real client: apply, a plan
without changes, changes in place, an import into a fresh state, destroy; the
server's objects against the state at each step."""

import json

import pytest

from conftest import REQUIRED_PROVIDERS, settings_env
from test_examples import load

PROVIDER = REQUIRED_PROVIDERS + 'provider "korvia2" {}\n'

HOSTS = """
resource "korvia2_host" "router" {
  hostname      = "router"
  address       = "192.0.2.1"
  check_command = "hostalive"
}

resource "korvia2_host" "web01" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}

resource "korvia2_service" "http" {
  name          = "http"
  hostname      = korvia2_host.web01.hostname
  check_command = "http"
}
"""

OBJECTS = """
resource "korvia2_dependency" "host" {
  name             = "uplink"
  child_host_name  = korvia2_host.web01.hostname
  parent_host_name = korvia2_host.router.hostname
  disable_checks   = true
  states           = %(states)s
  %(notifications)s
}

resource "korvia2_dependency" "service" {
  name               = "uplink"
  child_host_name    = korvia2_host.web01.hostname
  child_service_name = korvia2_service.http.name
  parent_host_name   = korvia2_host.router.hostname
  ignore_soft_states = false
  vars = {
    reason = "%(reason)s"
  }
}

resource "korvia2_scheduleddowntime" "host" {
  name          = "backup"
  host_name     = korvia2_host.web01.hostname
  author        = "ops"
  comment       = "%(comment)s"
  child_options = "DowntimeTriggeredChildren"
  ranges = {
    sunday = "%(sunday)s"
  }
}

resource "korvia2_scheduleddowntime" "service" {
  name         = "patch"
  host_name    = korvia2_host.web01.hostname
  service_name = korvia2_service.http.name
  author       = "ops"
  comment      = "Patch window"
  fixed        = false
  duration     = %(duration)s
  ranges = {
    tuesday = "22:00-23:00"
  }
}

data "korvia2_endpoint" "node" {
  name = "vm"
}

data "korvia2_endpoints" "all" {}

output "node" {
  value = {
    host         = data.korvia2_endpoint.node.host
    port         = data.korvia2_endpoint.node.port
    log_duration = data.korvia2_endpoint.node.log_duration
  }
}

output "endpoints" {
  value = data.korvia2_endpoints.all.names
}
"""

FIRST = {"notifications": "", "states": '["Up"]', "reason": "uplink", "comment": "Backup",
         "sunday": "02:00-03:00", "duration": "1800"}
CHANGED = {"notifications": "disable_notifications = false", "states": '["Up", "Down"]',
           "reason": "vpn", "comment": "Weekly backup", "sunday": "01:00-04:00",
           "duration": "3600"}

# Each resource's collection and ID.
IDS = {
    "korvia2_host.router": ("hosts", "router"),
    "korvia2_host.web01": ("hosts", "web01"),
    "korvia2_service.http": ("services", "web01!http"),
    "korvia2_dependency.host": ("dependencies", "web01!uplink"),
    "korvia2_dependency.service": ("dependencies", "web01!http!uplink"),
    "korvia2_scheduleddowntime.host": ("scheduleddowntimes", "web01!backup"),
    "korvia2_scheduleddowntime.service": ("scheduleddowntimes", "web01!http!patch"),
}

# The attributes compared between the state and the server's record.
COMPARED = {
    "korvia2_dependency": ["name", "child_host_name", "parent_host_name", "disable_checks",
                           "disable_notifications", "ignore_soft_states", "states", "vars"],
    "korvia2_scheduleddowntime": ["name", "host_name", "author", "comment", "ranges",
                                  "child_options", "fixed", "duration"],
}


def ok(run):
    assert run.code == 0, repr(run)
    return run


def config(values):
    return PROVIDER + HOSTS + OBJECTS % values


def outputs(workspace, env):
    run = ok(workspace.run("output", "-json", env=env))
    return {k: v["value"] for k, v in json.loads(run.out).items()}


def assert_server_matches_state(server, workspace, values):
    state = workspace.state()
    managed = {a: v for a, v in state.items() if not a.startswith("data.")}
    assert {a: v["id"] for a, v in managed.items()} == {a: i for a, (_, i) in IDS.items()}
    assert {(k, n) for k, objs in server.objects().items() for n in objs} == set(IDS.values())
    for address, (kind, name) in IDS.items():
        attrs = server.get(kind, name)
        compared = COMPARED.get(address.split(".")[0], [])
        for key in compared:
            held = state[address][key]
            if held is None:
                continue  # left to the server
            got = attrs.get(key)
            if isinstance(held, list):
                held, got = sorted(held), sorted(got or [])
            assert got == held, (address, key, got, held)
    # The service's parts are those of its name.
    dep = server.get("dependencies", "web01!http!uplink")
    assert (dep["child_host_name"], dep["child_service_name"], dep["name"]) == (
        "web01", "http", "uplink")
    sd = server.get("scheduleddowntimes", "web01!http!patch")
    assert (sd["host_name"], sd["service_name"], sd["name"]) == ("web01", "http", "patch")
    assert server.get("scheduleddowntimes", "web01!backup")["comment"] == values["comment"]


@pytest.mark.slow(12)
def test_composed_kinds_apply_update_in_place_import_and_destroy(workspace, server, tmp_path):
    env = settings_env(server)
    workspace.write(config(FIRST))
    workspace.init()
    ok(workspace.apply(env=env))
    assert_server_matches_state(server, workspace, FIRST)

    # The endpoint data sources read the node's own endpoint.
    node = server.get("endpoints", "vm")
    assert outputs(workspace, env) == {
        "node": {"host": node["host"], "port": node["port"],
                 "log_duration": node["log_duration"]},
        "endpoints": ["vm"],
    }

    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)

    # Replacing a host deletes its dependencies, as child and as parent, and
    # its scheduled downtimes: the plan says which.
    # A new address replaces a host while update_in_place is off.
    readdressed = config(FIRST).replace('"192.0.2.1"', '"192.0.2.2"')
    workspace.write(readdressed.replace('"192.0.2.10"', '"192.0.2.11"'))
    run = ok(workspace.plan(env=env))
    assert ("Replacing Host router deletes 0 services, 0 notifications and 2 dependencies on "
            "the server") in run.text, repr(run)
    detail = " ".join(run.text.replace("\u2502", " ").split())
    assert "The server deletes a host's" in detail and "web01!http!uplink" in detail, repr(run)
    assert ("Replacing Host web01 deletes 1 service, 0 notifications, 2 dependencies and 2 "
            "scheduled downtimes on the server") in run.text, repr(run)

    # Every change here is made in place, without update_in_place.
    workspace.write(config(CHANGED))
    server.clear_requests()
    run = ok(workspace.apply(env=env))
    assert "0 added, 4 changed, 0 destroyed" in run.out, repr(run)
    writes = [(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"]
    assert writes and {m for m, _ in writes} == {"POST"}, writes
    assert_server_matches_state(server, workspace, CHANGED)
    assert server.get("dependencies", "web01!uplink")["disable_notifications"] is False
    assert server.get("scheduleddowntimes", "web01!http!patch")["duration"] == 3600
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)

    # A fresh state adopts the same objects by their IDs, with no changes.
    fresh_dir = tmp_path / "fresh"
    fresh_dir.mkdir()
    fresh = type(workspace)(str(fresh_dir), workspace.cli_config, workspace.env)
    imports = "".join('import {\n  to = %s\n  id = "%s"\n}\n' % (a, i)
                      for a, (_, i) in IDS.items())
    fresh.write(config(CHANGED) + imports)
    fresh.init()
    server.clear_requests()
    run = ok(fresh.plan(env=env))
    assert "%d to import, 0 to add, 0 to change, 0 to destroy" % len(IDS) in run.out, repr(run)
    ok(fresh.apply(env=env))
    assert {r["method"] for r in server.requests()} == {"GET"}
    imported = fresh.state()
    assert imported["korvia2_dependency.service"]["child_service_name"] == "http"
    assert imported["korvia2_dependency.host"]["child_service_name"] is None
    assert imported["korvia2_scheduleddowntime.service"]["service_name"] == "http"
    # What the server filled in by itself imports as null.
    assert imported["korvia2_dependency.host"]["ignore_soft_states"] is None
    assert imported["korvia2_scheduleddowntime.host"]["fixed"] is None
    assert_server_matches_state(server, fresh, CHANGED)
    run = fresh.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)

    run = ok(fresh.destroy(env=env))
    assert "Resources: %d destroyed" % len(IDS) in run.out, repr(run)
    assert {(k, n) for k, objs in server.objects().items() for n in objs} == set()


# Each data source example of these kinds, the objects it reads, and the
# output it gives.
DATA_SOURCE_EXAMPLES = {
    "korvia2_dependency": ("uplink_parent", "router"),
    "korvia2_dependencies": ("router_dependencies", ["web01!http!uplink", "web01!uplink"]),
    "korvia2_scheduleddowntime": ("backup_ranges", {"sunday": "02:00-04:00"}),
    "korvia2_scheduleddowntimes": ("db01_scheduled_downtimes", ["db01!backup"]),
    "korvia2_endpoint": ("master_address", "192.0.2.5:5665"),
    "korvia2_endpoints": ("endpoints", ["master1", "vm"]),
}


def plant_examples_objects(server):
    for host in ("web01", "router", "db01", "db02"):
        server.plant("hosts", host, {"check_command": "hostalive"})
    server.plant("services", "web01!http", {"check_command": "http"})
    server.plant("dependencies", "web01!uplink", {"parent_host_name": "router"})
    server.plant("dependencies", "web01!http!uplink", {"parent_host_name": "router"})
    server.plant("dependencies", "db02!uplink", {"parent_host_name": "web01"})
    server.plant("scheduleddowntimes", "db01!backup",
                 {"author": "ops", "comment": "backup", "ranges": {"sunday": "02:00-04:00"}})
    server.plant("scheduleddowntimes", "db02!backup",
                 {"author": "ops", "comment": "backup", "ranges": {"monday": "02:00-04:00"}})
    # A second node of the cluster, as the configuration files would declare it.
    server.plant("endpoints", "master1", {"host": "192.0.2.5", "port": "5665"})


@pytest.mark.parametrize("name", sorted(DATA_SOURCE_EXAMPLES))
def test_the_data_source_example_reads_what_the_server_holds(workspace, server, name):
    plant_examples_objects(server)
    server.clear_requests()
    load(workspace, "data-sources/" + name)
    env = settings_env(server)
    ok(workspace.apply(env=env))
    output, value = DATA_SOURCE_EXAMPLES[name]
    got = outputs(workspace, env)[output]
    assert (sorted(got) if isinstance(got, list) else got) == value
    assert {r["method"] for r in server.requests()} == {"GET"}
