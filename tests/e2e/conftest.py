"""Fixtures for end-to-end runs of a real Terraform (or OpenTofu) client.

The client is `terraform` unless KORVIA2_TF_CLIENT names another one. The
built provider is installed into a filesystem mirror, and every run uses a
CLI configuration written by the tests, whatever the machine's own settings.
"""

import functools
import json
import os
import shutil
import socket
import subprocess
import sys
import textwrap

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "fake_server"))

import fakeserver  # noqa: E402

SOURCE = "terraform.local/korvia2/korvia2"
VERSION = open(os.path.join(ROOT, "VERSION")).read().strip()
CLIENT = os.environ.get("KORVIA2_TF_CLIENT", "terraform")
BINARY = os.environ.get(
    "KORVIA2_PROVIDER_BINARY", os.path.join(ROOT, "build", "terraform-provider-korvia2")
)

REQUIRED_PROVIDERS = textwrap.dedent(
    """\
    terraform {
      required_providers {
        korvia2 = {
          source  = "%s"
          version = "%s"
        }
      }
    }
    """
    % (SOURCE, VERSION)
)


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "slow(seconds): the test takes about that long on the sanitizer build; the slowest start first"
    )


def pytest_collection_modifyitems(items):
    """The slow tests first, the slowest first, so that parallel workers end together.

    With `--dist loadgroup` and no test in a group, pytest-xdist hands the
    tests out one by one as workers free up, in this order.
    """

    def seconds(item):
        mark = item.get_closest_marker("slow")
        return mark.args[0] if mark else 0

    items.sort(key=seconds, reverse=True)


@functools.lru_cache(maxsize=None)
def described():
    """The binary's --describe, read once: its registries and each kind's words."""
    proc = subprocess.run([BINARY, "--describe"], capture_output=True, text=True, timeout=60)
    if proc.returncode != 0:
        raise RuntimeError("%s --describe failed: %s" % (BINARY, proc.stderr.strip()))
    return json.loads(proc.stdout)


def kinds():
    """Each kind's words by its type: collection, title, noun, listing, ..."""
    return described()["kinds"]


def collections():
    """Resource type -> the server's collection, for every kind."""
    return {t: k["collection"] for t, k in kinds().items()}


def flat(run):
    """The run's output on one line, as a message wraps across lines."""
    return " ".join(run.text.split())


def warnings(run):
    """The summary of each warning the run printed."""
    return [line[len("Warning: "):] for line in run.text.splitlines() if line.startswith("Warning: ")]


def objects_on_server(server):
    """(collection, name) of every object the server holds."""
    return {(kind, name) for kind, objs in server.objects().items() for name in objs}


def objects_in_state(workspace):
    """(collection, ID) of every resource the state holds."""
    types = collections()
    return {(types[a.split(".")[0]], v["id"]) for a, v in workspace.state().items()}


def settings_env(srv):
    """The provider's settings for the fake server, as environment variables."""
    return {
        "KORVIA2_API_URL": srv.base_url,
        "KORVIA2_API_USER": srv.user,
        "KORVIA2_API_PASSWORD": srv.password,
        # The fake server's certificate is self-signed.
        "KORVIA2_INSECURE_SKIP_TLS_VERIFY": "true",
    }


# Sockets that keep the ports unused_port gave out bound, for as long as the
# test process lives.
_held_ports = []


def unused_port(hold=True):
    """A loopback port on which nothing listens.

    The port stays bound without listening, so that a connection to it is
    refused and no other process (a fake server of a test running in
    parallel) can take it. With hold=False it is only free when returned,
    for a test that starts a server on it.
    """
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    if hold:
        _held_ports.append(s)
    else:
        s.close()
    return port


def provider_block(srv, **settings):
    """A provider block for the fake server; keyword arguments override settings."""
    values = {
        "api_url": srv.base_url,
        "api_user": srv.user,
        "api_password": srv.password,
        "insecure_skip_tls_verify": True,
    }
    values.update(settings)
    lines = []
    for key, value in values.items():
        if value is None:
            continue
        if isinstance(value, bool):
            lines.append("  %s = %s" % (key, "true" if value else "false"))
        else:
            lines.append("  %s = %s" % (key, json.dumps(value)))
    return 'provider "korvia2" {\n%s\n}\n' % "\n".join(lines)


