"""Hostile servers, odd names and interrupted runs under a real client: every
case ends refused, bounded or finished, and the state agrees with the server."""

import base64
import json
import os
import re
import signal
import subprocess
import threading
import time

import pytest

from conftest import BINARY, CLIENT, REQUIRED_PROVIDERS, collections, provider_block

KINDS = collections()
MIB = 1 << 20
LIMIT = 256 * MIB
# The sanitizers multiply memory; their builds keep the figures out of the assertions.
with open(BINARY, "rb") as _f:
    SANITIZED = any(mark in _f.read() for mark in (b"__asan_init", b"__tsan_init"))

HOST = """
resource "korvia2_host" "web" {
  hostname      = "web"
  address       = "10.0.0.1"
  check_command = "hostalive"
}
"""


def hosts(count):
    return """
resource "korvia2_host" "h" {
  count         = %d
  hostname      = "host-${count.index}"
  address       = "192.0.2.${count.index}"
  check_command = "hostalive"
}
""" % count


def recorded(workspace):
    """{(server kind, id)} of what the state holds."""
    return {(KINDS[addr.split(".")[0]], v["id"]) for addr, v in workspace.state().items()}


def on_server(server):
    return {(kind, name) for kind, objs in server.objects().items() for name in objs}


def errors(run):
    return re.findall(r"^Error: (.*)$", run.text, re.M)


def object_paths(server):
    return [(r["method"], r["path"]) for r in server.requests() if r["path"] != "/v1"]


def tainted(workspace):
    with open(os.path.join(workspace.path, "terraform.tfstate")) as f:
        doc = json.load(f)
    return {
        i["attributes"]["id"]
        for r in doc["resources"]
        for i in r["instances"]
        if i.get("status") == "tainted"
    }


def _parent(pid):
    with open("/proc/%s/stat" % pid) as f:
        # The command name, in parentheses, may hold spaces: split after it.
        return int(f.read().rsplit(")", 1)[1].split()[1])


def _descends_from(pid, ancestor, depth=6):
    for _ in range(depth):
        pid = _parent(pid)
        if pid == ancestor:
            return True
        if pid <= 1:
            return False
    return False


class PeakMemory:
    """The largest VmHWM of the provider processes that this test's client
    starts (tests running beside it in other processes start their own)."""

    def __init__(self):
        self.kib = 0
        self._me = os.getpid()
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._done.set()
        self._thread.join()

    def _watch(self):
        while not self._done.wait(0.02):
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    exe = os.path.basename(os.readlink("/proc/%s/exe" % entry))
                    if not exe.startswith("terraform-provider-korvia2"):
                        continue
                    if not _descends_from(entry, self._me):
                        continue
                    with open("/proc/%s/status" % entry) as f:
                        for line in f:
                            if line.startswith("VmHWM:"):
                                self.kib = max(self.kib, int(line.split()[1]))
                except (OSError, ValueError):
                    continue

    @property
    def mib(self):
        return self.kib / 1024


# Replies that are too large, endless, or not UTF-8. Each row: the request the
# fault answers, the fault, the error the user sees, the bound of the provider's
# peak memory in MiB (None: not measured), and whether the host exists then (the
# create's read-back failed: recorded as tainted) or not (the create was refused).
STRING_START = '{"results":[{"name":"web","type":"Host","attrs":{"address":"'
HOSTILE_REPLIES = [
    pytest.param(
        "GET",
        dict(action="stream", prefix=STRING_START, filler="a" * 4096),
        r"Get \".*/v1/objects/hosts/web\": reply body larger than the limit of 256 MiB",
        3 * 256 + 64,
        True,
        id="endless-string",
    ),
    pytest.param(
        "PUT",
        dict(action="stream", status=500, prefix='{"error":500,"status":"', filler="b" * 4096,
             size=48 * MIB, suffix='"}'),
        r"Error: b{300} \[\.\.\. \d+ more bytes\]",
        # The body, its doubling buffer and the parsed text; the allocator
        # keeps more of it under load (167 MiB alone, 218 MiB seen in CI).
        5 * 48 + 48,
        False,
        id="48MB-refusal-text",
    ),
    pytest.param(
        "GET",
        dict(body_base64=base64.b64encode(
            b'{"results":[{"name":"web","type":"Host","attrs":{"address":"\xff\xfe"}}]}').decode()),
        "ill-formed UTF-8 byte.*\ufffd",
        None,
        True,
        id="invalid-utf8",
    ),
]


