"""`replace_triggered_by` on the parent's id, as the examples write it: the
children follow a replaced host, never an updated one."""

import os

import pytest

from conftest import settings_env
from test_examples import EXAMPLES, load, on_server, in_state

EXAMPLE = "resources/korvia2_notification"
FILE = "resources_korvia2_notification_resource.tf"
CHILDREN = {("services", "web01!ping"), ("notifications", "web01!ping!web01-ping"),
            ("notifications", "web01!web01"), ("notifications", "web01!ping!mail"),
            ("notifications", "web01!ping!pager")}


def example_text():
    return open(os.path.join(EXAMPLES, EXAMPLE, "resource.tf")).read()


def changes(server):
    return [(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"]


def in_sync(workspace, server, env, planted=frozenset()):
    assert on_server(server) == in_state(workspace) | planted
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)


@pytest.mark.parametrize("in_place", [True, False], ids=["update_in_place", "replace"])
def test_an_address_change_takes_the_children_only_when_the_host_is_replaced(
        workspace, server, in_place):
    env = dict(settings_env(server), KORVIA2_UPDATE_IN_PLACE="true" if in_place else "false")
    load(workspace, EXAMPLE)
    workspace.apply(env=env, check=True)
    assert "replace_triggered_by = [korvia2_host.web01.id]" in example_text()
    # A setting made outside Terraform, which a re-created service loses.
    service = server.get("services", "web01!ping")
    server.plant("services", "web01!ping", dict(service, check_interval=60))
    server.clear_requests()

    workspace.write(example_text().replace('"192.0.2.10"', '"192.0.2.20"'), name=FILE)
    run = workspace.apply(env=env, check=True)
    assert server.get("hosts", "web01")["address"] == "192.0.2.20"
    if in_place:
        assert "0 added, 1 changed, 0 destroyed" in run.out, run
        assert changes(server) == [("POST", "/v1/objects/hosts/web01")]
        assert server.get("services", "web01!ping")["check_interval"] == 60
    else:
        assert "6 added, 0 changed, 6 destroyed" in run.out, run
        assert ("DELETE", "/v1/objects/hosts/web01?cascade=1") in changes(server)
        assert server.get("services", "web01!ping")["check_interval"] != 60
    assert CHILDREN <= on_server(server)
    in_sync(workspace, server, env)


def test_a_group_change_under_update_in_place_still_replaces_the_children(workspace, server):
    env = dict(settings_env(server), KORVIA2_UPDATE_IN_PLACE="true")
    server.plant("hostgroups", "linux", {})
    load(workspace, EXAMPLE)
    workspace.apply(env=env, check=True)
    server.clear_requests()

    workspace.write(example_text().replace(
        'check_command = "hostalive"', 'check_command = "hostalive"\n  groups        = ["linux"]'),
        name=FILE)
    run = workspace.apply(env=env, check=True)
    assert "6 added, 0 changed, 6 destroyed" in run.out, run
    assert server.get("hosts", "web01")["groups"] == ["linux"]
    assert CHILDREN <= on_server(server)
    puts = [p for m, p in changes(server) if m == "PUT"]
    assert sorted(puts) == sorted([
        "/v1/objects/hosts/web01", "/v1/objects/services/web01!ping",
        "/v1/objects/notifications/web01!ping!web01-ping", "/v1/objects/notifications/web01!web01",
        "/v1/objects/notifications/web01!ping!mail", "/v1/objects/notifications/web01!ping!pager",
    ])
    in_sync(workspace, server, env, planted={("hostgroups", "linux")})