class Run:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    @property
    def text(self):
        return self.out + self.err

    def __repr__(self):
        return "exit %d\n--- stdout\n%s\n--- stderr\n%s" % (self.code, self.out, self.err)


class Workspace:
    """A directory holding one configuration, run with the test's client."""

    def __init__(self, path, cli_config, env):
        self.path = path
        self.cli_config = cli_config
        self.env = env

    def write(self, text, name="main.tf"):
        with open(os.path.join(self.path, name), "w") as f:
            f.write(text)

    def run(self, *args, env=None, check=False, timeout=600):
        full_env = dict(self.env)
        if env:
            for k, v in env.items():
                if v is None:
                    full_env.pop(k, None)
                else:
                    full_env[k] = v
        proc = subprocess.run(
            [CLIENT] + list(args),
            cwd=self.path,
            env=full_env,
            capture_output=True,
            text=True,
            timeout=timeout,
        )
        run = Run(proc)
        if check:
            assert run.code == 0, repr(run)
        return run

    def init(self, **kw):
        return self.run("init", "-input=false", "-no-color", check=True, **kw)

    def apply(self, *args, **kw):
        return self.run("apply", "-auto-approve", "-input=false", "-no-color", *args, **kw)

    def destroy(self, *args, **kw):
        return self.run("destroy", "-auto-approve", "-input=false", "-no-color", *args, **kw)

    def plan(self, *args, **kw):
        return self.run("plan", "-input=false", "-no-color", *args, **kw)

    def state(self):
        """The state's resources as {address: attributes}."""
        run = self.run("show", "-json", "-no-color", check=True)
        doc = json.loads(run.out or "{}")
        out = {}
        resources = doc.get("values", {}).get("root_module", {}).get("resources", [])
        for r in resources:
            out[r["address"]] = r["values"]
        return out


def install_local(mirror_dir, *args):
    """Runs scripts/install-local for the tested binary into `mirror_dir`."""
    return subprocess.run(
        [os.path.join(ROOT, "scripts", "install-local"), "--mirror", str(mirror_dir), "--binary", BINARY]
        + list(args),
        capture_output=True,
        text=True,
        timeout=60,
    )


@pytest.fixture(scope="session")
def mirror(tmp_path_factory):
    """A filesystem mirror (unpacked layout) that scripts/install-local filled, as a user does."""
    assert os.path.exists(BINARY), "build the provider first: %s is missing" % BINARY
    assert shutil.which(CLIENT), "no %r on the PATH" % CLIENT
    root = tmp_path_factory.mktemp("mirror")
    proc = install_local(root, "--quiet")
    assert proc.returncode == 0, proc.stderr
    return root


@pytest.fixture(scope="session")
def cli_config(mirror, tmp_path_factory):
    path = tmp_path_factory.mktemp("cli") / "cli.tfrc"
    path.write_text(
        textwrap.dedent(
            """\
            provider_installation {
              filesystem_mirror {
                path    = "%s"
                include = ["terraform.local/*/*"]
              }
              direct {
                exclude = ["terraform.local/*/*"]
              }
            }
            """
            % mirror
        )
    )
    return str(path)


def base_env(cli_config):
    env = {
        k: v
        for k, v in os.environ.items()
        if not k.startswith("KORVIA2_") and not k.startswith("TF_") and "proxy" not in k.lower()
    }
    env.update(
        {
            "TF_CLI_CONFIG_FILE": cli_config,
            "CHECKPOINT_DISABLE": "1",
            "TF_IN_AUTOMATION": "1",
        }
    )
    return env


@pytest.fixture
def workspace(tmp_path, cli_config):
    return Workspace(str(tmp_path), cli_config, base_env(cli_config))


@pytest.fixture(scope="session")
def session_server():
    with fakeserver.start() as srv:
        yield srv


@pytest.fixture
def server(session_server):
    session_server.reset()
    yield session_server
