"""The configurations under examples/, applied as a user applies them.

Resource examples hold resources only (the docs embed them verbatim); the
test adds the required_providers block and an empty provider block, whose
settings come from the KORVIA2_* variables as in a user's shell.
"""

import os
import re
import subprocess

import pytest

from conftest import CLIENT, REQUIRED_PROVIDERS, ROOT, kinds, settings_env

EXAMPLES = os.path.join(ROOT, "examples")
DOCS = os.path.join(ROOT, "docs")

# Where each resource type's objects live on the server: the configuration
# kinds (not the runtime downtime).
KIND = {t: k["collection"] for t, k in kinds().items() if k["resource"] and not k["runtime"]}
# The kind's word in the provider's messages ("Host", "Checkcommand"...).
KIND_OF_WORD = {kinds()[t]["title"]: collection for t, collection in KIND.items()}


def load(workspace, *directories, text_filter=None):
    """Copies the .tf files of example directories into the workspace; adds
    the provider requirement when none of them declares it."""
    texts = []
    for directory in directories:
        src = os.path.join(EXAMPLES, directory)
        for name in sorted(os.listdir(src)):
            if not name.endswith(".tf"):
                continue
            text = open(os.path.join(src, name)).read()
            if text_filter:
                text = text_filter(text)
            workspace.write(text, name="%s_%s" % (directory.replace("/", "_"), name))
            texts.append(text)
    if not any("required_providers" in t for t in texts):
        workspace.write(REQUIRED_PROVIDERS + 'provider "korvia2" {}\n', name="providers.tf")
    workspace.init()


def ok(run):
    assert run.code == 0, repr(run)
    return run


def on_server(server):
    return {(kind, name) for kind, objs in server.objects().items() for name in objs}


def in_state(workspace):
    """The provider's objects that the state holds (not Terraform's own terraform_data)."""
    return {(KIND[a.split(".")[0]], v["id"]) for a, v in workspace.state().items()
            if a.split(".")[0] in KIND}


def squeeze(text):
    return " ".join(text.split())


def vanished_message(resource_type):
    """The refresh error that the type's page shows for an object that has vanished."""
    page = open(os.path.join(DOCS, "resources", resource_type[len("korvia2_"):] + ".md")).read()
    found = re.findall(r"^Error: (Failed to Read (\w+) .*)$", page, re.M)
    assert len(found) == 1, "%s page should show one refresh error line" % resource_type
    message, kind_word = found[0]
    name = re.search(r'named exactly "([^"]*)"', message)
    assert name, message
    return message, KIND_OF_WORD[kind_word], name.group(1)


RESOURCE_EXAMPLES = sorted(KIND)


@pytest.mark.parametrize("example", ["quickstart"] + ["resources/" + t for t in RESOURCE_EXAMPLES])
def test_example_applies_refreshes_cleanly_and_destroys(workspace, server, example):
    load(workspace, example)
    env = settings_env(server)
    ok(workspace.apply(env=env))
    state = in_state(workspace)
    assert state, "the example created nothing"
    # Every resource stored is on the server under its ID, and nothing else is.
    assert state == on_server(server)
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)

    if example.startswith("resources/"):
        # The page's message for a vanished object is the one users get; the
        # object stays in the state, and putting it back on the server heals it.
        message, kind, name = vanished_message(example.split("/")[1])
        attrs = server.get(kind, name)
        assert attrs is not None, (kind, name)
        server.remove(kind, name)
        run = workspace.plan(env=env)
        assert run.code != 0
        assert squeeze("Error: " + message) in squeeze(run.text), repr(run)
        assert in_state(workspace) == state
        server.plant(kind, name, attrs)
        ok(workspace.plan("-detailed-exitcode", env=env))

    ok(workspace.destroy(env=env))
    assert on_server(server) == set()
    assert workspace.state() == {}


