"""Faults under a real client: each ends in a clear error, a non-zero exit and
a state that agrees with the server."""

import json
import os
import re
import signal
import socket
import subprocess
import threading
import time

import pytest

from conftest import CLIENT, REQUIRED_PROVIDERS, collections, provider_block, unused_port

KINDS = collections()

USERS = """
resource "korvia2_user" "alice" {
  name  = "alice"
  email = "alice@example.com"
}

resource "korvia2_user" "bob" {
  name = "bob"
}
"""

CAROL = """
resource "korvia2_user" "carol" {
  name = "carol"
}
"""

ALICE_AND_BOB = {("users", "alice"), ("users", "bob")}



def recorded(workspace):
    """{(server kind, id)} of what the state holds."""
    return {(KINDS[addr.split(".")[0]], v["id"]) for addr, v in workspace.state().items()}


def on_server(server):
    return {(kind, name) for kind, objs in server.objects().items() for name in objs}


def errors(run):
    """The summary lines of the client's error boxes."""
    return re.findall(r"^Error: (.*)$", run.text, re.M)


def assert_errors(run, *patterns):
    """A failed run whose errors match the patterns, in any order."""
    assert run.code != 0, repr(run)
    got = sorted(errors(run))
    assert len(got) == len(patterns), repr(run)
    for pattern in patterns:
        assert any(re.fullmatch(pattern, e) for e in got), (pattern, got)


@pytest.fixture
def users(workspace, server):
    """Alice and Bob, applied; the request log cleared."""
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + USERS)
    workspace.init()
    workspace.apply(check=True)
    server.clear_requests()
    return workspace


class Gate:
    """A TCP relay to the fake server that passes the first `passes`
    connections and then stops listening, so that later ones are refused."""

    def __init__(self, target_port, passes):
        self.target_port = target_port
        self.passes = passes
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.url = "https://127.0.0.1:%d/v1" % self.port
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            for _ in range(self.passes):
                conn, _ = self.sock.accept()
                upstream = socket.create_connection(("127.0.0.1", self.target_port))
                for a, b in ((conn, upstream), (upstream, conn)):
                    threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()
        finally:
            self.sock.close()

    @staticmethod
    def _pipe(src, dst):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                dst.sendall(data)
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass


# Unreachable or failing server during configure.


def test_a_refused_connection_at_configure_stops_the_run(workspace, server):
    port = unused_port()
    url = "https://127.0.0.1:%d/v1" % port
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, api_url=url) + USERS)
    workspace.init()
    run = workspace.apply()
    assert_errors(
        run,
        re.escape('Get "%s": Failed to connect to 127.0.0.1 port %d after ' % (url, port))
        + r"\d+ ms: Couldn't connect to server",
    )
    assert 'in provider "korvia2"' in run.text
    assert workspace.state() == {}
    assert on_server(server) == set()


def test_an_unverifiable_certificate_stops_the_run_before_any_request(workspace, server):
    workspace.write(
        REQUIRED_PROVIDERS + provider_block(server, insecure_skip_tls_verify=False) + USERS
    )
    workspace.init()
    server.clear_requests()
    run = workspace.apply()
    assert_errors(
        run,
        re.escape('Get "%s": SSL certificate problem: self-signed certificate' % server.base_url),
    )
    assert server.requests() == []
    assert workspace.state() == {}
    assert on_server(server) == set()


# Object requests that fail after the probe. Each mode is a fault rule for
# the fake server, or "refused": a relay that passes the connections before
# the failing request and then stops listening.

REPLY_FAULTS = {
    "refused": None,
    "close": {"action": "close"},
    "reset": {"action": "reset"},
    "truncated": {"action": "truncate"},
    "html": {
        "status": 502,
        "reason": "Bad Gateway",
        "content_type": "text/html",
        "body": "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>",
    },
    "empty": {"status": 200, "body": ""},
}


def reply_error(mode, method, url):
    """The error a fault mode gives for a request to url."""
    prefix = re.escape('%s "%s": ' % (method, url))
    return {
        "refused": prefix + r"Failed to connect to 127\.0\.0\.1 port \d+ after \d+ ms: "
        r"Couldn't connect to server",
        "close": prefix + "Empty reply from server",
        "reset": prefix + "Recv failure: Connection reset by peer",
        "truncated": prefix + r"transfer closed with \d+ bytes remaining to read",
        "html": re.escape(
            "json: parse error at line 1, column 1: syntax error while parsing value - "
            "invalid literal; last read: '<'"
        ),
        "empty": re.escape(
            "json: parse error at line 1, column 1: syntax error while parsing value - "
            "unexpected end of input; expected '[', '{', or a literal"
        ),
    }[mode]


