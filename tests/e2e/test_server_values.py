"""Values as the server holds them: shapes the server keeps as sent settle
(three applies in a row, each followed by a plan with no changes), and shapes
it would change or split are refused at validation, before any request."""

import pytest

from conftest import REQUIRED_PROVIDERS, provider_block

HOST = """
resource "korvia2_host" "web" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
  %s
}
"""

SERVICE = HOST % "" + """
resource "korvia2_service" "http" {
  name          = %s
  hostname      = korvia2_host.web.hostname
  check_command = "http"
  %s
}
"""

COMMANDS = "".join("""
resource "korvia2_%s" "c" {
  name    = "%s"
  command = "/bin/true"
  %s
}
""" % (kind, kind, "templates = []\n  %s" if kind == "checkcommand" else "%s")
    for kind in ("checkcommand", "notificationcommand", "eventcommand"))

NOTIFICATION = SERVICE % ('"http"', "") + """
resource "korvia2_notification" "page" {
  hostname    = korvia2_host.web.hostname
  servicename = korvia2_service.http.name
  name        = %s
  command     = "page"
  users       = ["ops"]
  %s
}
"""

OWNED = HOST % "" + """
resource "korvia2_host" "router" {
  hostname      = "router01"
  address       = "192.0.2.1"
  check_command = "hostalive"
}

resource "korvia2_dependency" "uplink" {
  name             = %s
  child_host_name  = korvia2_host.web.hostname
  parent_host_name = korvia2_host.router.hostname
}

resource "korvia2_scheduleddowntime" "backup" {
  name      = %s
  host_name = korvia2_host.web.hostname
  author    = "ops"
  comment   = "backup"
  ranges    = { sunday = "02:00-04:00" }
}
"""

DISPLAY_NAMES = SERVICE % ('"http"', 'display_name = ""') + "".join("""
resource "korvia2_%s" "g" {
  name         = "%s1"
  display_name = ""
}
""" % (kind, kind) for kind in ("hostgroup", "servicegroup", "usergroup", "timeperiod", "user"))

SETTLED = {
    "whole timeouts on every command": COMMANDS % ((("timeout = 30",) * 3)),
    "numbers the server holds exactly": HOST % """check_interval     = 0.1
  retry_interval     = 9007199254740992
  max_check_attempts = 2147483647
  typed_vars         = { big = 9007199254740992, huge = 1.2345678901234568e+29, r = [0.1, -2.5] }""",
    "empty display names on every kind that has one":
        DISPLAY_NAMES.replace("  \n}", '  display_name = ""\n}', 1),
    "times in seconds": NOTIFICATION % ('"pager"', "times = { begin = 300, end = 3600 }"),
}


def ok(run):
    assert run.code == 0, repr(run)
    return run


@pytest.mark.parametrize("name", sorted(SETTLED))
def test_three_applies_in_a_row_plan_no_changes(workspace, server, name):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + SETTLED[name])
    workspace.init()
    for _ in range(3):
        ok(workspace.apply())
        plan = workspace.plan("-detailed-exitcode")
        assert plan.code == 0 and "No changes." in plan.out, repr(plan)


REFUSED = {
    "a fraction of a second": (
        COMMANDS % ("timeout = 2.5", "", ""),
        '"timeout" must be a whole number of seconds between -2^31 and 2^31-1 (2147483647), as '
        "the server keeps it: it drops a fraction (2.5 becomes 2); got 2.5."),
    "check attempts beyond 32 bits": (
        HOST % "max_check_attempts = 9007199254740993",
        '"max_check_attempts" must be a whole number between 1 and 2^31-1 (2147483647), as the '
        "server keeps it; got 9007199254740993."),
    "a number the server answers with another": (
        HOST % "check_interval = 9007199254740993",
        '"check_interval" is 9007199254740993, which the server cannot hold exactly: it keeps '
        "numbers as 64-bit floating-point values and would answer 9007199254740992."),
    "a typed variable beyond 2^53": (
        HOST % "typed_vars = { ports = [22, 9007199254740993] }",
        '"typed_vars" holds 9007199254740993 at ports[1], which the server cannot hold exactly'),
    "a huge typed variable": (
        HOST % "typed_vars = { n = 123456789012345678901234567890 }",
        "would answer 1.2345678901234568e+29"),
    "times as a duration text": (
        NOTIFICATION % ('"pager"', 'times = { begin = "5m" }'),
        '"begin" in "times" must be a number of seconds, which is all the server takes there: '
        'write begin = 300 for "5m".'),
    "a service name holding !": (
        SERVICE % ('"disk!var"', ""),
        'invalid service name "disk!var": "!" separates the parts of an ID, so no part may hold '
        "one"),
    "a notification's own name holding !": (
        NOTIFICATION % ('"a!b"', ""),
        'invalid notification name "a!b": "!" separates the parts of an ID'),
    "a dependency's name holding !": (
        OWNED % ('"up!link"', '"backup"'), 'invalid dependency name "up!link"'),
    "a scheduled downtime's name holding !": (
        OWNED % ('"uplink"', '"back!up"'), 'invalid scheduled downtime name "back!up"'),
}


@pytest.mark.parametrize("name", sorted(REFUSED))
def test_what_the_server_would_change_or_split_is_refused_before_any_request(
        workspace, server, name):
    config, message = REFUSED[name]
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + config)
    workspace.init()
    server.clear_requests()
    run = workspace.apply()
    assert run.code != 0, repr(run)
    assert "Error: Invalid value for" in run.text, repr(run)
    assert message in " ".join(run.text.split()), repr(run)
    assert [r for r in server.requests() if r["method"] != "GET"] == []
    assert workspace.state() == {}
