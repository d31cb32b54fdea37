"""Runtime downtimes: scheduled by an action, refreshed, scheduled again when
someone removed one, left alone once its window has passed, removed by an
action; their validation; import and the data sources."""

import calendar
import json
import time

import pytest

from conftest import REQUIRED_PROVIDERS, settings_env
from test_examples import load

PROVIDER = REQUIRED_PROVIDERS + 'provider "korvia2" {}\n'


def ok(run):
    assert run.code == 0, repr(run)
    return run


def squeeze(text):
    return " ".join(text.split())


def seconds(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


def downtimes(server):
    return server.objects()["downtimes"]


def actions(server):
    """(action, body) of each action request, in order."""
    out = []
    for r in server.requests():
        if r["path"].startswith("/v1/actions/"):
            out.append((r["path"][len("/v1/actions/"):], json.loads(r["body"])))
    return out


# A host downtime ahead of the real clock, a flexible service downtime, and a
# host downtime whose window the server's clock passes during the test (the
# server accepts a window in the past; the real clock is past it already).
LIFECYCLE = """
resource "korvia2_downtime" "ahead" {
  host_name  = "web01"
  start_time = "2100-01-01T00:00:00Z"
  end_time   = "2100-01-01T01:00:00+00:00"
  author     = "ops"
  comment    = "deploy"
}

resource "korvia2_downtime" "service" {
  host_name    = "web01"
  service_name = "http"
  start_time   = "2100-01-01T01:00:00+01:00"
  end_time     = "2100-01-01T02:00:00+01:00"
  fixed        = false
  duration     = 600
  author       = "ops"
  comment      = "restart"
}

resource "korvia2_downtime" "tonight" {
  host_name  = "web01"
  start_time = "2020-01-01T01:00:00Z"
  end_time   = "2020-01-01T02:00:00Z"
  author     = "ops"
  comment    = "patch"
}
"""


def test_scheduled_refreshed_scheduled_again_expired_and_destroyed(workspace, server):
    server.plant("hosts", "web01", {"address": "192.0.2.10", "check_command": "hostalive"})
    server.plant("services", "web01!http", {"check_command": "http"})
    server.set_clock(seconds("2020-01-01T00:30:00Z"))
    workspace.write(PROVIDER + LIFECYCLE)
    workspace.init()
    env = settings_env(server)

    ok(workspace.apply(env=env))
    scheduled = actions(server)
    assert sorted(a for a, _ in scheduled) == ["schedule-downtime"] * 3
    bodies = {b["comment"]: b for _, b in scheduled}
    assert bodies["deploy"] == {
        "type": "Host", "filter": 'host.name=="web01"', "author": "ops", "comment": "deploy",
        "start_time": seconds("2100-01-01T00:00:00Z"), "end_time": seconds("2100-01-01T01:00:00Z"),
        "fixed": True, "child_options": "DowntimeNoChildren",
    }
    assert bodies["restart"]["type"] == "Service"
    assert bodies["restart"]["filter"] == 'host.name=="web01" && service.name=="http"'
    assert (bodies["restart"]["fixed"], bodies["restart"]["duration"]) == (False, 600)
    assert bodies["restart"]["start_time"] == seconds("2100-01-01T00:00:00Z")
    state = workspace.state()
    names = {a.split(".")[1]: v["name"] for a, v in state.items()}
    assert set(downtimes(server)) == set(names.values())
    assert all(v["id"] == v["name"] for v in state.values())
    assert names["service"].startswith("web01!http!") and names["ahead"].startswith("web01!")
    # The text stays as written while it means the instant the server holds.
    assert state["korvia2_downtime.ahead"]["end_time"] == "2100-01-01T01:00:00+00:00"

    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)

    # Removed outside Terraform while its window is ahead: scheduled again.
    server.remove("downtimes", names["ahead"])
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 2 and "Plan: 1 to add, 0 to change, 0 to destroy." in run.out, repr(run)
    server.clear_requests()
    ok(workspace.apply(env=env))
    assert [b["comment"] for a, b in actions(server)] == ["deploy"]
    again = workspace.state()["korvia2_downtime.ahead"]["name"]
    assert again != names["ahead"] and again in downtimes(server)

    # Past its end the server drops it; the state keeps it and plans nothing.
    server.set_clock(seconds("2020-01-01T03:00:00Z"))
    assert names["tonight"] not in downtimes(server)
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)
    assert workspace.state()["korvia2_downtime.tonight"]["name"] == names["tonight"]

    # The destroy removes each one; the one already gone counts as removed.
    server.clear_requests()
    ok(workspace.destroy(env=env))
    removed = sorted(b["downtime"] for a, b in actions(server) if a == "remove-downtime")
    assert removed == sorted([again, names["service"], names["tonight"]])
    assert downtimes(server) == {} and workspace.state() == {}


