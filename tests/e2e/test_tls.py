"""Verified TLS against a fake server whose certificate the test's own cluster
CA signed for a node name, and login by a client certificate that CA signed."""

import json
import os
import re
import shutil
import types

import pytest

import fakeserver
import pki
from conftest import REQUIRED_PROVIDERS, ROOT

NODE = "master1.korvia2.test"
PEER = "master2.korvia2.test"
CA_PATH = "/var/lib/korvia2/certs/ca.crt"
PEM_SETTINGS = ("ca_certificate", "client_certificate", "client_key")

USER = """
resource "korvia2_user" "u" {
  name  = "ops"
  email = "ops@example.com"
}
"""


@pytest.fixture(scope="module")
def certs(tmp_path_factory):
    """The cluster's CA and what it signed, another CA, and certificates of it."""
    root = str(tmp_path_factory.mktemp("pki"))
    ca = pki.authority(root, "Korvia2 Test Cluster CA")
    other = pki.authority(os.path.join(root, "other"), "Another CA")
    client = pki.certificate(root, "zz-client", ca, client=True)
    return types.SimpleNamespace(
        ca=ca,
        other=other,
        client=client,
        terraform=pki.certificate(root, "terraform", ca, client=True),
        nobody=pki.certificate(root, "zz-nobody", ca, client=True),
        forged=pki.certificate(os.path.join(root, "other"), "zz-client", other, client=True),
        encrypted_key=pki.encrypted_key(client, "Pass-4471"),
    )


@pytest.fixture(scope="module")
def node(certs):
    with fakeserver.start(ca_cert=certs.ca.cert, ca_key=certs.ca.key, tls_name=[NODE],
                          handshake_ca=[certs.other.cert]) as srv:
        yield srv


@pytest.fixture
def srv(node):
    node.reset()
    for cn in ("zz-client", "terraform"):
        node.plant("apiusers", cn + "-user", {"client_cn": cn, "permissions": ["*"]})
    return node


class Expr(str):
    """An HCL expression, written as it is."""


def block(**settings):
    lines = []
    for key, value in settings.items():
        if value is None:
            continue
        if isinstance(value, Expr):
            text = value
        elif isinstance(value, bool):
            text = "true" if value else "false"
        else:
            text = json.dumps(value)
        lines.append("  %s = %s" % (key, text))
    return REQUIRED_PROVIDERS + 'provider "korvia2" {\n%s\n}\n' % "\n".join(lines)


def copy(workspace, path, name):
    shutil.copy(path, os.path.join(workspace.path, name))
    return Expr('file("${path.module}/%s")' % name)


def text_of(run):
    """The output with the boxes' edges gone and blanks squeezed, so that
    wrapped lines read as one."""
    return " ".join(" ".join(re.sub(r"^[│╷╵] ?", "", line) for line in run.text.splitlines()).split())


def errors(run):
    return re.findall(r"^Error: (.*)$", run.text, re.M)


def ok(run):
    assert run.code == 0, repr(run)
    return run


def test_the_tls_example_logs_in_by_certificate_and_plans_clean_with_verification_on(
        workspace, srv, certs):
    example = os.path.join(ROOT, "examples", "provider-tls")
    shutil.copy(os.path.join(example, "provider.tf"), workspace.path)
    workspace.write(USER, name="user.tf")
    copy(workspace, certs.ca.cert, "ca.crt")
    copy(workspace, certs.terraform.cert, "terraform.crt")
    env = {
        "TF_VAR_korvia2_api_url": srv.base_url,
        "TF_VAR_korvia2_tls_server_name": NODE,
        "TF_VAR_korvia2_client_key_file": certs.terraform.key,
    }
    workspace.init()
    ok(workspace.apply(env=env))
    assert srv.objects()["users"].keys() == {"ops"}
    ok(workspace.plan("-detailed-exitcode", env=env))
    log = srv.requests()
    # Each request logged in by the certificate alone, and later connections
    # resumed the TLS session of an earlier one.
    assert log and all(r["client_cn"] == "terraform" for r in log)
    assert not any(name.lower() == "authorization" for r in log for name, _ in r["headers"])
    assert any(r["tls_resumed"] for r in log)
    hosts = {dict((k.lower(), v) for k, v in r["headers"])["host"] for r in log}
    assert hosts == {"%s:%d" % (NODE, srv.port)}