@pytest.mark.parametrize("method,fault,message,peak_mib,created", HOSTILE_REPLIES)
def test_a_hostile_reply_is_refused_briefly_and_the_state_agrees(
    workspace, server, method, fault, message, peak_mib, created
):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + HOST)
    workspace.init()
    # A fault of the read-back after the create: the name's look-ups by the
    # plan and by the apply's plan ask for ?attrs=__name, a path of their own.
    server.add_fault(method=method, path="/v1/objects/hosts/web", count=1, **fault)
    with PeakMemory() as peak:
        run = workspace.apply(timeout=120)
    assert run.code != 0
    assert "Plugin error" not in run.text, run
    assert re.search(message, run.text), run
    # Nothing quotes more than a few hundred bytes of the reply.
    assert len(run.text) < 8000, run.text[:2000]
    if peak_mib is not None and not SANITIZED:
        assert peak.mib < peak_mib, "peak %.0f MiB" % peak.mib
    print("peak memory %.0f MiB" % peak.mib)
    expected = {("hosts", "web")} if created else set()
    assert recorded(workspace) == on_server(server) == expected
    if created:
        assert tainted(workspace) == {"web"}


@pytest.mark.parametrize(
    "hcl,attribute,value",
    [
        ('resource "korvia2_host" "x" {\n hostname = ""\n address = "a"\n check_command = "c"\n}',
         "hostname", '""'),
        ('resource "korvia2_host" "x" {\n hostname = ".."\n address = "a"\n check_command = "c"\n}',
         "hostname", '".."'),
        ('resource "korvia2_user" "x" {\n name = ".."\n}', "name", '".."'),
        ('resource "korvia2_hostgroup" "x" {\n name = "."\n display_name = "d"\n}', "name", '"."'),
        ('resource "korvia2_checkcommand" "x" {\n name = ""\n command = "c"\n templates = []\n}',
         "name", '""'),
        ('resource "korvia2_service" "x" {\n name = "ok"\n hostname = "."\n check_command = "c"\n}',
         "hostname", '"."'),
        ('resource "korvia2_notification" "x" {\n hostname = "h"\n servicename = ".."\n'
         ' command = "c"\n users = ["u"]\n}', "servicename", '".."'),
    ],
)
def test_a_name_that_addresses_no_object_is_refused_before_any_request(
    workspace, server, hcl, attribute, value
):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + hcl)
    workspace.init()
    run = workspace.apply()
    assert run.code != 0
    assert errors(run) == ['Invalid value for "%s"' % attribute], run
    assert "got %s" % value in run.text
    assert object_paths(server) == []
    assert on_server(server) == set()


def test_a_name_known_only_at_apply_is_checked_at_apply(workspace, server):
    workspace.write(
        REQUIRED_PROVIDERS
        + provider_block(server)
        + 'resource "terraform_data" "n" {\n input = ".."\n}\n'
        + 'resource "korvia2_user" "x" {\n name = terraform_data.n.output\n}\n'
    )
    workspace.init()
    run = workspace.apply()
    assert run.code != 0
    assert 'invalid user name ".."' in run.text or 'Invalid value for "name"' in run.text, run
    assert object_paths(server) == []


def edit_state(workspace, change):
    path = os.path.join(workspace.path, "terraform.tfstate")
    with open(path) as f:
        doc = json.load(f)
    change(doc["resources"][0]["instances"][0])
    doc["serial"] += 1
    with open(path, "w") as f:
        json.dump(doc, f)


def test_a_state_without_a_host_name_never_addresses_the_collection(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + HOST)
    workspace.init()
    workspace.apply(check=True)
    edit_state(workspace, lambda inst: inst["attributes"].update(hostname=None))
    server.clear_requests()

    refresh = workspace.plan()
    assert refresh.code != 0
    assert 'invalid host name ""' in refresh.text, refresh
    destroy = workspace.destroy("-refresh=false")
    assert destroy.code != 0
    assert 'invalid host name ""' in destroy.text, destroy
    assert object_paths(server) == []
    assert on_server(server) == {("hosts", "web")}


def test_a_stored_object_without_attributes_is_an_error_not_a_create(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + HOST)
    workspace.init()
    workspace.apply(check=True)
    edit_state(workspace, lambda inst: inst.update(attributes=None))
    server.clear_requests()
    run = workspace.plan()
    assert run.code != 0
    assert "Invalid stored state for korvia2_host" in run.text, run
    assert "holds no attributes" in run.text
    assert [m for m, _ in object_paths(server) if m != "GET"] == []


def test_an_interval_beyond_two_to_the_53_is_refused(workspace, server):
    workspace.write(
        REQUIRED_PROVIDERS
        + provider_block(server)
        + 'resource "korvia2_notification" "n" {\n hostname = "h"\n command = "c"\n'
        + ' users = ["u"]\n interval = 9007199254740993\n}\n'
    )
    workspace.init()
    run = workspace.plan()
    assert run.code != 0
    assert errors(run) == ['Invalid value for "interval"'], run
    assert "got 9007199254740993" in run.text


