"""The HTTP and TLS layer: requests read from a socket, replies written, the
HTTPS listener and client certificates as logins."""

import base64
import json
import socket
import ssl
import struct
import subprocess
import threading
import time

from model import *  # noqa: F401,F403


class Request:
    def __init__(self, method, target, headers, body):
        self.method = method
        self.target = target
        self.headers = headers
        self.body = body
        self.body_text = body.decode("utf-8", errors="replace")
        # The CN of a client certificate that logs in (see ClientLogins), or None.
        self.client_cn = None

    def header(self, name):
        name = name.lower()
        for key, value in self.headers:
            if key.lower() == name:
                return value
        return None

    def header_values(self, name):
        name = name.lower()
        return [v for k, v in self.headers if k.lower() == name]


class BadRequest(Exception):
    pass


class Reader:
    """Buffered reads from a (TLS) socket."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError()
        self.buf += chunk

    def read_until(self, delim, limit):
        while True:
            at = self.buf.find(delim)
            if at >= 0:
                out, self.buf = self.buf[:at], self.buf[at + len(delim):]
                return out
            if len(self.buf) > limit:
                raise BadRequest("line too long")
            self.fill()

    def read_exact(self, n):
        while len(self.buf) < n:
            self.fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out


def read_request(sock, reader=None):
    """One HTTP/1.x request, or None when the client closed before sending any.
    `reader` carries what a kept connection buffered beyond the last request."""
    reader = reader or Reader(sock)
    try:
        while True:
            try:
                reader.fill()
            except EOFError:
                if reader.buf.strip(b"\r\n"):
                    raise BadRequest("connection closed inside the request head")
                return None
            reader.buf = reader.buf.lstrip(b"\r\n")
            if reader.buf:
                break
        head = reader.read_until(b"\r\n\r\n", MAX_HEAD)
    except EOFError:
        raise BadRequest("connection closed inside the request head")
    lines = head.decode("utf-8", errors="replace").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3 or not parts[0] or not parts[1] or not parts[2].startswith("HTTP/"):
        raise BadRequest("malformed request line %r" % lines[0][:200])
    method, target, _ = parts
    headers = []
    for line in lines[1:]:
        name, sep, value = line.partition(":")
        if not sep or not name or name != name.strip():
            raise BadRequest("malformed header line %r" % line[:200])
        headers.append((name, value.strip(" \t")))
    req = Request(method, target, headers, b"")

    def expect_continue():
        if (req.header("Expect") or "").lower() == "100-continue":
            sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")

    try:
        if "chunked" in (req.header("Transfer-Encoding") or "").lower():
            expect_continue()
            body = b""
            while True:
                size_line = reader.read_until(b"\r\n", 1024).split(b";")[0].strip()
                try:
                    size = int(size_line, 16)
                except ValueError:
                    raise BadRequest("bad chunk size")
                if size == 0:
                    while reader.read_until(b"\r\n", MAX_HEAD):
                        pass
                    break
                body += reader.read_exact(size)
                if len(body) > MAX_BODY:
                    raise BadRequest("body too large")
                reader.read_exact(2)
        else:
            lengths = set(v.strip() for v in req.header_values("Content-Length"))
            length = 0
            if lengths:
                text = lengths.pop()
                if lengths or not text.isdigit():
                    raise BadRequest("bad Content-Length")
                length = int(text)
                if length > MAX_BODY:
                    raise BadRequest("body too large")
            if length:
                expect_continue()
            body = reader.read_exact(length)
    except EOFError:
        raise BadRequest("connection closed inside the request body")
    return Request(method, target, headers, body)


def wants_close(req):
    """Whether the client asks for one request per connection."""
    tokens = [t.strip().lower() for v in req.header_values("Connection") for t in v.split(",")]
    return "close" in tokens


def keep_alive(reply):
    """The reply with "Connection: keep-alive" in place of "Connection: close"."""
    head, sep, body = reply.partition(b"\r\n\r\n")
    return head.replace(b"\r\nConnection: close", b"\r\nConnection: keep-alive") + sep + body


def http_response(status, body, content_type="application/json", reason=None, extra=None,
                  content_length=None):
    if isinstance(body, str):
        body = body.encode("utf-8")
    lines = ["HTTP/1.1 %d %s" % (status, reason if reason is not None else reason_for(status))]
    extra = dict(extra or {})
    has_length = any(k.lower() == "content-length" for k in extra)
    if content_type is not None:
        lines.append("Content-Type: %s" % content_type)
    lines.append("Server: Korvia2/r2.14.0-fake")
    for key, value in extra.items():
        lines.append("%s: %s" % (key, value))
    if not has_length:
        lines.append("Content-Length: %d" % (len(body) if content_length is None else content_length))
    lines.append("Connection: close")
    return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8") + body




class TlsServer:
    """HTTPS listener: one thread per connection, kept open for further
    requests unless the client asks for "Connection: close"."""

    def __init__(self, state, api, context, port, stop):
        self.state = state
        self.api = api
        self.context = context
        self.stop = stop
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(256)
        self.sock.settimeout(0.5)
        self.port = self.sock.getsockname()[1]
        # Set when the master dies: the listener is closed and open connections reset.
        self.dead = threading.Event()
        self.open = set()
        # TLS connections kept open between requests, while they wait for the next.
        self.kept = set()
        self.open_lock = threading.Lock()
        # Which client certificates log in; None: the server asks for none.
        self.logins = None
        self.cert_path = None  # the certificate it serves

    def die(self):
        """Stops abruptly: no more connections, and every open one is reset
        without a reply, whatever it was doing."""
        if self.dead.is_set():
            return
        self.dead.set()
        log("master on port %d dies" % self.port)
        for end in (lambda: self.sock.shutdown(socket.SHUT_RDWR), self.sock.close):
            try:
                end()
            except OSError:
                pass
        with self.open_lock:
            conns = list(self.open)
        for raw in conns:
            try:
                raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                raw.shutdown(socket.SHUT_RD)
            except OSError:
                pass

    def serve(self):
        while not self.stop.is_set() and not self.dead.is_set():
            try:
                conn, addr = self.sock.accept()
            except socket.timeout:
                continue
            except OSError as e:
                if self.stop.is_set() or self.dead.is_set():
                    break
                log("accept failed: %s" % e)
                time.sleep(0.05)
                continue
            try:
                threading.Thread(target=self.handle, args=(conn, addr), daemon=True).start()
            except RuntimeError as e:
                log("cannot start a connection thread: %s" % e)
                conn.close()

    def handle(self, raw, addr):
        conn = None
        with self.open_lock:
            self.open.add(raw)
        try:
            with self.state.lock:
                small_records = self.state.small_records
            # The real server keeps Nagle's algorithm on; replies in small
            # records then wait for the client's acknowledgement of the first.
            raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 0 if small_records else 1)
            raw.settimeout(HANDSHAKE_TIMEOUT)
            try:
                context = self.context() if callable(self.context) else self.context
                conn = context.wrap_socket(raw, server_side=True)
            except (OSError, ValueError) as e:
                log("%s:%d: TLS handshake failed: %s" % (addr[0], addr[1], e))
                return
            reader = Reader(conn)
            kept = False
            while self.serve_one(conn, reader, addr, small_records, kept):
                kept = True
        except Exception as e:  # one bad client never takes the server down
            log("%s:%d: connection error: %s: %s" % (addr[0], addr[1], type(e).__name__, e))
        finally:
            with self.open_lock:
                self.open.discard(raw)
                self.kept.discard(conn)
            if self.dead.is_set():
                try:
                    raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                except OSError:
                    pass
                conn = None
            for s in (conn, raw):
                if s is not None:
                    try:
                        s.close()
                    except OSError:
                        pass

    def serve_one(self, conn, reader, addr, small_records, kept=False):
        """Serves one request; True when the connection is kept for another.
        `kept`: the connection served one before and waited for this one."""
        conn.settimeout(READ_TIMEOUT)
        waiting_since = time.monotonic()
        try:
            req = read_request(conn, reader)
        except socket.timeout:
            return False
        except BadRequest as e:
            log("%s:%d: bad request: %s" % (addr[0], addr[1], e))
            conn.sendall(http_response(400, json.dumps(
                {"error": 400, "status": "Bad request: %s" % e})))
            return False
        finally:
            with self.open_lock:
                self.kept.discard(conn)
        if req is None:
            return False
        with self.state.lock:
            timeout = self.state.keep_alive_timeout
        if kept and timeout is not None and time.monotonic() - waiting_since > timeout:
            # The server gave the connection up while it waited, without a
            # word the client could notice: the request is dropped unread.
            log("%s:%d: kept connection given up after %.1f s; %s %s dropped"
                % (addr[0], addr[1], time.monotonic() - waiting_since, req.method, req.target))
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return False
        if self.logins is not None:
            req.client_cn = self.logins.cn_of(conn)
        self.state.record({"method": req.method, "path": req.target,
                           "headers": [list(h) for h in req.headers], "body": req.body_text,
                           "tls_resumed": bool(conn.session_reused), "client_port": addr[1],
                           "client_cn": req.client_cn})
        log("%s %s" % (req.method, req.target))
        rule = self.state.match_fault(req.method, req.target)
        if rule is not None:
            self.apply_fault(conn, rule, req)
            return False
        reply = self.api.handle(req)
        if self.dead.is_set():
            return False
        with self.state.lock:
            keep = self.state.keep_alive and not wants_close(req)
        if keep:
            reply = keep_alive(reply)
            # Kept before the reply goes out: a client that has read it may
            # ask at once to close the connections that wait.
            with self.open_lock:
                self.kept.add(conn)
        self.send(conn, reply, small_records)
        if not keep:
            self.close_tls(conn)
            return False
        return True

    def send(self, conn, data, small_records):
        if not small_records:
            conn.sendall(data)
            return
        for at in range(0, len(data), SMALL_RECORD):
            conn.sendall(data[at:at + SMALL_RECORD])

    def close_kept(self):
        """Closes every kept connection that waits for its next request, as a
        server does whose keep-alive time ran out."""
        with self.open_lock:
            conns = list(self.kept)
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        return len(conns)

    def close_tls(self, conn):
        try:
            conn.settimeout(1.0)
            conn.unwrap()
        except (OSError, ValueError):
            pass

    def apply_fault(self, conn, rule, req=None):
        log("fault: %s" % json.dumps(rule, sort_keys=True))
        delay = rule.get("delay", 0)
        if delay and self.stop.wait(delay):
            return
        action = rule.get("action", "reply")
        if action == "die":
            # The request takes effect; with "answer" its reply goes out, and
            # with "copy" false the change dies with this master.
            reply = self.api.handle(req, copy=rule.get("copy", True))
            if rule.get("answer"):
                conn.sendall(reply)
                try:
                    conn.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
            self.die()
            return
        if rule.get("apply") and action != "pass":
            # The request takes effect, but its reply never leaves.
            self.api.handle(req)
        status = rule.get("status", 200)
        reason = rule.get("reason")
        content_type = rule.get("content_type", "application/json")
        headers = rule.get("headers")
        body = rule.get("body", "").encode("utf-8")
        if "body_base64" in rule:
            body = base64.b64decode(rule["body_base64"])
        if action in ("stream", "pass"):
            self.apply_hostile_fault(conn, rule, req)
        elif action == "reply":
            conn.sendall(http_response(status, body, content_type, reason, headers))
            self.close_tls(conn)
        elif action == "truncate":
            if not body:
                body = b'{"results":[{"code":200,"status":"Object was created"}]}'
            full = http_response(status, body, content_type, reason, headers,
                                 content_length=len(body) + 16)
            head_len = len(full) - len(body)
            conn.sendall(full[:head_len + len(body) // 2])
            self.close_tls(conn)
        elif action == "close":
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        elif action == "reset":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif action == "hang":
            conn.settimeout(0.25)
            while not self.stop.is_set():
                try:
                    data = conn.recv(4096)
                except socket.timeout:
                    continue
                except OSError:
                    break
                if not data:
                    break


    def apply_hostile_fault(self, conn, rule, req):
        """`pass`: the request is served as usual after the delay (a held reply).
        `stream`: a head without length, then prefix, filler repeated up to `size`
        bytes (without `size` until the client leaves), suffix."""
        if rule["action"] == "pass":
            conn.sendall(self.api.handle(req))
            self.close_tls(conn)
            return
        status = rule.get("status", 200)
        head = ["HTTP/1.1 %d %s" % (status, rule.get("reason") or reason_for(status)),
                "Content-Type: %s" % rule.get("content_type", "application/json"),
                "Server: Korvia2/r2.14.0-fake", "Connection: close"]
        conn.settimeout(10)
        filler = rule["filler"].encode("utf-8")
        chunk = filler * max(1, 65536 // len(filler))
        size = rule.get("size")
        try:
            conn.sendall(("\r\n".join(head) + "\r\n\r\n").encode("utf-8"))
            conn.sendall(rule.get("prefix", "").encode("utf-8"))
            sent = 0
            while not self.stop.is_set() and (size is None or sent < size):
                part = chunk if size is None else chunk[:size - sent]
                conn.sendall(part)
                sent += len(part)
            conn.sendall(rule.get("suffix", "").encode("utf-8"))
        except (OSError, ValueError):
            return
        self.close_tls(conn)




class ClientLogins:
    """Client certificates as logins, as the real server takes them: the
    handshake accepts a certificate of any authority it is given, but only
    one that the cluster's CA signed logs in, as the API user whose
    client_cn is its CN."""

    def __init__(self, cluster_ca):
        self.cluster_ca = cluster_ca
        self.lock = threading.Lock()
        self.verdicts = {}  # certificate (DER) -> CN that logs in, or None

    def cn_of(self, conn):
        der = conn.getpeercert(binary_form=True)
        if not der:
            return None
        with self.lock:
            if der in self.verdicts:
                return self.verdicts[der]
        cn = self.judge(der, conn.getpeercert())
        with self.lock:
            self.verdicts[der] = cn
        return cn

    def judge(self, der, parsed):
        proc = subprocess.run(["openssl", "verify", "-CAfile", self.cluster_ca],
                              input=ssl.DER_cert_to_PEM_cert(der).encode(), capture_output=True)
        if proc.returncode != 0:
            log("client certificate not signed by the cluster's CA: no login")
            return None
        for rdn in parsed.get("subject", ()):
            for key, value in rdn:
                if key == "commonName":
                    return value
        return None


def tls_context(cert, key, client_cas, no_resumption):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    if no_resumption:
        context.options |= ssl.OP_NO_TICKET
        context.num_tickets = 0
    if client_cas:
        # Asked for, never required: without one a request logs in by password.
        context.verify_mode = ssl.CERT_OPTIONAL
        for ca in client_cas:
            context.load_verify_locations(cafile=ca)
    return context