def test_a_name_mismatch_names_the_certificates_names_then_tls_server_name_mends_it(
        workspace, srv, certs):
    workspace.write(block(api_url=srv.base_url, api_user=srv.user, api_password=srv.password,
                          ca_certificate=copy(workspace, certs.ca.cert, "ca.crt")) + USER)
    workspace.init()
    run = workspace.plan()
    assert errors(run) == [
        "Get \"%s\": SSL: no alternative certificate subject name matches target host name "
        "'127.0.0.1'" % srv.base_url], repr(run)
    assert ('The server\'s certificate carries "%s", not "127.0.0.1", the host in api_url. Write a '
            'name that it carries in api_url, or set tls_server_name = "%s"' % (NODE, NODE)
            in text_of(run)), repr(run)
    assert srv.requests() == []

    # The name, and the authority as a file's path, from the environment.
    workspace.write(block(api_url=srv.base_url, api_user=srv.user, api_password=srv.password) + USER)
    env = {"KORVIA2_TLS_SERVER_NAME": NODE, "KORVIA2_CA_CERTIFICATE": certs.ca.cert}
    ok(workspace.apply(env=env))
    ok(workspace.plan("-detailed-exitcode", env=env))
    assert srv.requests() and all(r["client_cn"] is None for r in srv.requests())


@pytest.mark.parametrize(
    "authority, says",
    [
        ("other", "is not signed by the certificate authority in ca_certificate. Set "
                  "ca_certificate to the cluster's CA certificate, which every master keeps at "
                  + CA_PATH),
        (None, "is not signed by a certificate authority in the system's store. A Korvia2 "
               "cluster signs its masters' certificates with a certificate authority of its "
               "own: set ca_certificate to the cluster's CA certificate, which every master "
               "keeps at " + CA_PATH),
    ],
    ids=["another-ca", "system-store"],
)
def test_an_unknown_authority_says_where_the_clusters_ca_is(workspace, srv, certs, authority,
                                                            says):
    ca = copy(workspace, certs.other.cert, "ca.crt") if authority else None
    workspace.write(block(api_url=srv.base_url, api_user=srv.user, api_password=srv.password,
                          tls_server_name=NODE, ca_certificate=ca) + USER)
    workspace.init()
    run = workspace.plan()
    # The server sends the cluster's CA after its own certificate, as the
    # real one does.
    assert len(errors(run)) == 1 and re.fullmatch(
        re.escape('Get "%s": SSL certificate problem: ' % srv.base_url)
        + "(self-signed certificate in certificate chain|unable to get local issuer certificate)",
        errors(run)[0]), repr(run)
    text = text_of(run)
    assert ('The server\'s certificate (for "%s", issued by "Korvia2 Test Cluster CA") %s'
            % (NODE, says)) in text, repr(run)
    assert srv.requests() == []


@pytest.mark.parametrize("who", ["nobody", "forged"])
def test_a_certificate_that_logs_in_as_no_one_is_told_apart(workspace, srv, certs, who):
    pair = getattr(certs, who)
    workspace.write(block(api_url=srv.base_url, api_user="", api_password="", tls_server_name=NODE,
                          ca_certificate=copy(workspace, certs.ca.cert, "ca.crt"),
                          client_certificate=copy(workspace, pair.cert, "client.crt"),
                          client_key=copy(workspace, pair.key, "client.key")) + USER)
    workspace.init()
    run = workspace.apply()
    assert run.code != 0
    cn = "zz-nobody" if who == "nobody" else "zz-client"
    text = text_of(run)
    assert "Warning: The Korvia2 server did not accept the client certificate" in text, repr(run)
    assert ('no API user logs in with the client certificate "%s" (SHA-256 ' % cn) in text
    assert 'client_cn = "%s"' % cn in text
    assert errors(run) == ["Unauthorized. Please check your user credentials."], repr(run)
    assert srv.objects()["users"] == {}
    # The cluster's CA signed the one, not the other.
    signed = {"nobody": "zz-nobody", "forged": None}[who]
    assert srv.requests() and all(r["client_cn"] == signed for r in srv.requests())


def test_an_encrypted_key_is_refused_before_anything_is_sent(workspace, srv, certs):
    workspace.write(block(api_url=srv.base_url, api_user="", api_password="", tls_server_name=NODE,
                          ca_certificate=copy(workspace, certs.ca.cert, "ca.crt"),
                          client_certificate=copy(workspace, certs.client.cert, "client.crt"),
                          client_key=copy(workspace, certs.encrypted_key, "client.key")) + USER)
    workspace.init()
    run = workspace.plan()
    assert errors(run) == [
        "client_key is not usable: the private key is encrypted: it needs a passphrase, and "
        "the provider takes none"], repr(run)
    assert "openssl pkey -in encrypted.key -out terraform.key" in text_of(run)
    key_lines = [line for line in open(certs.encrypted_key).read().splitlines() if "-----" not in line]
    assert not any(line in run.text for line in key_lines)
    assert srv.requests() == []