@pytest.mark.parametrize("mode", list(REPLY_FAULTS))
def test_a_create_without_a_usable_reply_records_nothing(users, server, mode):
    url = server.base_url
    if mode == "refused":
        # Plan walk: probe, two refreshes and the look-up of carol's name;
        # apply walk: probe and the look-up again, before the create.
        url = Gate(server.port, passes=6).url
    else:
        server.add_fault(method="PUT", **REPLY_FAULTS[mode])
    users.write(REQUIRED_PROVIDERS + provider_block(server, api_url=url) + USERS + CAROL)
    run = users.apply()
    assert_errors(run, reply_error(mode, "Put", url + "/objects/users/carol"))
    assert "korvia2_user.carol" in run.text
    assert recorded(users) == on_server(server) == ALICE_AND_BOB


@pytest.mark.parametrize("mode", list(REPLY_FAULTS))
def test_a_refresh_without_a_usable_reply_keeps_the_state(users, server, mode):
    url = server.base_url
    if mode == "refused":
        url = Gate(server.port, passes=1).url  # the probe only
    else:
        server.add_fault(method="GET", path_prefix="/v1/objects/users/", **REPLY_FAULTS[mode])
    users.write(REQUIRED_PROVIDERS + provider_block(server, api_url=url) + USERS)
    run = users.apply()
    assert_errors(
        run,
        reply_error(mode, "Get", url + "/objects/users/alice"),
        reply_error(mode, "Get", url + "/objects/users/bob"),
    )
    assert recorded(users) == on_server(server) == ALICE_AND_BOB


