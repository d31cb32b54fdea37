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
