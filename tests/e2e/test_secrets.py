"""The API password and the plugin's TLS key never leave the provider: not in
logs, output, state, plan files, nor in any error it returns."""

import base64
import os
import re
import zipfile

import pytest

import fakeserver
from conftest import REQUIRED_PROVIDERS, unused_port

PASSWORD = "Zq7-korvia2-pw-4471"
USER = "tf-operator"
# What a request carries in its Authorization header.
BASIC = base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
PEM_KEY = "PRIVATE KEY-----"

RESOURCES = """
resource "korvia2_hostgroup" "g" {
  name         = "linux"
  display_name = "Linux"
}

resource "korvia2_host" "h" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
  groups        = [korvia2_hostgroup.g.name]
}

resource "korvia2_user" "u" {
  name  = "ops"
  email = "ops@example.com"
}
"""

# Settings come from the environment. A password written in main.tf would
# be copied by Terraform itself into the plan file (its configuration
# snapshot), and a sensitive variable's value into the plan too; neither is
# the provider's doing.
PROVIDER = 'provider "korvia2" {}\n'


@pytest.fixture(scope="module")
def secret_server():
    with fakeserver.start(user=USER, password=PASSWORD) as srv:
        yield srv


@pytest.fixture
def srv(secret_server):
    secret_server.reset()
    return secret_server


def settings(url, insecure=True):
    return {
        "KORVIA2_API_URL": url,
        "KORVIA2_API_USER": USER,
        "KORVIA2_API_PASSWORD": PASSWORD,
        "KORVIA2_INSECURE_SKIP_TLS_VERIFY": "true" if insecure else "false",
    }


def leaks(name, data):
    """The secrets found in data (text or bytes), as 'what in name'."""
    if isinstance(data, bytes):
        data = data.decode("latin-1")
    return ["%s in %s" % (what, name) for what in (PASSWORD, BASIC, PEM_KEY) if what in data]


def test_a_full_run_at_trace_level_shows_no_secret(workspace, srv):
    log_path = os.path.join(workspace.path, "trace.log")
    env = dict(settings(srv.base_url), TF_LOG="TRACE", TF_LOG_PATH=log_path)
    workspace.write(REQUIRED_PROVIDERS + PROVIDER + RESOURCES)
    runs = [
        workspace.run("init", "-input=false", "-no-color", env=env, check=True),
        workspace.apply(env=env, check=True),
        workspace.run("plan", "-input=false", "-no-color", "-out=plan.bin", env=env, check=True),
        workspace.run("show", "-no-color", "plan.bin", env=env, check=True),
        workspace.run("show", "-json", "plan.bin", env=env, check=True),
        workspace.destroy(env=env, check=True),
    ]
    # The run really authenticated, and the log really holds the plugin's traffic.
    assert srv.requests() and all(
        dict(r["headers"]).get("Authorization") == "Basic " + BASIC for r in srv.requests()
    )
    log = open(log_path, encoding="utf-8", errors="replace").read()
    assert "ApplyResourceChange" in log and "terraform-provider-korvia2" in log
    # Each exchange is one line whose fields come in a fixed order, as Terraform shows it.
    exchanges = [line for line in log.splitlines() if "HTTP request" in line]
    assert exchanges and all(
        re.search(r'HTTP request: method=[A-Z]+ path=("[^"]*"|\S+) status=\d+ attempt=1 duration_ms=[\d.]+: ', line)
        for line in exchanges
    ), exchanges

    found = []
    for i, run in enumerate(runs):
        found += leaks("output of run %d" % i, run.out + run.err)
    found += leaks("the log", log)
    with zipfile.ZipFile(os.path.join(workspace.path, "plan.bin")) as plan:
        assert "tfplan" in plan.namelist()
        for member in plan.namelist():
            found += leaks("plan member " + member, plan.read(member))
    # Everything else in the working directory: state, backups, lock file,
    # and what init wrote, except the provider binary itself.
    checked = 0
    for top, dirs, files in os.walk(workspace.path):
        dirs[:] = [d for d in dirs if d != "providers"]
        for name in files:
            path = os.path.join(top, name)
            found += leaks(os.path.relpath(path, workspace.path), open(path, "rb").read())
            checked += name.startswith("terraform.tfstate")
    assert checked >= 2  # terraform.tfstate and its backup
    assert found == []



