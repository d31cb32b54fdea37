"""Notifications with their own names: several of one service beside the
nameless one, applied, planned and imported; and the refusal, at validation,
of one that notifies nobody."""

from conftest import REQUIRED_PROVIDERS, settings_env

PROVIDER = REQUIRED_PROVIDERS + 'provider "korvia2" {}\n'

# What the server holds beforehand: the commands, a user and a user group.
PLANTED = [
    ("checkcommands", "hostalive", {"command": ["/usr/lib/plugins/check_ping"]}),
    ("checkcommands", "ping4", {"command": ["/usr/lib/plugins/check_ping", "-4"]}),
    ("notificationcommands", "mail-service-notification", {"command": ["/usr/bin/mail"]}),
    ("notificationcommands", "sms-service-notification", {"command": ["/usr/bin/sms"]}),
    ("users", "ops", {"email": "ops@example.com"}),
    ("usergroups", "oncall", {}),
]

CONFIG = """
resource "korvia2_host" "web01" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.web01.hostname
  check_command = "ping4"
}

resource "korvia2_notification" "ping" {
  hostname    = korvia2_host.web01.hostname
  servicename = korvia2_service.ping.name
  command     = "mail-service-notification"
  users       = ["ops"]
}

resource "korvia2_notification" "mail" {
  hostname    = korvia2_host.web01.hostname
  servicename = korvia2_service.ping.name
  name        = "mail"
  command     = "mail-service-notification"
  users       = ["ops"]
  types       = ["Problem", "Recovery"]
}

resource "korvia2_notification" "pager" {
  hostname    = korvia2_host.web01.hostname
  servicename = korvia2_service.ping.name
  name        = "pager"
  command     = "sms-service-notification"
  user_groups = ["oncall"]
  states      = ["Critical"]
  times       = { begin = 300, end = 3600 }
}
"""

NOTIFICATIONS = {
    "korvia2_notification.ping": "web01!ping!web01-ping",
    "korvia2_notification.mail": "web01!ping!mail",
    "korvia2_notification.pager": "web01!ping!pager",
}


def ok(run):
    assert run.code == 0, repr(run)
    return run


def no_changes(workspace, env):
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)


def writes(server):
    return [(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"]


def test_named_notifications_of_one_service_apply_plan_and_import(workspace, server, tmp_path):
    # As the real server: names of missing objects, and notifications
    # without users, are refused.
    server.set_validate_references(True)
    for kind, name, attrs in PLANTED:
        server.plant(kind, name, attrs)
    env = settings_env(server)
    workspace.write(PROVIDER + CONFIG)
    workspace.init()
    ok(workspace.apply(env=env))
    notifications = server.objects()["notifications"]
    assert sorted(notifications) == sorted(NOTIFICATIONS.values())
    pager = notifications["web01!ping!pager"]
    assert pager["user_groups"] == ["oncall"] and pager["users"] == []
    assert pager["times"] == {"begin": 300, "end": 3600}
    assert notifications["web01!ping!mail"]["types"] == ["Problem", "Recovery"]
    state = workspace.state()
    assert {a: state[a]["id"] for a in NOTIFICATIONS} == NOTIFICATIONS
    assert state["korvia2_notification.ping"]["name"] is None
    no_changes(workspace, env)

    # A fresh state: import each by its ID; the configuration plans no change.
    fresh = tmp_path / "fresh"
    fresh.mkdir()
    other = type(workspace)(str(fresh), workspace.cli_config, workspace.env)
    other.write(PROVIDER + CONFIG)
    other.init()
    server.clear_requests()
    ids = dict(NOTIFICATIONS, **{"korvia2_host.web01": "web01", "korvia2_service.ping": "web01!ping"})
    for address, id_ in ids.items():
        ok(other.run("import", "-input=false", "-no-color", address, id_, env=env))
    imported = other.state()
    assert imported["korvia2_notification.mail"]["name"] == "mail"
    assert imported["korvia2_notification.pager"]["name"] == "pager"
    assert imported["korvia2_notification.ping"]["name"] is None
    no_changes(other, env)
    assert writes(server) == []


def test_a_notification_of_nobody_fails_at_validation_and_sends_nothing(workspace, server):
    env = settings_env(server)
    workspace.write(
        PROVIDER
        + """
resource "korvia2_notification" "nobody" {
  hostname    = "web01"
  servicename = "ping"
  name        = "mail"
  command     = "mail-service-notification"
  users       = []
}
"""
    )
    workspace.init()
    server.clear_requests()
    for command in (["validate", "-no-color"], ["plan", "-input=false", "-no-color"]):
        run = workspace.run(*command, env=env)
        assert run.code != 0, repr(run)
        text = " ".join(run.text.split())
        assert 'Error: Invalid value for "users"' in text, repr(run)
        assert "A notification needs `users` or `user_groups` with at least one name" in text
    assert server.requests() == []
    assert server.objects()["notifications"] == {}
