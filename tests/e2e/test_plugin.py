"""The provider installed from a filesystem mirror, as a user installs it."""

import json
import os

from conftest import REQUIRED_PROVIDERS, SOURCE, VERSION, provider_block


def test_init_installs_from_the_mirror_and_writes_a_lock_file(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server))
    workspace.init()
    lock = open(os.path.join(workspace.path, ".terraform.lock.hcl")).read()
    assert 'provider "%s"' % SOURCE in lock
    assert 'version     = "%s"' % VERSION in lock
    assert '"h1:' in lock


def _settings(workspace, env=None):
    run = workspace.run("providers", "schema", "-json", env=env, check=True)
    doc = json.loads(run.out)
    return doc["provider_schemas"][SOURCE]["provider"]["block"]["attributes"]


def test_schema_announces_the_settings(workspace, server):
    workspace.write(REQUIRED_PROVIDERS)
    workspace.init()
    attrs = _settings(workspace)
    assert set(attrs) == {
        "api_url", "api_user", "api_password", "insecure_skip_tls_verify", "update_in_place",
        "check_references", "api_failover_urls", "reuse_connections", "forget_deleted_objects",
        "ca_certificate", "client_certificate", "client_key", "tls_server_name", "tls_server_names",
    }
    want = {
        "api_url": ("string", "The address of the Korvia2 server.\n"),
        "api_user": ("string", "The user to authenticate to the Korvia2 Server as.\n"),
        "api_password": ("string", "The password for authenticating to the Korvia2 server.\n"),
        "insecure_skip_tls_verify": ("bool", "Disable TLS verify when connecting to Korvia2 Server\n"),
        "update_in_place": ("bool", "Update objects in place where the API allows it, instead of replacing them\n"),
        "check_references": ("bool", "Look up the objects a create or update names (check commands, groups, "
                             "templates, hosts, ...) at plan, and again before each create\n"),
        "api_failover_urls": (
            ["list", "string"],
            "Addresses of further masters of the same Korvia2 cluster, tried in order when the one "
            "in use does not answer.\n",
        ),
        "reuse_connections": (
            "bool",
            "Keep connections to the server open and share them between requests, instead of "
            "opening one per request.\n",
        ),
        "forget_deleted_objects": (
            "bool",
            "Remove an object that a refresh finds deleted on the server from the state, with a "
            "warning, instead of failing the refresh.\n",
        ),
        "ca_certificate": (
            "string",
            "PEM text of the certificate authority (or authorities) that the server's certificate "
            "must chain to, instead of the system's store: the cluster's CA, kept on every master "
            "at /var/lib/korvia2/certs/ca.crt.\n",
        ),
        "client_certificate": (
            "string",
            "PEM text of a client certificate signed by the cluster's CA, presented on every "
            "request; its CN names the API user that logs in when api_user is empty.\n",
        ),
        "client_key": ("string", "PEM text of the client certificate's private key, unencrypted.\n"),
        "tls_server_name": (
            "string",
            "The name the server's certificate must carry when it is not the host in api_url; it "
            "is also the name sent in the TLS handshake.\n",
        ),
        "tls_server_names": (
            ["map", "string"],
            "The name each master's certificate must carry when it is not its URL's host, keyed "
            "by the URL as written in api_url or api_failover_urls.\n",
        ),
    }
    for name, (kind, description) in want.items():
        assert attrs[name]["type"] == kind, name
        assert attrs[name]["description"] == description, name
    required = {"api_url", "api_user", "api_password"}
    for name in required:
        assert attrs[name].get("required") is True, name
        assert not attrs[name].get("optional"), name
    for name in set(attrs) - required:
        assert attrs[name].get("optional") is True, name
        assert not attrs[name].get("required"), name
    assert {name for name in attrs if attrs[name].get("sensitive")} == {"api_password", "client_key"}


def test_a_setting_held_by_its_variable_is_announced_optional(workspace, server):
    workspace.write(REQUIRED_PROVIDERS)
    workspace.init()
    attrs = _settings(workspace, env={"KORVIA2_API_URL": server.base_url, "KORVIA2_API_USER": ""})
    assert attrs["api_url"].get("optional") is True
    assert not attrs["api_url"].get("required")
    # An empty variable is no default.
    assert attrs["api_user"].get("required") is True
    attrs = _settings(workspace, env={"KORVIA2_API_URL": ""})
    assert attrs["api_url"].get("required") is True
    # A client certificate in the environment gives the user and the password
    # an empty default: the certificate logs in alone.
    attrs = _settings(workspace, env={"KORVIA2_CLIENT_CERTIFICATE": "client.crt"})
    for name in ("api_user", "api_password"):
        assert attrs[name].get("optional") is True, name
        assert not attrs[name].get("required"), name
    assert attrs["api_url"].get("required") is True


def test_validate_accepts_a_full_provider_block(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server))
    workspace.init()
    run = workspace.run("validate", "-no-color")
    assert run.code == 0, repr(run)
    assert "The configuration is valid" in run.out
