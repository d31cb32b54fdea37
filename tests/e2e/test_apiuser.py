"""API users under Terraform 1.11: a write-only password reaches the server
and nothing else (state, plan and apply output, the trace log), a new one is
sent when its version changes, in place; a stored, sensitive password changes
in place too; and the rules for a way to log in stop a bad configuration at
validation."""

import base64
import hashlib
import os

import pytest

from conftest import REQUIRED_PROVIDERS, settings_env
from test_examples import load

FIRST = "Wq3-apiuser-first-8812"
SECOND = "Wq3-apiuser-second-9923"
EXAMPLE = "resources/korvia2_apiuser/write-only"
EXAMPLE_FILE = "resources_korvia2_apiuser_write-only_main.tf"


def ok(run):
    assert run.code == 0, repr(run)
    return run


def forms(secret):
    """The secret and the digests a state could hold of it."""
    raw = secret.encode()
    out = [secret, base64.b64encode(raw).decode()]
    for name in ("md5", "sha1", "sha256", "sha512"):
        digest = hashlib.new(name, raw)
        out += [digest.hexdigest(), base64.b64encode(digest.digest()).decode()]
    return out


def leaks(workspace, secret, *texts):
    """Where the secret or a digest of it shows: the texts, then every file
    of the working directory but the provider binaries."""
    found = []
    for i, text in enumerate(texts):
        found += ["text %d" % i for form in forms(secret) if form in text]
    for top, dirs, files in os.walk(workspace.path):
        dirs[:] = [d for d in dirs if d != "providers"]
        for name in files:
            data = open(os.path.join(top, name), "rb").read().decode("latin-1")
            found += [os.path.relpath(os.path.join(top, name), workspace.path)
                      for form in forms(secret) if form in data]
    return found


def run_env(server, workspace, password, log):
    return dict(settings_env(server), TF_VAR_deploy_password=password, TF_LOG="TRACE",
                TF_LOG_PATH=os.path.join(workspace.path, log))


def read_log(workspace, log):
    return open(os.path.join(workspace.path, log), encoding="utf-8", errors="replace").read()


def test_a_write_only_password_reaches_the_server_alone_and_its_version_sends_a_new_one(
        workspace, server):
    load(workspace, EXAMPLE)
    env = run_env(server, workspace, FIRST, "first.log")
    apply = ok(workspace.apply(env=env))
    assert server.get("apiusers", "deploy")["password"] == FIRST
    state = workspace.state()["korvia2_apiuser.deploy"]
    assert state["password_wo"] is None and state["password_wo_version"] == "1"
    log = read_log(workspace, "first.log")
    assert "ApplyResourceChange" in log and "terraform-provider-korvia2" in log
    assert leaks(workspace, FIRST, apply.text) == []

    # A new password alone plans nothing: Terraform never compares it.
    env = run_env(server, workspace, SECOND, "second.log")
    plan = workspace.plan("-detailed-exitcode", env=env)
    assert plan.code == 0 and "No changes." in plan.out, repr(plan)

    # With a new version it is sent in place, with one request.
    path = os.path.join(workspace.path, EXAMPLE_FILE)
    text = open(path).read()
    workspace.write(text.replace('password_wo_version = "1"', 'password_wo_version = "2"'),
                    name=EXAMPLE_FILE)
    plan = ok(workspace.plan(env=env))
    assert "update in-place" in plan.out and "must be replaced" not in plan.out, repr(plan)
    server.clear_requests()
    apply = ok(workspace.apply(env=env))
    assert "1 changed, 0 destroyed" in apply.out, repr(apply)
    changes = [r for r in server.requests() if r["method"] in ("PUT", "POST", "DELETE")]
    assert [(r["method"], r["path"]) for r in changes] == [
        ("POST", "/v1/objects/apiusers/deploy")], changes
    assert server.get("apiusers", "deploy")["password"] == SECOND
    assert leaks(workspace, SECOND, plan.text, apply.text) == []
    assert leaks(workspace, FIRST) == []

    ok(workspace.destroy(env=env))
    assert server.get("apiusers", "deploy") is None


STORED = """
variable "password" {
  type      = string
  sensitive = true
}

resource "korvia2_apiuser" "ci" {
  name     = "ci"
  password = var.password
}
"""


def test_a_stored_password_changes_in_place_and_is_never_shown(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + 'provider "korvia2" {}\n' + STORED)
    workspace.init()
    env = dict(settings_env(server), TF_VAR_password=FIRST)
    ok(workspace.apply(env=env))
    assert server.get("apiusers", "ci")["password"] == FIRST
    # Sensitive, it is stored for Terraform to compare.
    assert workspace.state()["korvia2_apiuser.ci"]["password"] == FIRST

    env["TF_VAR_password"] = SECOND
    apply = ok(workspace.apply(env=env))
    assert "update in-place" in apply.out and "must be replaced" not in apply.out, repr(apply)
    assert "1 changed, 0 destroyed" in apply.out, repr(apply)
    assert FIRST not in apply.text and SECOND not in apply.text
    assert server.get("apiusers", "ci")["password"] == SECOND
    plan = workspace.plan("-detailed-exitcode", env=env)
    assert plan.code == 0 and "No changes." in plan.out, repr(plan)


def squeeze(text):
    return " ".join(text.split())


@pytest.mark.parametrize(
    "body, attribute, message",
    [
        ('password    = "a"\n  password_wo = "a"', "password_wo",
         'Set either "password" or "password_wo", not both'),
        ('password            = "a"\n  password_wo_version = "1"', "password_wo_version",
         '"password_wo_version" tells when to send "password_wo" again, so it needs '
         '"password_wo" set.'),
        ('permissions = ["objects/query/Host"]', "password",
         'An API user needs a way to log in: set "password", "password_wo" or "client_cn"'),
    ],
    ids=["both-passwords", "version-alone", "no-login"],
)
def test_a_configuration_without_one_way_to_log_in_is_refused(workspace, server, body,
                                                              attribute, message):
    workspace.write(REQUIRED_PROVIDERS + 'provider "korvia2" {}\n'
                    'resource "korvia2_apiuser" "x" {\n  name = "x"\n  %s\n}\n' % body)
    workspace.init()
    run = workspace.plan(env=settings_env(server))
    assert run.code != 0
    assert 'Error: Invalid value for "%s"' % attribute in run.err, repr(run)
    assert squeeze(message) in squeeze(run.err), repr(run)
    assert server.objects().get("apiusers", {}) == {}
