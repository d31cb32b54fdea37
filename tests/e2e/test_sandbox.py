"""scripts/sandbox: started on a free port, it prints a provider block and a
CLI configuration that work as printed, keeps what is applied, and stops
cleanly on SIGINT."""

import base64
import json
import os
import re
import signal
import socket
import ssl
import subprocess
import time
import urllib.error
import urllib.request

from conftest import BINARY, REQUIRED_PROVIDERS, ROOT, Workspace, base_env, unused_port

HOSTS = """
resource "korvia2_host" "web" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}
"""


def read_until(proc, marker, timeout=60):
    """The sandbox's stdout up to the line holding `marker`."""
    text = ""
    deadline = time.monotonic() + timeout
    while marker not in text:
        assert time.monotonic() < deadline, "no %r in:\n%s" % (marker, text)
        line = proc.stdout.readline()
        assert line, "the sandbox ended early (exit %s):\n%s" % (proc.poll(), text)
        text += line
    return text


def api_get(base_url, path, user, password):
    """(status, JSON body) of a GET to the sandbox's API."""
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    request = urllib.request.Request(base_url + path)
    token = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
    request.add_header("Authorization", "Basic " + token)
    try:
        with urllib.request.urlopen(request, context=context, timeout=10) as reply:
            return reply.status, json.load(reply)
    except urllib.error.HTTPError as e:
        return e.code, json.load(e)


DEFAULT_PORT = 15665  # the sandbox's own


def sandbox_args(tmp_path, *args):
    return [os.path.join(ROOT, "scripts", "sandbox"), "--dir", str(tmp_path / "sandbox"), "--binary", BINARY] + list(
        args
    )


def start_sandbox(tmp_path, *args):
    return subprocess.Popen(
        sandbox_args(tmp_path, *args),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
    )


def stop_sandbox(proc):
    """SIGINT, as Ctrl-C sends it; (stdout, stderr) of the rest."""
    os.killpg(proc.pid, signal.SIGINT)
    try:
        # Generous: on a loaded machine the fake server's exit can take seconds.
        return proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        raise


def listener(port):
    """A socket listening on 127.0.0.1:port, or None when another one holds it already."""
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        s.close()
        return None
    s.listen()
    return s


def test_a_given_port_that_is_taken_stops_the_sandbox_with_advice(tmp_path):
    taken = listener(0)
    try:
        port = taken.getsockname()[1]
        run = subprocess.run(sandbox_args(tmp_path, "--port", str(port)), capture_output=True, text=True, timeout=60)
    finally:
        taken.close()
    assert run.returncode == 1, run
    assert run.stderr.strip() == (
        "sandbox: port %d on 127.0.0.1 is already in use (another sandbox?); choose another with --port, "
        "or leave --port out to take a free one" % port
    )
    assert run.stdout == "" and not os.path.exists(tmp_path / "sandbox")


def test_the_default_port_taken_gives_a_free_port_that_is_printed_and_served(tmp_path):
    taken = listener(DEFAULT_PORT)  # None: something else holds it, which serves as well
    try:
        proc = start_sandbox(tmp_path)
        try:
            printed = read_until(proc, "Press Ctrl-C")
            base_url = re.search(r'api_url\s*=\s*"(https://127\.0\.0\.1:(\d+)/v1)"', printed)
            assert base_url and int(base_url.group(2)) != DEFAULT_PORT, printed
            assert "fake Korvia2 server at %s\n" % base_url.group(1) in printed
            status, doc = api_get(base_url.group(1), "/objects/hosts", "sandbox", "sandbox-secret")
            assert (status, doc) == (200, {"results": []})
        finally:
            out, err = stop_sandbox(proc)
    finally:
        if taken:
            taken.close()
    assert proc.returncode == 0, err
    assert "sandbox: port %d is in use; the sandbox took the free port %s\n" % (DEFAULT_PORT, base_url.group(2)) in err


def test_the_sandbox_serves_what_it_prints_keeps_objects_and_stops_on_sigint(tmp_path):
    port = unused_port(hold=False)
    proc = start_sandbox(tmp_path, "--port", str(port))
    try:
        printed = read_until(proc, "Press Ctrl-C")
        base_url = "https://127.0.0.1:%d/v1" % port
        assert base_url in printed
        cli_config = re.search(r"export TF_CLI_CONFIG_FILE=(\S+)", printed).group(1)
        block = re.search(r'^provider "korvia2" \{.*?^\}', printed, re.M | re.S).group(0)
        user = re.search(r'api_user\s*=\s*"([^"]*)"', block).group(1)
        password = re.search(r'api_password\s*=\s*"([^"]*)"', block).group(1)

        ws = Workspace(str(tmp_path / "ws"), cli_config, base_env(cli_config))
        os.mkdir(ws.path)
        ws.write(REQUIRED_PROVIDERS + block + HOSTS)
        ws.init()
        run = ws.apply()
        assert run.code == 0, repr(run)
        run = ws.plan("-detailed-exitcode")
        assert run.code == 0, repr(run)

        # The whole kind, as a user looks at it; a query it does not understand is refused.
        status, doc = api_get(base_url, "/objects/hosts", user, password)
        assert status == 200
        assert [r["name"] for r in doc["results"]] == ["web01"]
        status, doc = api_get(base_url, "/objects/hosts?atrs=address", user, password)
        assert status == 400
        assert "'atrs'" in doc["status"]
        status, doc = api_get(base_url, "/objects/hosts/web01?cascade=1", user, password)
        assert status == 400 and "'cascade'" in doc["status"]
    finally:
        out, err = stop_sandbox(proc)
    assert proc.returncode == 0, err
    assert "sandbox stopped" in out
    # Nothing listens on the port any more.
    s = socket.socket()
    try:
        assert s.connect_ex(("127.0.0.1", port)) != 0, "the sandbox's port is still open"
    finally:
        s.close()
