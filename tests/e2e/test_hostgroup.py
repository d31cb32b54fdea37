"""korvia2_hostgroup against the fake server: what the server makes of an empty display name."""

import pytest

from conftest import REQUIRED_PROVIDERS, provider_block

GROUP = """
resource "korvia2_hostgroup" "g" {
  name         = "linux"
  display_name = ""
}
"""


@pytest.mark.parametrize("in_place", [False, True], ids=["replace", "update-in-place"])
def test_an_empty_display_name_plans_no_change_after_apply(workspace, server, in_place):
    settings = {"update_in_place": True} if in_place else {}
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, **settings) + GROUP)
    workspace.init()
    workspace.apply(check=True)
    # The server shows the group under its name, as a real one does.
    assert server.get("hostgroups", "linux")["display_name"] == "linux"

    server.clear_requests()
    plan = workspace.plan("-detailed-exitcode")
    assert plan.code == 0, plan
    assert [r["method"] for r in server.requests()] == ["GET", "GET"]  # probe, refresh
    assert workspace.state()["korvia2_hostgroup.g"]["display_name"] == ""