def test_the_path_of_the_api_url_goes_out_byte_for_byte(workspace, server):
    url = server.base_url[: -len("/v1")] + "/a/x/../v1"
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, api_url=url) + HOST)
    workspace.init()
    workspace.plan()
    assert [r["path"] for r in server.requests()][:1] == ["/a/x/../v1"]


def test_a_broken_client_certificate_is_named(tmp_path):
    pem = "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n"
    env = {
        "TF_PLUGIN_MAGIC_COOKIE": "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2",
        "PLUGIN_PROTOCOL_VERSIONS": "5",
        "PLUGIN_CLIENT_CERT": pem,
        "PATH": os.environ.get("PATH", ""),
    }
    proc = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=30)
    assert proc.returncode != 0
    assert "PLUGIN_CLIENT_CERT" in proc.stderr and "not a valid PEM certificate" in proc.stderr
    assert "no free port" not in proc.stderr


# Interrupts under a real client.


def start(workspace, *args):
    """The client in a process group of its own, as a terminal runs it."""
    return subprocess.Popen(
        [CLIENT] + list(args) + ["-auto-approve", "-input=false", "-no-color"],
        cwd=workspace.path,
        env=workspace.env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
    )


def interrupt(proc):
    """Ctrl-C: SIGINT to the client and the plugins it started."""
    os.killpg(proc.pid, signal.SIGINT)


def wait_for(condition, proc, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline and proc.poll() is None, "timed out"
        time.sleep(0.02)


def finish(proc, timeout=60):
    try:
        return proc.communicate(timeout=timeout)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def sent(server, method):
    return [r for r in server.requests() if r["method"] == method]


@pytest.mark.parametrize("command,method", [("apply", "PUT"), ("destroy", "DELETE")])
def test_an_interrupted_run_records_what_the_server_did(workspace, server, command, method):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + hosts(20))
    workspace.init()
    if command == "destroy":
        workspace.apply("-parallelism=10", check=True)
    server.clear_requests()
    # Each change is held for two seconds and then done, so ten are in flight
    # when the interrupt comes.
    server.add_fault(method=method, path_prefix="/v1/objects/hosts/", action="pass", delay=2)
    proc = start(workspace, command, "-parallelism=10")
    wait_for(lambda: len(sent(server, method)) >= 10, proc)
    interrupt(proc)
    out, err = finish(proc)
    server.clear_faults()
    assert proc.returncode != 0
    assert "Plugin did not respond" not in err, err
    assert len(sent(server, method)) == 10, "no change started after the interrupt"
    # The changes in flight finished and are recorded: created ones (tainted,
    # their read-back no longer sent) or deleted ones.
    assert recorded(workspace) == on_server(server)
    assert len(on_server(server)) == (10 if command == "apply" else 10)
    assert workspace.plan("-refresh=false").code == 0


def test_an_interrupt_during_a_hanging_probe_ends_the_run_within_two_seconds(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + HOST)
    workspace.init()
    server.add_fault(method="GET", path="/v1", action="hang")
    proc = start(workspace, "apply")
    wait_for(lambda: any(r["path"] == "/v1" for r in server.requests()), proc)
    time.sleep(0.2)
    began = time.monotonic()
    interrupt(proc)
    finish(proc, timeout=30)
    assert time.monotonic() - began < 2
    server.clear_faults()
    assert on_server(server) == set()


def test_a_plugin_whose_host_died_during_a_hanging_probe_exits_at_once(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + HOST)
    workspace.init()
    server.add_fault(method="GET", path="/v1", action="hang")
    proc = start(workspace, "apply")
    wait_for(lambda: any(r["path"] == "/v1" for r in server.requests()), proc)
    plugins = [
        int(p)
        for p in os.listdir("/proc")
        if p.isdigit() and plugin_parent(p) == proc.pid
    ]
    assert plugins
    proc.kill()
    finish(proc)
    began = time.monotonic()
    while any(os.path.exists("/proc/%d/status" % p) and not zombie(p) for p in plugins):
        assert time.monotonic() - began < 5, "the plugin lingers"
        time.sleep(0.05)
    server.clear_faults()


def plugin_parent(pid):
    """The parent of `pid` when it runs the provider, else None."""
    try:
        exe = os.path.basename(os.readlink("/proc/%s/exe" % pid))
        return _parent(pid) if exe.startswith("terraform-provider-korvia2") else None
    except OSError:
        return None


def zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True
