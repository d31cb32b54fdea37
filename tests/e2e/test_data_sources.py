"""The data sources read objects that Terraform does not manage, and the
listings give names; none of them changes anything on the server."""

import json

import pytest

from conftest import REQUIRED_PROVIDERS, settings_env
from inventory import plant, snapshot
from test_checkable_attrs import FILL_INS, NEW_HOST_ATTRS
from test_examples import load

PROVIDER = REQUIRED_PROVIDERS + 'provider "korvia2" {}\n'

# Each example under examples/data-sources/ and the output it gives for the
# planted objects.
EXAMPLES = {
    "korvia2_host": ("web01_address", "192.0.2.10"),
    "korvia2_hostgroup": ("linux_display_name", "Linux servers"),
    "korvia2_service": ("ping_check_command", "my-ping"),
    "korvia2_checkcommand": ("ping_command_line", "/usr/lib/plugins/check_ping -H $address$"),
    "korvia2_notification": ("ping_notified_users", ["ops"]),
    "korvia2_user": ("ops_email", "ops@example.com"),
    "korvia2_hosts": ("web_hosts", ["web01"]),
    "korvia2_hostgroups": ("hostgroups", ["linux-servers"]),
    "korvia2_services": ("web01_services", ["web01!ping"]),
    "korvia2_checkcommands": ("checkcommands", ["my-ping"]),
    "korvia2_notifications": ("web01_notifications", ["web01!ping!web01-ping", "web01!web01"]),
    "korvia2_users": ("users", ["ops"]),
    "korvia2_apiuser": ("ui_permissions", ["objects/query/Host"]),
    "korvia2_apiusers": ("apiusers", ["ui"]),
}


def ok(run):
    assert run.code == 0, repr(run)
    return run


def squeeze(text):
    return " ".join(text.split())


def outputs(workspace, env):
    run = ok(workspace.run("output", "-json", env=env))
    return {k: v["value"] for k, v in json.loads(run.out).items()}


@pytest.mark.parametrize("name", sorted(EXAMPLES))
def test_example_reads_an_unmanaged_object_and_changes_nothing(workspace, server, name):
    plant(server)
    before = snapshot(server)
    server.clear_requests()
    load(workspace, "data-sources/" + name)
    env = settings_env(server)
    ok(workspace.apply(env=env))
    output, value = EXAMPLES[name]
    assert outputs(workspace, env) == {output: value}
    assert {r["method"] for r in server.requests()} == {"GET"}
    assert snapshot(server) == before
    # A listing asks for the names alone; an object's data source for all of it.
    reads = [r["path"] for r in server.requests() if r["path"].startswith("/v1/objects/")]
    assert reads, server.requests()
    listing = name.endswith("s")
    for path in reads:
        base, _, query = path.partition("?")
        assert (base.count("/") == 3) == listing, path
        if listing:
            assert query.split("&")[0] == "attrs=__name", path
        else:
            assert query == "", path


def test_a_data_source_holds_every_attribute_of_the_object(workspace, server):
    plant(server)
    # As the server reports a host that sets two attributes beyond the first set.
    server.patch("hosts", "web01",
                 dict(FILL_INS, check_interval=0.5, flapping_ignore_states=["Down"]))
    workspace.write(PROVIDER + 'data "korvia2_host" "web01" {\n  hostname = "web01"\n}\n')
    workspace.init()
    ok(workspace.apply(env=settings_env(server)))
    # Those attributes as the server holds them, its own fill-ins included.
    held = server.get("hosts", "web01")
    assert (held["check_interval"], held["display_name"]) == (0.5, "web01")
    assert workspace.state()["data.korvia2_host.web01"] == dict(
        {attr: held.get(attr) for attr in NEW_HOST_ATTRS},
        id="web01",
        hostname="web01",
        address="192.0.2.10",
        check_command="hostalive",
        groups=["linux-servers"],
        templates=["generic-host"],
        vars={"os": "linux"},
        typed_vars=None,
    )


