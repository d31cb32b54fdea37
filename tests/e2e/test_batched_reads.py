"""Reads of many objects at once share listings: a plan and a refresh of
hundreds of hosts and services make a few requests, and plan exactly what
the same run with every read sent alone (KORVIA2_TEST_SINGLE_READS) plans."""

import json

from conftest import REQUIRED_PROVIDERS, settings_env

N = 300

CONFIG = REQUIRED_PROVIDERS + """
resource "korvia2_host" "h" {
  count         = %(n)d
  hostname      = "batch-${count.index}"
  address       = "192.0.2.${count.index %% 250 + 1}"
  check_command = "hostalive"
  vars = {
    role = "batch"
  }
}

resource "korvia2_service" "s" {
  count         = %(n)d
  name          = "ping ${count.index %% 3}"
  hostname      = korvia2_host.h[count.index].hostname
  check_command = "ping4"
}
""" % {"n": N}

SINGLE = {"KORVIA2_TEST_SINGLE_READS": "true"}


def object_reads(server):
    """The reads of hosts and services: each alone, or shared in a listing of
    names or of the whole collection (not the look-ups of what a host holds)."""
    out = []
    for r in server.requests():
        path, _, query = r["path"].partition("?")
        if not path.startswith(("/v1/objects/hosts", "/v1/objects/services")):
            continue
        if path.count("/") == 4 or query in ("", "attrs=__name") or "__name%20in%20" in query:
            out.append(r["method"] + " " + r["path"])
    return out


def plan_both_ways(workspace, server, *args, env=None):
    """The plan batched and with single reads: for each its run, the planned
    changes and the state it read (from the saved plan), and its reads."""
    out = []
    for extra in ({}, SINGLE):
        server.clear_requests()
        run = workspace.plan("-out=plan.bin", *args, env=dict(env or {}, **extra))
        requests = object_reads(server)
        shown = None
        if run.code == 0:
            doc = json.loads(workspace.run("show", "-json", "plan.bin", env=env, check=True).out)
            shown = {"changes": doc.get("resource_changes"), "read": doc.get("prior_state")}
        out.append((run, shown, requests))
    return out


def told(run):
    """What a plan says, its lines sorted: the objects are read, and their
    warnings come, in no fixed order."""
    return sorted(line for line in run.text.splitlines() if ": Refreshing state..." not in line)


def test_plan_and_refresh_of_hundreds_of_objects_share_listings_and_plan_as_single_reads(
        workspace, server):
    env = settings_env(server)
    # Objects of the configuration's names that exist already: the plan warns of them.
    server.plant("hosts", "batch-7", {"address": "192.0.2.8", "check_command": "hostalive"})
    server.plant("services", "batch-200!ping 2", {"check_command": "ping4", "host_name": "batch-200"})
    workspace.write(CONFIG)
    workspace.init()

    (batched, shown, requests), (single, shown_single, single_requests) = \
        plan_both_ways(workspace, server, env=env)
    assert batched.code == 0 and single.code == 0, repr(batched)
    assert shown == shown_single
    assert told(batched) == told(single)
    assert "Host batch-7 already exists on the server" in batched.out
    assert "Service batch-200!ping 2 already exists on the server" in batched.out
    assert len(single_requests) == 2 * N
    assert len(requests) <= len(single_requests) / 20, requests

    server.remove("hosts", "batch-7")
    server.remove("services", "batch-200!ping 2")
    assert workspace.apply(env=env).code == 0
    # Changed outside: a host's address, a service's variables.
    server.patch("hosts", "batch-123", {"address": "198.51.100.1"})
    server.patch("services", "batch-42!ping 0", {"vars": {"x": "y"}})
    for args in ((), ("-refresh-only",)):
        (batched, shown, requests), (single, shown_single, single_requests) = \
            plan_both_ways(workspace, server, *args, env=env)
        assert batched.code == 0 and single.code == 0, repr(batched)
        assert shown == shown_single, args
        assert told(batched) == told(single), args
        assert "198.51.100.1" in batched.out
        assert len(single_requests) == 2 * N
        assert len(requests) <= len(single_requests) / 20, "\n".join(r[:90] for r in requests)


def test_a_host_deleted_outside_between_plans_is_found_missing_as_by_single_reads(
        workspace, server):
    env = settings_env(server)
    workspace.write(CONFIG)
    workspace.init()
    assert workspace.apply(env=env).code == 0
    assert workspace.plan("-detailed-exitcode", env=env).code == 0
    server.remove("hosts", "batch-150")

    (batched, _, requests), (single, _, _) = plan_both_ways(workspace, server, env=env)
    assert batched.code == 1 and single.code == 1, repr(batched)
    assert told(batched) == told(single)
    flat = " ".join(batched.text.split())
    assert ('Failed to Read Host batch-150 : the server has no host named exactly "batch-150"'
            in flat), repr(batched)
    assert len(requests) < N

    # With forget_deleted_objects it is dropped and planned again, the same both ways.
    forget = dict(env, KORVIA2_FORGET_DELETED_OBJECTS="true")
    (batched, shown, _), (single, shown_single, _) = plan_both_ways(workspace, server, env=forget)
    assert batched.code == 0 and single.code == 0, repr(batched)
    assert shown == shown_single
    assert told(batched) == told(single)
    assert "Host batch-150 was deleted outside Terraform" in batched.out
