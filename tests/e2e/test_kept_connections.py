"""reuse_connections: Terraform's parallel requests share kept-alive
connections; without it (or with the block saying false) each request opens
its own."""

import re

import pytest

from conftest import REQUIRED_PROVIDERS, provider_block

HOSTS = """
resource "korvia2_host" "h" {
  count         = 30
  hostname      = "kept-${count.index}"
  address       = "192.0.2.${count.index + 1}"
  check_command = "hostalive"
}
"""


def api_requests(server):
    """The object requests (not the probe), and the connections they came on."""
    requests = [r for r in server.requests() if r["path"].startswith("/v1/objects/")]
    return requests, {r["client_port"] for r in requests}


def test_parallel_requests_share_kept_connections_and_the_block_can_turn_it_off(
    workspace, server
):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + HOSTS)
    workspace.init()
    reuse = {"KORVIA2_REUSE_CONNECTIONS": "true"}
    run = workspace.apply(env=reuse)
    assert run.code == 0, repr(run)
    assert "Resources: 30 added" in run.text
    requests, connections = api_requests(server)
    assert len(requests) >= 60  # a create and its read-back each, at least
    # Ten at most in each of the two provider processes (plan, then apply).
    assert len(connections) <= 20
    assert len(connections) * 3 < len(requests)

    # The block's false wins over the variable: one connection per request
    # (the refreshes each sent alone, so that they run in parallel).
    server.clear_requests()
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, reuse_connections=False) + HOSTS)
    run = workspace.plan("-detailed-exitcode", env=dict(reuse, KORVIA2_TEST_SINGLE_READS="true"))
    assert run.code == 0, repr(run)
    requests, connections = api_requests(server)
    assert len(requests) >= 30
    assert len(connections) == len(requests)


# Host b is written after host a and a pause in which the provider sends
# nothing, so that the connection host a's request left open waits that
# long; the pause runs again when its trigger changes, and before host a is
# destroyed (after host b).
PAUSED = """
resource "korvia2_host" "a" {
  hostname      = "kept-a"
  address       = "%(address)s"
  check_command = "hostalive"
}

resource "terraform_data" "pause" {
  depends_on       = [korvia2_host.a]
  triggers_replace = ["%(trigger)s"]
  provisioner "local-exec" {
    command = "sleep %(pause)s"
  }
  provisioner "local-exec" {
    when    = destroy
    command = "sleep %(pause)s"
  }
}

resource "korvia2_host" "b" {
  depends_on    = [terraform_data.pause]
  hostname      = "kept-b"
  address       = "%(address)s"
  check_command = "hostalive"
}
"""


@pytest.mark.slow(25)
@pytest.mark.parametrize(
    "server_keeps, pause, sent_again",
    [(1, 2, True), (5.5, 6, False)],
    ids=["server gives up first", "provider closes first"],
)
def test_writes_after_an_idle_pause_are_made_once_and_recorded(
    workspace, server, server_keeps, pause, sent_again
):
    server.set_keep_alive_timeout(server_keeps)
    block = provider_block(server, reuse_connections=True, update_in_place=True)

    def write(trigger, address):
        workspace.write(REQUIRED_PROVIDERS + block + PAUSED % {
            "trigger": trigger, "pause": pause, "address": address})

    write("1", "192.0.2.2")
    workspace.init()
    # A create looks its name up first: that read goes again on a new
    # connection by itself, and the create follows on it.
    steps = [
        ("create", None, lambda: write("1", "192.0.2.2"), workspace.apply),
        ("update", "update of Host kept-b", lambda: write("2", "192.0.2.3"), workspace.apply),
        ("delete", 'delete of host "kept-a"', lambda: None, workspace.destroy),
    ]
    for what, lost, change, run_step in steps:
        change()
        server.clear_requests()
        run = run_step()
        assert run.code == 0, repr(run)
        text = " ".join(run.text.split())
        warnings = re.findall(r"^Warning: (.*)$", run.text, re.M)
        if sent_again and lost:
            assert warnings == ["The reply to the %s was lost" % lost], repr(run)
            assert "went out on a kept connection that closed without a reply" in text
            assert "so the %s was sent again on a new connection, and it succeeded." % what in text
        else:
            assert warnings == [], repr(run)
        writes = [(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"]
        # Each write reached the server once.
        assert len(writes) == len(set(writes)), writes
    assert server.objects()["hosts"] == {}
    assert workspace.state() == {}
