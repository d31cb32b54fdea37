"""reuse_connections: Terraform's parallel requests share kept-alive
connections; without it (or with the block saying false) each request opens
its own."""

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

    # The block's false wins over the variable: one connection per request.
    server.clear_requests()
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, reuse_connections=False) + HOSTS)
    run = workspace.plan("-detailed-exitcode", env=reuse)
    assert run.code == 0, repr(run)
    requests, connections = api_requests(server)
    assert len(requests) >= 30
    assert len(connections) == len(requests)