def _with_userinfo(url, password=PASSWORD):
    return url.replace("https://", "https://%s:%s@" % (USER, password))


def case(id, url_of, fault=None, insecure=True):
    return pytest.param(url_of, insecure, fault, id=id)


ERROR_CASES = [
    case("refused", lambda s: _with_userinfo("https://127.0.0.1:%d/v1" % unused_port())),
    case("bad-escape-in-path", lambda s: _with_userinfo(s.base_url + "%zz")),
    case("bad-escape-in-userinfo", lambda s: _with_userinfo(s.base_url, PASSWORD + "%zz")),
    case("control-character", lambda s: _with_userinfo(s.base_url) + "\x01"),
    case("tls-failure", lambda s: _with_userinfo(s.base_url), insecure=False),
    case(
        "reset-create", lambda s: _with_userinfo(s.base_url), {"method": "PUT", "action": "reset"}
    ),
    case(
        "echo-in-status-line",
        lambda s: s.base_url,
        {"method": "PUT", "status": 500, "reason": "Denied for " + PASSWORD, "body": "{}"},
    ),
    case(
        "echo-in-status-and-results",
        lambda s: s.base_url,
        {
            "method": "PUT",
            "status": 401,
            "body": '{"error":401,"status":"Unauthorized: %s","results":[{"code":401,'
            '"errors":["password %s is wrong"],"status":"rejected"}]}' % (PASSWORD, PASSWORD),
        },
    ),
    case(
        "echo-in-body-that-is-not-json",
        lambda s: s.base_url,
        {
            "method": "PUT",
            "status": 500,
            "content_type": "text/plain",
            "body": '"denied for ' + PASSWORD,
        },
    ),
]


@pytest.mark.parametrize("url_of, insecure, fault", ERROR_CASES)
def test_no_error_carries_the_password(workspace, srv, url_of, insecure, fault):
    if fault:
        srv.add_fault(**fault)
    workspace.write(REQUIRED_PROVIDERS + PROVIDER + RESOURCES)
    workspace.init()
    run = workspace.apply(env=settings(url_of(srv), insecure))
    assert run.code != 0
    assert "Error: " in run.err
    assert leaks("the output", run.text) == [], run.text
    assert workspace.state() == {}


# Short passwords, and ones made of letters and words that every message holds.
SHORT_PASSWORDS = ["o", "e", "to"]


def standing_alone(secret, text):
    """Copies of secret in text not glued to a letter, digit or "_" (what masking looks for)."""
    return re.findall(r"(?<![\w\x80-\U0010ffff])%s(?![\w\x80-\U0010ffff])" % re.escape(secret), text)


@pytest.mark.parametrize("password", SHORT_PASSWORDS)
def test_a_short_password_is_masked_where_it_appears_and_nowhere_else(workspace, password):
    workspace.write(REQUIRED_PROVIDERS + PROVIDER + RESOURCES)
    workspace.init()
    with fakeserver.start(user=USER, password=password) as echo:
        port = unused_port()
        env = dict(settings(echo.base_url), KORVIA2_API_PASSWORD=password)

        # Refused, the URL carrying the password in its user part: curl's text stays whole.
        env["KORVIA2_API_URL"] = _with_userinfo("https://127.0.0.1:%d/v1" % port, password)
        run = workspace.apply(env=env)
        assert run.code != 0
        assert 'Get "https://127.0.0.1:%d/v1": Failed to connect to 127.0.0.1 port %d' % (port, port) in run.err, run
        assert "********" not in run.text and "%s:%s@" % (USER, password) not in run.text

        # The server echoes the password, and the credentials it was sent.
        basic = base64.b64encode(("%s:%s" % (USER, password)).encode()).decode()
        echo.add_fault(
            method="PUT",
            status=500,
            reason="Denied for " + password,
            body='{"results":[{"code":500,"errors":["Authorization: Basic %s, password %s"]}]}' % (basic, password),
        )
        env["KORVIA2_API_URL"] = echo.base_url
        run = workspace.apply(env=env)
    assert run.code != 0
    assert "500 Denied for ********" in run.err, run
    assert "Authorization: Basic ********, password ********" in run.err, run
    assert basic not in run.text
    assert standing_alone(password, run.err) == [], run.err