def test_a_failed_read_back_after_a_create_records_the_object_as_tainted(users, server):
    # The PUT succeeds and the follow-up GET is cut: the user exists on the
    # server, so Terraform records it, tainted, with the error. The name's
    # look-ups by the plan and by the apply's plan ask for ?attrs=__name, a
    # path of their own.
    server.add_fault(method="GET", path="/v1/objects/users/carol", action="truncate", count=1)
    users.write(REQUIRED_PROVIDERS + provider_block(server) + USERS + CAROL)
    run = users.apply()
    assert_errors(run, reply_error("truncated", "Get", server.base_url + "/objects/users/carol"))
    assert recorded(users) == on_server(server) == ALICE_AND_BOB | {("users", "carol")}
    plan = users.plan()
    assert "korvia2_user.carol is tainted, so must be replaced" in plan.out, repr(plan)

    # The next apply replaces it, and then all is in order.
    server.clear_requests()
    users.apply(check=True)
    calls = [(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"]
    assert calls == [
        ("DELETE", "/v1/objects/users/carol"),
        ("PUT", "/v1/objects/users/carol"),
    ]
    assert recorded(users) == on_server(server)
    assert users.plan("-detailed-exitcode").code == 0


# The one case at the real time limit: about 60 seconds.
@pytest.mark.slow(60)
def test_a_server_that_never_answers_fails_the_create_at_the_60_second_limit(users, server):
    server.add_fault(method="PUT", action="hang")
    users.write(REQUIRED_PROVIDERS + provider_block(server) + USERS + CAROL)
    start = time.monotonic()
    run = users.apply()
    elapsed = time.monotonic() - start
    assert_errors(
        run,
        re.escape('Put "%s/objects/users/carol": ' % server.base_url)
        + r"Operation timed out after 600\d\d milliseconds with 0 bytes received",
    )
    assert 60 <= elapsed < 90, elapsed
    assert recorded(users) == on_server(server) == ALICE_AND_BOB


# Refusals by the server.

FORBIDDEN = '{"error":403,"status":"No permission to access this resource."}'


@pytest.mark.parametrize(
    "password, fault, message",
    [
        ("wrong", None, "Unauthorized. Please check your user credentials."),
        (
            None,
            {"method": "PUT", "status": 403, "body": FORBIDDEN},
            "No permission to access this resource.",
        ),
    ],
    ids=["401", "403"],
)
def test_a_refused_create_records_nothing(workspace, server, password, fault, message):
    if fault:
        server.add_fault(**fault)
    block = provider_block(server, api_password=password or server.password)
    workspace.write(REQUIRED_PROVIDERS + block + USERS)
    workspace.init()
    run = workspace.apply()
    assert_errors(run, re.escape(message), re.escape(message))
    assert workspace.state() == {}
    assert on_server(server) == set()


def test_a_wrong_password_fails_the_refresh_and_keeps_the_state(users, server):
    # The 401 reply is shown as what it is, never as a missing object.
    users.write(REQUIRED_PROVIDERS + provider_block(server, api_password="wrong") + USERS)
    run = users.apply()
    status = "401 Unauthorized. Please check your user credentials."
    assert_errors(
        run,
        re.escape("Failed to Read User alice : " + status),
        re.escape("Failed to Read User bob : " + status),
    )
    assert "The Korvia2 server refused the credentials" in run.text
    assert "could not be checked" in run.text
    assert "state rm" not in run.text
    assert recorded(users) == on_server(server) == ALICE_AND_BOB


def test_a_delete_refused_with_500_keeps_only_that_object(users, server):
    server.add_fault(
        method="DELETE",
        path="/v1/objects/users/alice",
        status=500,
        body='{"results":[{"code":500,"errors":["locked"],'
        '"status":"Object could not be deleted."}]}',
    )
    run = users.destroy()
    assert_errors(run, re.escape("Failed to Delete User alice : 500 Internal Server Error"))
    assert "locked (Object could not be deleted.)" in run.text
    assert recorded(users) == on_server(server) == {("users", "alice")}


# The provider killed in the middle of an apply.

HOSTS = """
resource "korvia2_host" "h" {
  count         = 60
  hostname      = "host-${count.index}"
  address       = "192.0.2.${count.index}"
  check_command = "hostalive"
}
"""


def provider_pid(client_pid):
    """The newest child of client_pid that runs the provider, or None."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            exe = os.path.basename(os.readlink("/proc/%s/exe" % entry))
        except OSError:
            continue
        # fields[1] is the parent, fields[19] the start time.
        if int(fields[1]) == client_pid and exe.startswith("terraform-provider-korvia2"):
            found.append((int(fields[19]), int(entry)))
    return max(found)[1] if found else None


@pytest.mark.slow(9)
def test_a_provider_killed_mid_apply_keeps_what_was_created(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + HOSTS)
    workspace.init()
    # Each create's read-back waits a little, so the apply takes a few
    # seconds and five creates are always half done: PUT answered, GET not.
    for i in range(60):
        name = "host-%d" % i
        server.add_fault(
            method="GET",
            path="/v1/objects/hosts/" + name,
            count=1,
            delay=0.3,
            body=json.dumps({"results": [{"name": name, "type": "Host", "attrs": {}}]}),
        )
    proc = subprocess.Popen(
        [CLIENT, "apply", "-auto-approve", "-input=false", "-no-color", "-parallelism=5"],
        cwd=workspace.path,
        env=workspace.env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        deadline = time.monotonic() + 60
        while len(server.objects()["hosts"]) < 20:
            assert time.monotonic() < deadline and proc.poll() is None
            time.sleep(0.02)
        os.kill(provider_pid(proc.pid), signal.SIGKILL)
        out, err = proc.communicate(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    server.clear_faults()
    assert proc.returncode != 0
    # Calls in flight: "Plugin did not respond"; calls after: "Request cancelled".
    reported = set(re.findall(r"^Error: (.*)$", err, re.M))
    assert reported and reported <= {"Plugin did not respond", "Request cancelled"}, err
    assert "Apply complete" not in out

    # The state holds every host whose create finished; the hosts whose
    # create was in flight exist on the server but are not recorded.
    state = recorded(workspace)
    hosts = on_server(server)
    in_flight = hosts - state
    assert state < hosts
    assert len(state) >= 10
    assert 1 <= len(in_flight) <= 5, in_flight

    # The next apply creates the rest, and fails on exactly those.
    run = workspace.apply("-parallelism=5")
    assert_errors(run, *["500 Internal Server Error"] * len(in_flight))
    refused = set(re.findall(r"Object '([^']+)' already exists\.", run.text))
    assert refused == {name for _, name in in_flight}
    assert on_server(server) == {("hosts", "host-%d" % i) for i in range(60)}
    assert recorded(workspace) == on_server(server) - in_flight

    # Once they are deleted on the server, an apply converges.
    for _, name in in_flight:
        server.remove("hosts", name)
    workspace.apply("-parallelism=5", check=True)
    assert recorded(workspace) == on_server(server)
    assert len(on_server(server)) == 60
    assert workspace.plan("-detailed-exitcode").code == 0