UNKNOWN = [
    ('data "korvia2_host" "x" {\n  hostname = "web99"\n}\n',
     'Error: Cannot read korvia2_host "web99": the server has no host named exactly "web99"'),
    ('data "korvia2_hostgroup" "x" {\n  name = "Linux-Servers"\n}\n',
     'Error: Cannot read korvia2_hostgroup "Linux-Servers": the server has no host group named '
     'exactly "Linux-Servers"'),
    ('data "korvia2_service" "x" {\n  hostname = "web01"\n  name     = "load"\n}\n',
     'Error: Cannot read korvia2_service "web01!load": the server has no service named exactly '
     '"web01!load"'),
    ('data "korvia2_checkcommand" "x" {\n  name = "nope"\n}\n',
     'Error: Cannot read korvia2_checkcommand "nope": the server has no check command named '
     'exactly "nope"'),
    ('data "korvia2_notification" "x" {\n  hostname = "db1"\n}\n',
     'Error: Cannot read korvia2_notification "db1!db1": the server has no notification named '
     'exactly "db1!db1"'),
    ('data "korvia2_user" "x" {\n  name = "root"\n}\n',
     'Error: Cannot read korvia2_user "root": the server has no user named exactly "root"'),
    ('data "korvia2_apiuser" "x" {\n  name = "root"\n}\n',
     'Error: Cannot read korvia2_apiuser "root": the server has no API user named exactly '
     '"root"'),
]


@pytest.mark.parametrize("config, message", UNKNOWN, ids=[c.split('"')[1] for c, _ in UNKNOWN])
def test_an_unknown_name_fails_with_the_type_and_the_name(workspace, server, config, message):
    plant(server)
    workspace.write(PROVIDER + config)
    workspace.init()
    run = workspace.plan(env=settings_env(server))
    assert run.code != 0
    assert squeeze(message) in squeeze(run.text), repr(run)


def test_a_listing_is_narrowed_by_its_terms_empty_when_nothing_matches_and_fails_when_the_filter_is_not_understood(
        workspace, server):
    plant(server)
    none = 'data "korvia2_hosts" "none" {\n  filter = "host.name == \\"web99\\""\n}\n'
    # Terms joined with && narrow the listing: the spaces go as %20.
    both = ('data "korvia2_hosts" "both" {\n'
            '  filter = "host.check_command == \\"hostalive\\" && \\"linux-servers\\" in host.groups"\n}\n')
    workspace.write(PROVIDER + none + both
                    + 'output "none" {\n  value = data.korvia2_hosts.none.names\n}\n'
                    + 'output "both" {\n  value = data.korvia2_hosts.both.names\n}\n')
    workspace.init()
    env = settings_env(server)
    ok(workspace.apply(env=env))
    assert outputs(workspace, env) == {"none": [], "both": ["web01"]}
    # An unknown attribute and a syntax error: the server's 404, never an empty list.
    # The filter in HCL, and as the error quotes it.
    for hcl, quoted in (('host.nmae == \\"web01\\"', r'"host.nmae == \"web01\""'),
                        ("host.name === web", '"host.name === web"')):
        workspace.write(PROVIDER + 'data "korvia2_hosts" "bad" {\n  filter = "%s"\n}\n' % hcl)
        run = workspace.plan(env=env)
        assert run.code == 1, repr(run)
        assert ("Cannot list hosts: the server could not use the filter %s of the listing of hosts"
                % quoted) in squeeze(run.out + run.err), repr(run)


def test_keys_that_name_no_object_are_refused_at_validation_each_on_its_own(workspace, server):
    workspace.write(PROVIDER +
                    'data "korvia2_service" "x" {\n  hostname = "."\n  name     = ".."\n}\n'
                    'data "korvia2_host" "y" {\n  hostname = ""\n}\n')
    workspace.init()
    server.clear_requests()
    run = workspace.run("validate", "-json", env=settings_env(server))
    assert run.code == 1, repr(run)
    found = sorted((d["summary"], d["detail"], d["snippet"]["code"].strip())
                   for d in json.loads(run.out)["diagnostics"])

    def refused(attribute, got):
        return ('Invalid value for "%s"' % attribute,
                '"%s" names an object in the request path, so it must not be empty, "." or "..";'
                ' got %s.' % (attribute, got))

    assert found == sorted([refused("hostname", '"."') + ('hostname = "."',),
                            refused("name", '".."') + ('name     = ".."',),
                            refused("hostname", '""') + ('hostname = ""',)]), repr(run)
    assert server.requests() == []
