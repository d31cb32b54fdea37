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
