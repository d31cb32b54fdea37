"""A pair of masters: requests move to master 2 when master 1 stops, and the
state always equals what master 2 holds."""

import os
import re
import socket
import threading
import time
import types

import pytest

import fakeserver
from conftest import REQUIRED_PROVIDERS, provider_block, unused_port

HOSTS = """
resource "korvia2_host" "h" {
  count         = %d
  hostname      = "host-${count.index}"
  address       = "192.0.2.${count.index %% 250}"
  check_command = "hostalive"
}
"""


@pytest.fixture
def pair():
    with fakeserver.start(pair=True) as first:
        yield first, first.peer


def config(first, second, hosts):
    block = provider_block(first, api_failover_urls=[second.base_url])
    return REQUIRED_PROVIDERS + block + HOSTS % hosts


def recorded(workspace):
    return sorted(v["hostname"] for v in workspace.state().values())


def names(server):
    return sorted(server.objects()["hosts"])


def puts(server):
    return [r["path"] for r in server.requests() if r["method"] == "PUT"]


def die_after(server, creates):
    """Stops `server` once it has taken `creates` creates; returns the thread."""

    def watch():
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if len(puts(server)) >= creates:
                server.die()
                return
            time.sleep(0.05)

    thread = threading.Thread(target=watch, daemon=True)
    thread.start()
    return thread


@pytest.mark.slow(24)
def test_200_hosts_survive_master_1_stopping_mid_apply_then_plan_and_destroy_use_master_2(
    workspace, pair
):
    first, second = pair
    first.set_replication_delay(1.0)
    workspace.write(config(first, second, 200))
    workspace.init()
    watcher = die_after(first, 100)
    start = time.monotonic()
    run = workspace.apply()
    took = time.monotonic() - start
    watcher.join(5)
    print("apply of 200 hosts with master 1 stopping after 100 creates: %.1f s" % took)
    assert run.code == 0, repr(run)
    assert "Apply complete! Resources: 200 added" in run.text
    expected = sorted("host-%d" % i for i in range(200))
    assert recorded(workspace) == names(second) == expected
    # Nothing was created twice: a second create of a name would have been refused.
    assert "already exists" not in run.text
    assert len(set(puts(second))) == len(puts(second))

    # Master 1 stays down: plans and destroys go to master 2.
    log_path = os.path.join(workspace.path, "plan.log")
    plan = workspace.plan("-detailed-exitcode", env={"TF_LOG": "DEBUG", "TF_LOG_PATH": log_path})
    assert plan.code == 0, repr(plan)
    assert "master %s is not reachable: using %s" % (first.base_url, second.base_url) in plan.text
    # The debug log names the master that served each request.
    with open(log_path) as f:
        log = [line for line in f if "HTTP request" in line]
    assert log and all("master=" in line for line in log)
    served = [line for line in log if "status=200" in line]
    assert served and all("master=%s" % second.base_url in line for line in served), served[:3]
    run = workspace.destroy()
    assert run.code == 0, repr(run)
    assert "Destroy complete! Resources: 200 destroyed." in run.text
    assert names(second) == [] and workspace.state() == {}


@pytest.mark.slow(12)
@pytest.mark.parametrize(
    "delay, sent_again",
    [(0.5, False), (30.0, True)],
    ids=["replicated in time", "never replicated"],
)
def test_a_create_applied_by_master_1_as_it_dies_is_recorded_once(workspace, pair, delay, sent_again):
    first, second = pair
    first.set_replication_delay(delay)
    first.add_fault(method="PUT", path="/v1/objects/hosts/host-0", action="die")
    workspace.write(config(first, second, 1))
    workspace.init()
    run = workspace.apply()
    assert run.code == 0, repr(run)
    assert recorded(workspace) == names(second) == ["host-0"]
    assert puts(second) == (["/v1/objects/hosts/host-0"] if sent_again else [])
    text = " ".join(run.text.split())
    assert 'The reply to the create of host "host-0" was lost' in text
    assert ("so the create was sent there again, and it succeeded" in text) == sent_again
    assert workspace.plan("-detailed-exitcode").code == 0


@pytest.mark.slow(7)
def test_configure_with_every_master_down_names_each_of_them(workspace):
    urls = ["https://127.0.0.1:%d/v1" % unused_port() for _ in range(2)]
    nowhere = types.SimpleNamespace(base_url=urls[0], user="root", password="secret")
    block = provider_block(nowhere, api_failover_urls=urls[1:])
    workspace.write(REQUIRED_PROVIDERS + block + HOSTS % 1)
    workspace.init()
    run = workspace.plan()
    assert run.code != 0, repr(run)
    text = " ".join(run.text.split())
    assert "no Korvia2 master answered" in text
    for url in urls:
        assert re.search(re.escape('Get "%s": Failed to connect' % url), text), text


