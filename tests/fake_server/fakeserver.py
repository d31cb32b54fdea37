"""Start and drive the fake Korvia2 server from Python tests.

    with fakeserver.start() as srv:
        srv.plant("hosts", "web01", {"address": "192.0.2.10"})
        ...  # point the provider at srv.base_url, trusting srv.cert_path
        assert srv.requests()[-1]["method"] == "GET"
"""

import json
import os
import select
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_korvia2.py")
READY_TIMEOUT = 10.0


class ControlError(RuntimeError):
    pass


def _quote(name):
    return urllib.parse.quote(name, safe="")


class FakeServer:
    def __init__(self, proc, ready, user, password):
        self._proc = proc
        self.user = user
        self.password = password
        self.port = ready["port"]
        self.base_url = ready["base_url"]
        self.root_url = ready["root_url"]
        self.control_url = ready["control_url"]
        self.cert_path = ready["cert_path"]
        # The cluster's CA, when started with one (ca_cert=...).
        self.ca_path = ready.get("ca_path")
        # The second master of a pair (started with pair=True), or None.
        self.peer = FakeServer(None, ready["peer"], user, password) if "peer" in ready else None

    # Control calls.

    def _call(self, method, path, doc=None):
        data = None if doc is None else json.dumps(doc).encode("utf-8")
        req = urllib.request.Request(self.control_url + path, data=data, method=method)
        if data is not None:
            req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=10) as resp:
                return json.loads(resp.read().decode("utf-8"))
        except urllib.error.HTTPError as e:
            raise ControlError("%s %s: HTTP %d: %s" % (method, path, e.code, e.read().decode("utf-8", "replace")))

    def requests(self):
        """Logged HTTPS requests: dicts with method, path, headers ([[name, value], ...]), body."""
        return self._call("GET", "/requests")

    def clear_requests(self):
        self._call("DELETE", "/requests")

    def add_fault(self, **rule):
        self._call("POST", "/faults", rule)

    def clear_faults(self):
        self._call("DELETE", "/faults")

    def objects(self, node=False):
        """{kind: {name: attrs}} for every kind. The node's own zone and
        endpoint, there from the start, are left out unless `node`."""
        objects = self._call("GET", "/objects")
        if not node:
            for kind, name in self._call("GET", "/model")["node"].items():
                objects.get(kind, {}).pop(name, None)
        return objects

    def get(self, kind, name):
        """Stored attrs of one object, or None."""
        try:
            return self._call("GET", "/objects/%s/%s" % (kind, _quote(name)))
        except ControlError:
            return None

    def plant(self, kind, name, attrs):
        """Create or replace an object directly; returns its stored attrs."""
        return self._call("PUT", "/objects/%s/%s" % (kind, _quote(name)), attrs)

    def patch(self, kind, name, attrs):
        """Merge attrs into an existing object; returns its stored attrs."""
        return self._call("PATCH", "/objects/%s/%s" % (kind, _quote(name)), attrs)

    def remove(self, kind, name):
        self._call("DELETE", "/objects/%s/%s" % (kind, _quote(name)))

    def set_float_numbers(self, on):
        self._call("PUT", "/settings", {"float_numbers": bool(on)})

    def set_frozen_attrs(self, names):
        """Attributes that updates refuse to set, besides the fixed ones."""
        self._call("PUT", "/settings", {"frozen_attrs": list(names)})

    def set_clock(self, now):
        """Sets the server's clock to `now` (Unix seconds); None for the real time.
        Runtime downtimes whose end is before it are gone."""
        self._call("PUT", "/clock", {"now": now})

    def set_small_records(self, on):
        """Replies in TLS records of 1 KiB, Nagle's algorithm on (new connections)."""
        self._call("PUT", "/settings", {"small_records": bool(on)})

    def set_keep_alive_timeout(self, seconds):
        """A kept connection that waited longer than `seconds` for its next
        request is given up: that request is dropped unread, its connection
        reset, as the real server's are after its idle time. None: never."""
        self._call("PUT", "/settings", {"keep_alive_timeout": seconds})

    def close_kept(self):
        """Closes the kept connections that wait for a next request; returns their number."""
        return self._call("POST", "/close-kept")["closed"]

    def set_validate_references(self, on):
        """Whether creates are refused, as the real server refuses them, for a
        name of no object, a host or service without a check command, or a
        notification without users."""
        self._call("PUT", "/settings", {"validate_references": bool(on)})

    def plant_template(self, kind, name, attrs=None):
        """A template of the kind, as the server's configuration files hold them,
        setting `attrs` in the objects that import it."""
        self._call("PUT", "/templates/%s/%s" % (kind, _quote(name)), attrs or {})

    def reset(self):
        """Empties the store, as a restart does: refused names become usable again;
        settings and clock back to start-up values."""
        self._call("POST", "/reset")

    def die(self):
        """Stops this master abruptly: listener closed, open connections reset."""
        self._call("POST", "/die")

    def set_replication_delay(self, seconds):
        """Seconds before a change here shows on the peer."""
        self._call("PUT", "/replication", {"delay": seconds})

    # Lifetime.

    def stop(self):
        proc, self._proc = self._proc, None
        if proc is None:
            return
        try:
            proc.stdin.close()
        except OSError:
            pass
        proc.terminate()
        try:
            proc.wait(timeout=2)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def __del__(self):
        self.stop()


def start(user="root", password="secret", float_numbers=False, **kw):
    """Start a server. Extra keywords become options: port=0, control_port=0,
    cert_dir="...", verbose=True; a list gives the option once per item
    (tls_name=["a", "b"])."""
    args = [sys.executable or "/usr/bin/python3", SCRIPT, "--user", user, "--password", password]
    if float_numbers:
        args.append("--float-numbers")
    for key, value in kw.items():
        flag = "--" + key.replace("_", "-")
        if value is True:
            args.append(flag)
        elif isinstance(value, (list, tuple)):
            for item in value:
                args += [flag, str(item)]
        elif value not in (None, False):
            args += [flag, str(value)]
    proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    line = b""
    deadline = time.monotonic() + READY_TIMEOUT
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([proc.stdout], [], [], left)[0]:
            break
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            break
        line += chunk
    try:
        ready = json.loads(line.decode("utf-8"))
    except ValueError:
        proc.kill()
        proc.wait()
        raise RuntimeError("fake server did not start (exit code %s, output %r)" % (proc.poll(), line))
    # The server writes nothing more to stdout; drain it anyway.
    threading.Thread(target=lambda: proc.stdout.read(), daemon=True).start()
    return FakeServer(proc, ready, user, password)