@pytest.mark.parametrize(
    "settings, env, error, detail",
    [
        # The user and the password are required of the client; a certificate
        # in the block logs in alone beside api_user = "" and api_password = "".
        ({}, {}, ["Missing required argument"] * 2,
         'The argument "api_user" is required, but no definition was found.'),
        ({"client_certificate": "client.crt", "client_key": "client.key"}, {},
         ["Missing required argument"] * 2,
         'The argument "api_password" is required, but no definition was found.'),
        ({"api_user": "root"}, {}, ["Missing required argument"],
         'The argument "api_password" is required, but no definition was found.'),
        # A certificate in the environment makes them optional, and needs its key.
        ({}, {"KORVIA2_CLIENT_CERTIFICATE": "client.crt"}, ["client_key is not set"],
         "A client certificate logs in only together with its private key: set both "
         "client_certificate and client_key (or KORVIA2_CLIENT_CERTIFICATE and "
         "KORVIA2_CLIENT_KEY), or neither."),
        ({"api_user": "root", "api_password": "secret", "insecure_skip_tls_verify": True,
          "ca_certificate": "ca.crt"}, {},
         ["insecure_skip_tls_verify contradicts ca_certificate"],
         "insecure_skip_tls_verify = true turns off the verification of the server's "
         "certificate that ca_certificate is given for."),
    ],
    ids=["no-login", "certificate-without-empty-user", "no-password", "certificate-without-key",
         "insecure-with-ca"],
)
def test_settings_that_cannot_work_are_refused_at_validation(workspace, certs, settings, env,
                                                             error, detail):
    # The PEM settings and variables name one of these files.
    files = {"ca.crt": certs.ca.cert, "client.crt": certs.client.cert,
             "client.key": certs.client.key}
    settings = {key: copy(workspace, files[value], value) if key in PEM_SETTINGS else value
                for key, value in settings.items()}
    env = {key: files[value] for key, value in env.items()}
    workspace.write(block(api_url="https://127.0.0.1:9/v1", **settings) + USER)
    workspace.init()
    run = workspace.run("validate", "-no-color", env=env)
    assert errors(run) == error, repr(run)
    assert detail in text_of(run), repr(run)


@pytest.fixture
def pair(certs):
    with fakeserver.start(pair=True, ca_cert=certs.ca.cert, ca_key=certs.ca.key,
                          tls_name=[NODE], peer_tls_name=[PEER]) as first:
        yield first, first.peer


@pytest.mark.slow(9)
def test_a_pair_of_masters_with_their_own_names_fails_over_verified(workspace, pair, certs):
    first, second = pair
    settings = dict(api_url=first.base_url, api_user=first.user, api_password=first.password,
                    api_failover_urls=[second.base_url], tls_server_name=NODE,
                    ca_certificate=copy(workspace, certs.ca.cert, "ca.crt"))
    workspace.write(block(**settings) + USER)
    workspace.init()
    ok(workspace.apply())
    assert first.objects()["users"].keys() == {"ops"}
    first.die()

    # Master 2's certificate carries its own name, which the URL does not.
    run = workspace.plan()
    assert run.code != 0
    text = text_of(run)
    assert "no Korvia2 master answered" in text
    assert ('The server\'s certificate carries "%s", not "127.0.0.1", the host in the failover '
            'URL "%s".' % (PEER, second.base_url)) in text, repr(run)
    assert 'tls_server_names = { "%s" = "%s" }' % (second.base_url, PEER) in text

    settings["tls_server_names"] = {second.base_url: PEER}
    workspace.write(block(**settings) + USER)
    run = ok(workspace.plan("-detailed-exitcode"))
    assert "master %s is not reachable: using %s" % (first.base_url, second.base_url) in text_of(run)
    assert second.requests()


def test_the_client_key_stays_out_of_a_trace_log_which_names_the_certificate(workspace, srv,
                                                                             certs):
    log_path = os.path.join(workspace.path, "trace.log")
    workspace.write(block(api_url=srv.base_url, tls_server_name=NODE) + USER)
    env = {
        "TF_LOG": "TRACE",
        "TF_LOG_PATH": log_path,
        "KORVIA2_CA_CERTIFICATE": certs.ca.cert,
        "KORVIA2_CLIENT_CERTIFICATE": certs.client.cert,
        "KORVIA2_CLIENT_KEY": certs.client.key_pem(),
    }
    workspace.init()
    runs = [ok(workspace.apply(env=env)), ok(workspace.destroy(env=env))]
    # With the certificate in the environment, api_user and api_password are
    # left out: the certificate logged in alone.
    requests = srv.requests()
    assert requests and all(r["client_cn"] == "zz-client" for r in requests)
    assert not any(name.lower() == "authorization" for r in requests for name, _ in r["headers"])
    log = open(log_path, encoding="utf-8", errors="replace").read()
    fingerprint = re.search(r"client certificate: cn=zz-client sha256=([0-9A-F:]{95}) ", log)
    assert fingerprint, "no line names the client certificate"
    key_lines = [line for line in certs.client.key_pem().splitlines() if "-----" not in line]
    assert key_lines
    for where, text in [("the log", log)] + [("run %d" % i, r.text) for i, r in enumerate(runs)]:
        assert not any(line in text for line in key_lines), where
    for name in os.listdir(workspace.path):
        if name.startswith("terraform.tfstate"):
            state = open(os.path.join(workspace.path, name)).read()
            assert not any(line in state for line in key_lines), name
