"""Writes that took effect on the server while their reply was lost: a read
tells what happened, the state records it, and the next plan is clean."""

import re
import time

import pytest

from conftest import REQUIRED_PROVIDERS, provider_block

CAROL = """
resource "korvia2_user" "carol" {
  name  = "carol"
  email = "%s"
}
"""

# Faults that serve the request, then drop its reply.
LOST = {
    "reset": {"action": "reset", "apply": True},
    "empty reply": {"action": "close", "apply": True},
}


def config(server, email=None):
    block = provider_block(server, update_in_place=True)
    return REQUIRED_PROVIDERS + block + (CAROL % email if email else "")


def warnings(run):
    return re.findall(r"^Warning: (.*)$", run.text, re.M)


def flat(run):
    """The run's output with line breaks and runs of blanks made single blanks."""
    return " ".join(run.text.split())


def state_matches_server(workspace, server):
    state = {v["name"]: v["email"] for v in workspace.state().values()}
    users = {name: attrs["email"] for name, attrs in server.objects()["users"].items()}
    assert state == users
    plan = workspace.plan("-detailed-exitcode")
    assert plan.code == 0, repr(plan)


@pytest.mark.parametrize("mode", list(LOST))
def test_a_create_an_update_and_a_delete_whose_reply_was_lost_are_recorded_as_done(
    workspace, server, mode
):
    workspace.write(config(server, "carol@example.com"))
    workspace.init()
    steps = [
        # method, warning, what the read found, configuration
        ("PUT", 'create of user "carol"', "found the user, so it is recorded as created",
         config(server, "carol@example.com")),
        ("POST", "update of User carol", "found the change made, so it is recorded as made",
         config(server, "carol@example.org")),
        ("DELETE", 'delete of user "carol"',
         'found no user "carol" any more, so it is recorded as deleted', config(server)),
    ]
    for method, what, found, text in steps:
        server.add_fault(method=method, path_prefix="/v1/objects/users/carol", count=1, **LOST[mode])
        workspace.write(text)
        run = workspace.apply()
        assert run.code == 0, repr(run)
        assert warnings(run) == ["The reply to the %s was lost" % what], repr(run)
        assert "A read on the server " + found in flat(run), repr(run)
        state_matches_server(workspace, server)
    assert server.objects()["users"] == {}


@pytest.mark.slow(60)
def test_a_create_whose_reply_never_came_within_the_time_limit_is_found_by_a_read(
    workspace, server
):
    # The one case that waits for the 60-second limit.
    server.add_fault(method="PUT", action="hang", apply=True)
    workspace.write(config(server, "carol@example.com"))
    workspace.init()
    start = time.monotonic()
    run = workspace.apply()
    assert 60 <= time.monotonic() - start < 90
    assert run.code == 0, repr(run)
    assert warnings(run) == ['The reply to the create of user "carol" was lost'], repr(run)
    assert "Operation timed out" in run.text
    state_matches_server(workspace, server)
    assert list(server.objects()["users"]) == ["carol"]


@pytest.mark.parametrize("applied", [False, True], ids=["not applied", "applied"])
def test_a_create_of_unknown_outcome_is_settled_by_the_next_plan(workspace, server, applied):
    # The create's reply is lost and so is the read that should tell (the
    # two look-ups before the create are reset too).
    server.add_fault(method="PUT", path_prefix="/v1/objects/users/carol", count=1,
                     action="reset", apply=applied)
    server.add_fault(method="GET", path_prefix="/v1/objects/users/carol", count=3,
                     action="reset")
    workspace.write(config(server, "carol@example.com"))
    workspace.init()
    run = workspace.apply()
    assert run.code == 1, repr(run)
    assert "The outcome is unknown" in flat(run), repr(run)

    plan = workspace.plan("-detailed-exitcode")
    assert plan.code == 2, repr(plan)
    assert "Error" not in plan.text, repr(plan)
    if applied:
        # Found: Terraform replaces the tainted object (deletes it, then
        # creates it again), as the plan's check says.
        assert "is tainted, so must be replaced" in plan.text, repr(plan)
        assert warnings(plan) == ["User carol already exists on the server"], repr(plan)
    else:
        assert warnings(plan) == [
            "An object whose create or delete had an unknown outcome does not exist"
        ], repr(plan)
        assert "so it is no longer tracked; the next plan creates it" in flat(plan), repr(plan)
        assert "will be created" in plan.text, repr(plan)

    run = workspace.apply()
    assert run.code == 0, repr(run)
    assert list(server.objects()["users"]) == ["carol"]
    state_matches_server(workspace, server)


def test_a_delete_of_unknown_outcome_that_happened_is_dropped_by_the_next_plan(workspace, server):
    workspace.write(config(server, "carol@example.com"))
    workspace.init()
    assert workspace.apply().code == 0
    # The delete takes effect, its reply is lost, and so are the reads that
    # should tell.
    server.add_fault(method="DELETE", path_prefix="/v1/objects/users/carol", count=1,
                     action="reset", apply=True)
    server.add_fault(method="GET", path_prefix="/v1/objects/users/carol", count=5, action="reset")
    run = workspace.destroy("-refresh=false")
    assert run.code == 1, repr(run)
    assert "The outcome is unknown" in flat(run), repr(run)
    assert "users" not in server.objects() or not server.objects()["users"]
    server.clear_faults()

    workspace.write(config(server))
    plan = workspace.plan("-detailed-exitcode")
    assert plan.code == 0, repr(plan)
    assert warnings(plan) == [
        "An object whose create or delete had an unknown outcome does not exist"
    ], repr(plan)
    assert workspace.apply().code == 0
    assert workspace.state() == {}