@pytest.mark.slow(21)
def test_a_master_that_takes_connections_and_never_answers_costs_each_start_seconds(
    workspace, server
):
    # The kernel completes each connection; nothing ever accepts or answers it.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(64)
    try:
        url = "https://127.0.0.1:%d/v1" % silent.getsockname()[1]
        block = provider_block(server, api_url=url, api_failover_urls=[server.base_url])
        workspace.write(REQUIRED_PROVIDERS + block + HOSTS % 1)
        workspace.init()
        assert workspace.apply().code == 0
        start = time.monotonic()
        run = workspace.apply()
        took = time.monotonic() - start
        print("no-op apply with a silent api_url: %.1f s" % took)
        assert run.code == 0, repr(run)
        assert "No changes." in run.text
        assert "master %s is not reachable: using %s" % (url, server.base_url) in run.text
        # Each provider start waits the probe's 5 s for the silent master, not
        # a request's 60 s.
        assert took < 40, took
        assert recorded(workspace) == names(server) == ["host-0"]
    finally:
        silent.close()


ONE_HOST = """
resource "korvia2_host" "h" {
  hostname      = "host-0"
  address       = "%s"
  check_command = "hostalive"
}
"""


def one_host(first, second, address="192.0.2.1", present=True):
    block = provider_block(first, api_failover_urls=[second.base_url], update_in_place=True)
    return REQUIRED_PROVIDERS + block + (ONE_HOST % address if present else "")


@pytest.mark.slow(10)
@pytest.mark.parametrize(
    "method, answered, title, found",
    [
        ("PUT", True, 'The master that accepted the create of host "host-0" stopped before '
         "passing it on", "after waiting for replication, so the create was sent there again, "
         "and it succeeded."),
        ("PUT", False, 'The reply to the create of host "host-0" was lost',
         "so the create was sent there again, and it succeeded."),
        ("POST", False, "The reply to the update of Host host-0 was lost",
         "so the update was sent there again, and it succeeded."),
        ("DELETE", False, 'The reply to the delete of host "host-0" was lost',
         "so the delete was sent there again, and it succeeded."),
    ],
    ids=["acknowledged create", "create", "update", "delete"],
)
def test_a_write_master_1_takes_and_dies_with_is_sent_to_master_2(
    workspace, pair, method, answered, title, found
):
    first, second = pair
    workspace.write(one_host(first, second))
    workspace.init()
    if method != "PUT":
        assert workspace.apply().code == 0
        assert names(second) == ["host-0"]
    # Master 1 serves the write, then dies before it passes the change on.
    first.add_fault(method=method, path_prefix="/v1/objects/hosts/host-0", action="die",
                    answer=answered, copy=False)
    workspace.write(one_host(first, second, address="192.0.2.2", present=method != "DELETE"))
    run = workspace.apply()
    assert run.code == 0, repr(run)
    text = " ".join(run.text.split())
    assert re.findall(r"^Warning: (.*)$", run.text, re.M)[-1] == title, repr(run)
    assert found in text, repr(run)
    if method == "DELETE":
        assert names(second) == [] and workspace.state() == {}
    else:
        assert recorded(workspace) == names(second) == ["host-0"]
        assert second.get("hosts", "host-0")["address"] == "192.0.2.2"
    assert workspace.plan("-detailed-exitcode").code == 0


@pytest.mark.slow(20)
def test_a_create_left_in_doubt_by_a_master_that_died_never_fails_a_later_refresh(
    workspace, pair
):
    first, second = pair
    first.add_fault(method="PUT", path="/v1/objects/hosts/host-0", action="die", answer=True,
                    copy=False)
    # The create sent to master 2 again gets no reply and does not arrive.
    second.add_fault(method="PUT", path="/v1/objects/hosts/host-0", count=1, action="reset")
    workspace.write(one_host(first, second))
    workspace.init()
    run = workspace.apply()
    assert run.code == 1, repr(run)
    assert "and that failed too" in " ".join(run.text.split()), repr(run)
    # Master 1 stays down: the refresh finds no such host on master 2 and
    # drops it, without an error; the plan creates it.
    plan = workspace.plan("-detailed-exitcode")
    assert plan.code == 2, repr(plan)
    assert "Error" not in plan.text, repr(plan)
    assert ("An object whose create or delete had an unknown outcome does not exist"
            in plan.text), repr(plan)
    assert workspace.apply().code == 0
    assert recorded(workspace) == names(second) == ["host-0"]
    assert workspace.plan("-detailed-exitcode").code == 0