def test_provider_example_configures_the_provider_from_its_variables(workspace, server):
    load(workspace, "provider", "resources/korvia2_user")
    env = {
        "TF_VAR_korvia2_api_url": server.base_url,
        "TF_VAR_korvia2_api_user": server.user,
        "TF_VAR_korvia2_api_password": server.password,
        "TF_VAR_korvia2_insecure_skip_tls_verify": "true",
    }
    run = ok(workspace.apply(env=env))
    assert server.password not in run.out
    assert on_server(server) == {("users", "oncall")}
    ok(workspace.destroy(env=env))
    assert on_server(server) == set()


def without_lifecycle(text):
    return re.sub(r"^ *lifecycle \{\n.*?^ *\}\n", "", text, flags=re.M | re.S)


@pytest.mark.parametrize(
    "example, replaced, failure, forgotten",
    [
        # A replaced host takes its services and notifications along on the
        # server; replace_triggered_by recreates them in the same apply.
        ("resources/korvia2_notification", "korvia2_host.web01", None, None),
        ("resources/korvia2_host", "korvia2_hostgroup.linux", None, None),
        # With for_each, each instance follows its own host.
        ("quickstart", 'korvia2_host.web["web01"]', None, None),
        # Without it the state points at objects the server no longer has,
        # until they are removed from the state...
        (
            "resources/korvia2_notification",
            "korvia2_host.web01",
            "Error: Failed to Read Service web01!ping : the server has no service named exactly",
            ["korvia2_service.ping", "korvia2_notification.ping", "korvia2_notification.web01",
             "korvia2_notification.ping_mail", "korvia2_notification.ping_pager"],
        ),
        # ...or the server refuses to delete a group that hosts still list.
        (
            "resources/korvia2_host",
            "korvia2_hostgroup.linux",
            "Error: Failed to Delete Hostgroup linux-servers : 500 Internal Server Error",
            None,
        ),
    ],
    ids=["host-with-lifecycle", "hostgroup-with-lifecycle", "quickstart-host", "host-without", "hostgroup-without"],
)
def test_replacing_a_parent_object(workspace, server, example, replaced, failure, forgotten):
    load(workspace, example, text_filter=without_lifecycle if failure else None)
    env = settings_env(server)
    ok(workspace.apply(env=env))
    before = on_server(server)
    run = workspace.apply("-replace=" + replaced, env=env)
    if failure:
        # It shows at the replacement itself or at the next refresh.
        if run.code == 0:
            run = workspace.plan(env=env)
        assert run.code != 0
        assert squeeze(failure) in squeeze(run.text), repr(run)
        if not forgotten:
            return
        ok(workspace.run("state", "rm", *forgotten))
        run = workspace.apply(env=env)
    ok(run)
    assert on_server(server) == before == in_state(workspace)
    ok(workspace.plan("-detailed-exitcode", env=env))


def test_services_keyed_by_host_and_name_are_replaced_with_their_host_alone(workspace, server):
    load(workspace, "guides/services-by-host-and-name")
    env = settings_env(server)
    ok(workspace.apply(env=env))
    before = on_server(server)
    assert {name for kind, name in before if kind == "services"} == {
        "web01!http", "web01!ping", "web02!ping"}
    server.clear_requests()
    ok(workspace.apply('-replace=korvia2_host.web["web01"]', env=env))
    writes = [(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"]
    assert sorted(writes) == sorted([
        ("DELETE", "/v1/objects/services/web01!http?cascade=1"),
        ("DELETE", "/v1/objects/services/web01!ping?cascade=1"),
        ("DELETE", "/v1/objects/hosts/web01?cascade=1"),
        ("PUT", "/v1/objects/hosts/web01"),
        ("PUT", "/v1/objects/services/web01!http"),
        ("PUT", "/v1/objects/services/web01!ping"),
    ])
    assert on_server(server) == before == in_state(workspace)
    ok(workspace.plan("-detailed-exitcode", env=env))


def test_examples_are_formatted():
    proc = subprocess.run(
        [CLIENT, "fmt", "-check", "-recursive", "-diff", EXAMPLES],
        capture_output=True,
        text=True,
        env=dict(os.environ, CHECKPOINT_DISABLE="1"),
        timeout=60,
    )
    assert proc.returncode == 0, proc.stdout + proc.stderr