# One object of each kind whose lost replies the trial met: a host without
# vars, a check command without arguments, a service and a notification;
# each value in %(...)s is what an update changes.
CHECKABLES = """
resource "korvia2_host" "web" {
  hostname      = "web01"
  address       = "%(hosts)s"
  check_command = "hostalive"
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.web.hostname
  check_command = "%(services)s"
}

resource "korvia2_notification" "mail" {
  hostname = korvia2_host.web.hostname
  command  = "%(notifications)s"
  users    = ["ops"]
}

resource "korvia2_checkcommand" "check" {
  name      = "check-x"
  command   = "%(checkcommands)s"
  templates = ["plugin-check-command"]
}
"""

FIRST = {"hosts": "192.0.2.1", "services": "ping4", "notifications": "mail-host",
         "checkcommands": "/bin/true"}
SECOND = {"hosts": "192.0.2.2", "services": "ping6", "notifications": "sms-host",
          "checkcommands": "/bin/false"}
# The attribute each value goes to on the server, and the object's word.
ON_SERVER = {"hosts": ("address", 'host "web01"', "Host web01"),
             "services": ("check_command", 'service "web01!ping"', "Service web01!ping"),
             "notifications": ("command", 'notification "web01!web01"',
                               "Notification web01!"),
             "checkcommands": ("command", 'check command "check-x"', "Checkcommand check-x")}


@pytest.mark.parametrize("kind", list(ON_SERVER))
def test_lost_replies_of_objects_with_optional_maps_left_out_are_recorded_as_planned(
    workspace, server, kind
):
    block = provider_block(server, update_in_place=True)
    key, created, updated = ON_SERVER[kind]
    workspace.write(REQUIRED_PROVIDERS + block + CHECKABLES % FIRST)
    workspace.init()
    for method, values, found in [
        ("PUT", FIRST, "found the %s, so it is recorded as created" % created.split(" \"")[0]),
        ("POST", SECOND, "found the change made, so it is recorded as made"),
    ]:
        server.add_fault(method=method, path_prefix="/v1/objects/%s/" % kind, count=1,
                         action="reset", apply=True)
        workspace.write(REQUIRED_PROVIDERS + block + CHECKABLES % values)
        run = workspace.apply()
        assert run.code == 0, repr(run)
        what = ("create of " + created) if method == "PUT" else ("update of " + updated)
        assert warnings(run) == ["The reply to the %s was lost" % what], repr(run)
        assert found in flat(run), repr(run)
        on_server = next(iter(server.objects()[kind].values()))[key]
        assert on_server in (values[kind], [values[kind]])
        plan = workspace.plan("-detailed-exitcode")
        assert plan.code == 0, repr(plan)


APIUSER = """
resource "korvia2_apiuser" "deploy" {
  name = "deploy"
  %s
}
"""

PASSWORDS = {
    "password": ('password = "%s"', "password", "password"),
    "password_wo": ('password_wo = "%s"\n  password_wo_version = "%s"', "password_wo_version",
                    "password_wo_version"),
}


@pytest.mark.parametrize("applied", [False, True], ids=["not applied", "applied"])
@pytest.mark.parametrize("form", list(PASSWORDS))
def test_a_password_change_whose_reply_was_lost_is_sent_again_by_the_next_apply(
    workspace, server, form, applied
):
    text, kept, _ = PASSWORDS[form]

    def write(password, version):
        attrs = text % ((password, version) if form == "password_wo" else (password,))
        workspace.write(REQUIRED_PROVIDERS + provider_block(server) + APIUSER % attrs)

    write("first-Wq3", "1")
    workspace.init()
    assert workspace.apply().code == 0
    before = workspace.state()["korvia2_apiuser.deploy"][kept]

    write("second-Wq3", "2")
    server.add_fault(method="POST", path_prefix="/v1/objects/apiusers/", count=1,
                     action="reset", apply=applied)
    run = workspace.apply()
    assert run.code == 1, repr(run)
    assert "recorded as made" not in flat(run), repr(run)
    assert ("the server never returns `%s`, so no read tells whether the change was made" % kept
            in flat(run)), repr(run)
    assert server.get("apiusers", "deploy")["password"] == (
        "second-Wq3" if applied else "first-Wq3")
    # The state keeps what it held, so the next apply sends the password again.
    assert workspace.state()["korvia2_apiuser.deploy"][kept] == before
    assert workspace.plan("-detailed-exitcode").code == 2
    assert workspace.apply().code == 0
    assert server.get("apiusers", "deploy")["password"] == "second-Wq3"
    assert workspace.plan("-detailed-exitcode").code == 0
