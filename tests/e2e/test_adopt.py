"""Adopting every host of a server at once through the listing data source,
in the two ways the adoption guide shows."""

import os

from conftest import settings_env
from test_examples import load

HOSTS = {
    "web01": {"address": "192.0.2.10", "check_command": "hostalive", "templates": ["generic-host"]},
    "web-02.example.com": {"address": "192.0.2.11", "check_command": "hostalive", "groups": ["linux"]},
    "3par": {"address": "192.0.2.12", "check_command": "ping", "vars": {"rack": "7"}},
}


def ok(run):
    assert run.code == 0, repr(run)
    return run


def plant_hosts(server):
    server.plant("hostgroups", "linux", {"display_name": "Linux"})
    for name, attrs in HOSTS.items():
        server.plant("hosts", name, attrs)
    server.clear_requests()


def adopted(workspace):
    return {v["id"]: v for a, v in workspace.state().items() if a.startswith("korvia2_host.")}


def test_import_for_each_fed_from_the_listing_adopts_every_host(workspace, server):
    plant_hosts(server)
    load(workspace, "guides/adopt-all-hosts")
    env = settings_env(server)
    run = ok(workspace.apply(env=env))
    assert "Resources: 3 imported, 0 added, 0 changed, 0 destroyed." in run.out
    state = adopted(workspace)
    assert set(state) == set(HOSTS)
    assert state["web-02.example.com"]["groups"] == ["linux"]
    assert state["web01"]["templates"] == ["generic-host"]
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)
    assert {r["method"] for r in server.requests()} == {"GET"}


def test_generated_import_blocks_then_generated_configuration(workspace, server):
    plant_hosts(server)
    load(workspace, "guides/import-blocks-for-all-hosts")
    env = settings_env(server)
    ok(workspace.apply(env=env))
    blocks = ok(workspace.run("output", "-raw", "import_blocks", env=env)).out
    assert blocks.count("import {") == len(HOSTS)
    workspace.write(blocks, name="imports.tf")
    run = ok(workspace.plan("-generate-config-out=hosts.tf", env=env))
    assert "Plan: 3 to import, 0 to add, 0 to change, 0 to destroy." in run.out
    generated = open(os.path.join(workspace.path, "hosts.tf")).read()
    for address in ("korvia2_host.web01", "korvia2_host.web-02_example_com", "korvia2_host.host_3par"):
        assert 'resource "korvia2_host" "%s"' % address.split(".")[1] in generated, generated
    run = ok(workspace.apply(env=env))
    assert "Resources: 3 imported, 0 added, 0 changed, 0 destroyed." in run.out
    assert set(adopted(workspace)) == set(HOSTS)
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)
    assert {r["method"] for r in server.requests()} == {"GET"}


def test_terraform_generates_no_configuration_for_a_for_each_import(workspace, server):
    # Why the guide generates import blocks first: a for_each import block
    # needs its resource block written already.
    plant_hosts(server)
    load(workspace, "guides/import-blocks-for-all-hosts")
    workspace.write(
        'import {\n  for_each = toset(data.korvia2_hosts.all.names)\n'
        "  to       = korvia2_host.all[each.value]\n  id       = each.value\n}\n",
        name="imports.tf",
    )
    run = workspace.plan("-generate-config-out=hosts.tf", env=settings_env(server))
    assert run.code != 0
    assert "The target resource does not use for_each." in run.text, repr(run)