def downtime(name, **attrs):
    values = {
        "host_name": '"web01"', "start_time": '"2100-01-01T00:00:00Z"',
        "end_time": '"2100-01-01T01:00:00Z"', "author": '"ops"', "comment": '"c"',
    }
    values.update(attrs)
    body = "\n".join("  %s = %s" % kv for kv in values.items())
    return 'resource "korvia2_downtime" "%s" {\n%s\n}\n' % (name, body)


# Each refusal: the resource's faulty attributes and the detail it gets.
REFUSALS = [
    ("start_text", {"start_time": '"tomorrow"'},
     '"tomorrow" is not an RFC 3339 time (expected a date as YYYY-MM-DD)'),
    ("no_offset", {"end_time": '"2100-01-01T01:00:00"'},
     'is not an RFC 3339 time (expected "Z" or an offset such as +01:00 after the time)'),
    ("no_such_date", {"end_time": '"2100-02-30T01:00:00Z"'},
     '"2100-02-30T01:00:00Z" is not an RFC 3339 time (no such date)'),
    ("no_such_hour", {"start_time": '"2100-01-01T24:00:00Z"'},
     'is not an RFC 3339 time (no such time of day)'),
    ("ends_first", {"end_time": '"2099-12-31T23:00:00Z"'},
     '"end_time" must be after "start_time"; got a window from 2100-01-01T00:00:00Z to '
     '2099-12-31T23:00:00Z. The server accepts such a downtime, but it never takes effect.'),
    # The same instant written with another offset is no window either.
    ("empty_window", {"end_time": '"2100-01-01T01:00:00+01:00"'},
     '"end_time" must be after "start_time"'),
    ("no_duration", {"fixed": "false"},
     '"duration" is required when "fixed" is false: the number of seconds the downtime lasts '
     'once it begins within its window.'),
    ("zero_duration", {"fixed": "false", "duration": "0"},
     '"duration" must be a positive number of seconds when "fixed" is false; got 0.'),
    ("negative_duration", {"fixed": "false", "duration": "-60"},
     '"duration" must be a positive number of seconds when "fixed" is false; got -60.'),
    ("child_options", {"child_options": '"DowntimeAllChildren"'},
     '"child_options" must be DowntimeNoChildren, DowntimeTriggeredChildren or '
     'DowntimeNonTriggeredChildren; got "DowntimeAllChildren".'),
    ("all_services", {"service_name": '"http"', "all_services": "true"},
     '"all_services" applies to a host\'s downtime only; leave it out or set it to false when '
     '"service_name" is set.'),
]


def test_every_validation_refusal_with_its_message(workspace, server):
    # One resource per refusal, and two that pass: timestamp() and timeadd()
    # give RFC 3339 text, and a fixed downtime needs no duration.
    config = "".join(downtime(name, **attrs) for name, attrs, _ in REFUSALS)
    config += downtime("from_now", start_time="timestamp()",
                       end_time='timeadd(timestamp(), "1h")')
    config += downtime("fixed_without_duration", fixed="true")
    workspace.write(PROVIDER + config)
    workspace.init()
    env = settings_env(server)
    run = workspace.run("validate", "-no-color", env=env)
    assert run.code != 0
    text = squeeze(run.text)
    for name, _, message in REFUSALS:
        assert squeeze(message) in text, name
        assert 'korvia2_downtime.%s' % name in text, name
    assert text.count("Error: Invalid value for") == len(REFUSALS), repr(run)
    # A plan refuses the same before anything is sent.
    server.clear_requests()
    run = workspace.plan(env=env)
    assert run.code != 0
    assert [r for r in server.requests() if r["method"] != "GET"] == []


def test_a_downtime_for_a_host_the_server_lacks_fails_naming_it(workspace, server):
    workspace.write(PROVIDER + downtime("missing", host_name='"db9"'))
    workspace.init()
    run = workspace.apply(env=settings_env(server))
    assert run.code != 0
    assert squeeze('Error: Failed to Create Downtime db9 : the server found no host "db9" to '
                   'schedule a downtime for') in squeeze(run.text), repr(run)
    assert workspace.state() == {}


PLANTED = "web01!6e3a59c1-55f9-41ea-8779-a642b37d77e7"


def plant_downtime(server):
    server.plant("hosts", "web01", {"address": "192.0.2.10", "check_command": "hostalive"})
    server.plant("downtimes", PLANTED, {
        "author": "pipeline", "comment": "Deploying release 42", "fixed": True,
        "start_time": seconds("2030-06-01T22:00:00Z"), "end_time": seconds("2030-06-01T23:00:00Z"),
    })
    # all_services gave the host's service a downtime of its own.
    server.plant("services", "web01!ping", {"check_command": "ping4"})
    server.plant("downtimes", "web01!ping!5b8e1a52-0000-4000-8000-000000000002", {
        "author": "pipeline", "comment": "Deploying release 42", "fixed": True, "parent": PLANTED,
        "start_time": seconds("2030-06-01T22:00:00Z"), "end_time": seconds("2030-06-01T23:00:00Z"),
    })
    server.plant("downtimes", "db1!0d1f3c8e-0000-4000-8000-000000000001", {
        "author": "ops", "comment": "other", "fixed": True,
        "start_time": seconds("2030-06-01T22:00:00Z"), "end_time": seconds("2030-06-01T23:00:00Z"),
    })


