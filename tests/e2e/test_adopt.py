"""Adopting every host of a server at once through the listing data source,
in the two ways the adoption guide shows."""

import hashlib
import json
import os

from conftest import Workspace, settings_env
from test_examples import load

HOSTS = {
    "web01": {"address": "192.0.2.10", "check_command": "hostalive", "templates": ["generic-host"]},
    "web-02.example.com": {"address": "192.0.2.11", "check_command": "hostalive", "groups": ["linux"]},
    # Nested variables come in typed_vars, which the adopting resource must copy.
    "3par": {"address": "192.0.2.12", "check_command": "ping",
             "vars": {"rack": "7", "disks": {"/": {"warn": "10%"}}, "ports": [22]}},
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


def listed(server):
    """The listings of hosts, but for refreshes of single hosts that shared one
    listing by their names."""
    return [r["path"] for r in server.requests() if (r["path"].startswith("/v1/objects/hosts?")
            or r["path"] == "/v1/objects/hosts") and "filter=host.__name%20in%20" not in r["path"]]


def test_import_for_each_over_the_written_set_adopts_every_host_and_no_listing_destroys(
        workspace, server, tmp_path):
    plant_hosts(server)
    env = settings_env(server)
    lister = Workspace(str(tmp_path / "list"), workspace.cli_config, workspace.env)
    os.mkdir(lister.path)
    load(lister, "guides/list-hosts-to-adopt")
    ok(lister.apply(env=env))
    tfvars = ok(lister.run("output", "-raw", "adopted_hosts", env=env)).out
    assert json.loads(tfvars) == {"adopted_hosts": sorted(HOSTS)}

    workspace.write(tfvars, name="adopted_hosts.auto.tfvars.json")
    load(workspace, "guides/adopt-all-hosts")
    server.clear_requests()
    run = ok(workspace.apply(env=env))
    assert "Resources: 3 imported, 0 added, 0 changed, 0 destroyed." in run.out
    state = adopted(workspace)
    assert set(state) == set(HOSTS)
    assert state["web-02.example.com"]["groups"] == ["linux"]
    assert state["web01"]["templates"] == ["generic-host"]
    assert state["3par"]["typed_vars"] == {"disks": {"/": {"warn": "10%"}}, "ports": [22]}
    assert {r["method"] for r in server.requests()} == {"GET"}
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)

    # The listing answers empty, then 404: the adopted hosts never depend on
    # it, and the listing refuses to write an empty set.
    for status, body, refusal in [
        (200, '{"results":[]}', "The server lists no host: nothing to adopt."),
        (404, '{"error":404,"status":"No objects found."}',
         "Cannot list hosts: the server answered 404 to the listing of hosts"),
    ]:
        server.clear_faults()
        server.add_fault(path="/v1/objects/hosts?attrs=__name", action="reply", status=status,
                         body=body)
        server.clear_requests()
        run = workspace.plan("-detailed-exitcode", env=env)
        assert run.code == 0 and "No changes." in run.out, repr(run)
        assert listed(server) == []
        run = lister.apply(env=env)
        assert run.code != 0 and refusal in " ".join(run.text.split()), repr(run)
    assert json.loads(ok(lister.run("output", "-raw", "adopted_hosts", env=env)).out) == json.loads(tfvars)
    assert set(adopted(workspace)) == set(HOSTS)


def hashed(name, resource):
    return "%s_%s" % (resource, hashlib.sha256(name.encode()).hexdigest()[:8])


# Names that differ only where a Terraform name cannot follow them, and one
# that ends like a hashed name, beside the plain ones.
CLASHING = {"web 01": {}, "web/01": {}, "db_0123abcd": {}}
ADDRESSES = {
    "web01": "web01",
    "web-02.example.com": hashed("web-02.example.com", "web-02_example_com"),
    "3par": hashed("3par", "host_3par"),
    "web 01": hashed("web 01", "web_01"),
    "web/01": hashed("web/01", "web_01"),
    "db_0123abcd": hashed("db_0123abcd", "db_0123abcd"),
}


def test_generated_import_blocks_then_generated_configuration(workspace, server):
    plant_hosts(server)
    for name, attrs in CLASHING.items():
        server.plant("hosts", name, dict(attrs, address="192.0.2.99", check_command="hostalive"))
    load(workspace, "guides/import-blocks-for-all-hosts")
    env = settings_env(server)
    ok(workspace.apply(env=env))
    blocks = ok(workspace.run("output", "-raw", "import_blocks", env=env)).out
    assert blocks.count("import {") == len(ADDRESSES)
    for name, resource in ADDRESSES.items():
        assert "to = korvia2_host.%s\n  id = %s\n" % (resource, json.dumps(name)) in blocks, blocks
    workspace.write(blocks, name="imports.tf")
    run = ok(workspace.plan("-generate-config-out=hosts.tf", env=env))
    assert "Plan: 6 to import, 0 to add, 0 to change, 0 to destroy." in run.out
    generated = open(os.path.join(workspace.path, "hosts.tf")).read()
    for resource in ADDRESSES.values():
        assert 'resource "korvia2_host" "%s"' % resource in generated, generated
    run = ok(workspace.apply(env=env))
    assert "Resources: 6 imported, 0 added, 0 changed, 0 destroyed." in run.out
    assert set(adopted(workspace)) == set(ADDRESSES)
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