def test_import_by_name_and_the_data_sources(workspace, server):
    plant_downtime(server)
    load(workspace, "resources/korvia2_downtime", "resources/korvia2_downtime/import",
         "data-sources/korvia2_downtime", "data-sources/korvia2_downtimes")
    env = settings_env(server)
    # The example's host and service exist already; adopt them too.
    workspace.write('import {\n  to = korvia2_host.web01\n  id = "web01"\n}\n'
                    'import {\n  to = korvia2_service.ping\n  id = "web01!ping"\n}\n',
                    name="host.tf")
    # Imported as it is: only the example's other downtime is to add.
    run = ok(workspace.plan(env=env))
    assert "Plan: 3 to import, 1 to add, 0 to change, 0 to destroy." in run.out, repr(run)
    server.clear_requests()
    ok(workspace.apply(env=env))
    assert [b["comment"] for _, b in actions(server)] == [
        "The web server restarts some time tonight"]
    assert workspace.state()["korvia2_downtime.deploy"]["name"] == PLANTED
    run = ok(workspace.run("output", "-json", env=env))
    values = {k: v["value"] for k, v in json.loads(run.out).items()}
    assert values == {"deploy_ends": "2030-06-01T23:00:00Z", "web01_downtimes": [
        PLANTED, "web01!ping!5b8e1a52-0000-4000-8000-000000000002"]}


def test_the_example_applies_and_destroys(workspace, server):
    load(workspace, "resources/korvia2_downtime")
    env = settings_env(server)
    ok(workspace.apply(env=env))
    on_server = downtimes(server)
    # The host's downtime with one of its own for the service, and the
    # flexible one.
    assert sorted((a["service_name"], a["comment"]) for a in on_server.values()) == [
        ("", "Deploying release 42"), ("", "The web server restarts some time tonight"),
        ("ping", "Deploying release 42")]
    deploy = workspace.state()["korvia2_downtime.deploy"]["name"]
    assert [a["parent"] for a in on_server.values() if a["service_name"]] == [deploy]
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)
    ok(workspace.destroy(env=env))
    assert downtimes(server) == {} and server.objects()["hosts"] == {}
    assert server.objects()["services"] == {}


LOST_SCHEDULE = """
resource "korvia2_downtime" "deploy" {
  host_name    = "web01"
  all_services = true
  start_time   = "2100-01-01T00:00:00Z"
  end_time     = "2100-01-01T01:00:00Z"
  author       = "ops"
  comment      = "deploy"
}
"""


@pytest.mark.parametrize("applied", [True, False], ids=["scheduled", "not scheduled"])
def test_a_schedule_whose_reply_was_lost_is_settled_by_a_listing_and_never_made_twice(
    workspace, server, applied
):
    server.plant("hosts", "web01", {"address": "192.0.2.10", "check_command": "hostalive"})
    server.plant("services", "web01!http", {"check_command": "http"})
    # Another downtime of the host in the same window, by someone else.
    server.plant("downtimes", "web01!other", {
        "host_name": "web01", "author": "db-team", "comment": "deploy", "fixed": True,
        "start_time": seconds("2100-01-01T00:00:00Z"),
        "end_time": seconds("2100-01-01T01:00:00Z")})
    server.add_fault(method="POST", path="/v1/actions/schedule-downtime", count=1,
                     action="reset", apply=applied)
    workspace.write(PROVIDER + LOST_SCHEDULE)
    workspace.init()
    env = settings_env(server)
    run = workspace.apply(env=env)
    text = squeeze(run.text)
    if applied:
        ok(run)
        assert "Warning: The reply to the schedule of a downtime of web01 was lost" in text
        assert "with this window, author and comment, so it is recorded." in text
    else:
        assert run.code == 1, repr(run)
        assert "found none with this window, author and comment, so it was not scheduled" in text
        assert workspace.state() == {}
        ok(workspace.apply(env=env))
    ours = [n for n, a in downtimes(server).items() if a["author"] == "ops"]
    host_downtime = [n for n in ours if not downtimes(server)[n].get("parent")]
    assert len(host_downtime) == 1 and len(ours) == 2, ours  # the host's and its service's
    assert workspace.state()["korvia2_downtime.deploy"]["name"] == host_downtime[0]
    assert workspace.plan("-detailed-exitcode", env=env).code == 0
    ok(workspace.destroy(env=env))
    assert list(downtimes(server)) == ["web01!other"]
