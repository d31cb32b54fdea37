"""The control endpoints of the plain-HTTP port: the request log, planted
objects and replies, faults and settings."""

import base64
import json
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from model import *  # noqa: F401,F403
from http_layer import *  # noqa: F401,F403


def validate_fault(rule):
    if not isinstance(rule, dict):
        return "a fault rule must be a JSON object"
    action = rule.get("action", "reply")
    if action not in FAULT_ACTIONS:
        return "unknown action %r" % action
    for key in ("method", "path", "path_prefix", "body", "reason", "content_type"):
        if key in rule and not isinstance(rule[key], str):
            return "%s must be a string" % key
    if "count" in rule and (not isinstance(rule["count"], int) or isinstance(rule["count"], bool)
                            or rule["count"] < 1):
        return "count must be a positive integer"
    if "skip" in rule and (not isinstance(rule["skip"], int) or isinstance(rule["skip"], bool)
                           or rule["skip"] < 0):
        return "skip must be a non-negative integer"
    if "status" in rule and (not isinstance(rule["status"], int) or not 100 <= rule["status"] <= 999):
        return "status must be an integer 100..999"
    if "delay" in rule and (not isinstance(rule["delay"], (int, float)) or rule["delay"] < 0):
        return "delay must be a non-negative number"
    for switch in ("apply", "answer", "copy"):
        if switch in rule and not isinstance(rule[switch], bool):
            return "%s must be true or false" % switch
    if "headers" in rule and (not isinstance(rule["headers"], dict)
                              or not all(isinstance(v, str) for v in rule["headers"].values())):
        return "headers must be an object of strings"
    return validate_hostile_fault(rule)


def validate_hostile_fault(rule):
    """Checks the keys of the body-shaping faults: raw bodies and streamed ones."""
    for key in ("body_base64", "prefix", "filler", "suffix"):
        if key in rule and not isinstance(rule[key], str):
            return "%s must be a string" % key
    if "body_base64" in rule:
        try:
            base64.b64decode(rule["body_base64"], validate=True)
        except ValueError:
            return "body_base64 must be base64"
    if "size" in rule and (not isinstance(rule["size"], int) or isinstance(rule["size"], bool)
                           or rule["size"] < 0):
        return "size must be a non-negative integer"
    if rule.get("action") == "stream" and not rule.get("filler"):
        return "a stream needs a filler"
    return None




def make_control_handler(state, tls=None):
    class ControlHandler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "fake-korvia2-control"
        disable_nagle_algorithm = True

        def log_message(self, fmt, *args):
            log("control: " + fmt % args)

        def reply(self, status, doc):
            body = json.dumps(doc, ensure_ascii=False, sort_keys=True).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True

        def fail(self, status, text):
            self.reply(status, {"error": text})

        def body_json(self):
            length = int(self.headers.get("Content-Length") or 0)
            data = self.rfile.read(length) if length else b""
            return parse_json(data.decode("utf-8", errors="replace"))

        def dispatch(self):
            path = self.path.partition("?")[0]
            segments = path.split("/")
            try:
                if path == "/health" and self.command == "GET":
                    return self.reply(200, {"ok": True})
                if path == "/requests":
                    if self.command == "GET":
                        with state.lock:
                            return self.reply(200, list(state.requests))
                    if self.command == "DELETE":
                        with state.lock:
                            state.requests = []
                        return self.reply(200, {"ok": True})
                if path == "/faults":
                    if self.command == "GET":
                        with state.lock:
                            return self.reply(200, list(state.faults))
                    if self.command == "POST":
                        rule = self.body_json()
                        problem = validate_fault(rule)
                        if problem:
                            return self.fail(400, problem)
                        with state.lock:
                            state.faults.append(rule)
                        return self.reply(200, {"ok": True})
                    if self.command == "DELETE":
                        with state.lock:
                            state.faults = []
                        return self.reply(200, {"ok": True})
                if path == "/settings":
                    if self.command == "GET":
                        with state.lock:
                            return self.reply(200, {"float_numbers": state.float_numbers,
                                                    "frozen_attrs": list(state.frozen_attrs),
                                                    "small_records": state.small_records,
                                                    "keep_alive": state.keep_alive,
                                                    "keep_alive_timeout":
                                                        state.keep_alive_timeout,
                                                    "validate_references":
                                                        state.validate_references})
                    if self.command == "PUT":
                        doc = self.body_json()
                        if not isinstance(doc, dict) or not isinstance(doc.get("float_numbers", False), bool):
                            return self.fail(400, "expected {\"float_numbers\": true|false}")
                        frozen = doc.get("frozen_attrs", [])
                        if not isinstance(frozen, list) or not all(isinstance(k, str) for k in frozen):
                            return self.fail(400, "expected {\"frozen_attrs\": [names]}")
                        for switch in ("small_records", "keep_alive", "validate_references"):
                            if not isinstance(doc.get(switch, False), bool):
                                return self.fail(400, "expected {\"%s\": true|false}" % switch)
                        timeout = doc.get("keep_alive_timeout")
                        if timeout is not None and (isinstance(timeout, bool) or
                                                    not isinstance(timeout, (int, float)) or
                                                    timeout <= 0):
                            return self.fail(400, "expected {\"keep_alive_timeout\": seconds or null}")
                        with state.lock:
                            if "keep_alive_timeout" in doc:
                                state.keep_alive_timeout = timeout
                            for switch in ("small_records", "keep_alive", "validate_references"):
                                if switch in doc:
                                    setattr(state, switch, doc[switch])
                            if "float_numbers" in doc:
                                state.float_numbers = doc["float_numbers"]
                            if "frozen_attrs" in doc:
                                state.frozen_attrs = frozen
                        return self.reply(200, {"ok": True})
                if path == "/clock":
                    if self.command == "GET":
                        with state.lock:
                            return self.reply(200, {"now": state.now(), "set": state.clock is not None})
                    if self.command == "PUT":
                        doc = self.body_json()
                        now = doc.get("now") if isinstance(doc, dict) else False
                        if now is not None and (isinstance(now, bool) or not isinstance(now, (int, float))):
                            return self.fail(400, "expected {\"now\": Unix seconds or null}")
                        with state.lock:
                            state.clock = now
                        return self.reply(200, {"ok": True})
                if path == "/close-kept" and self.command == "POST" and tls is not None:
                    return self.reply(200, {"closed": tls.close_kept()})
                if path == "/die" and self.command == "POST" and tls is not None:
                    tls.die()
                    return self.reply(200, {"ok": True})
                if path == "/replication" and self.command == "PUT":
                    doc = self.body_json()
                    delay = doc.get("delay") if isinstance(doc, dict) else None
                    if isinstance(delay, bool) or not isinstance(delay, (int, float)) or delay < 0:
                        return self.fail(400, "expected {\"delay\": seconds}")
                    with state.lock:
                        state.replication_delay = float(delay)
                    return self.reply(200, {"ok": True})
                if path == "/reset" and self.command == "POST":
                    state.reset()
                    return self.reply(200, {"ok": True})
                if path == "/model" and self.command == "GET":
                    return self.reply(200, {"kinds": KINDS,
                                            "attrs": {k: sorted(v) for k, v in KNOWN_ATTRS.items()},
                                            "references": REFERENCES,
                                            "node": {"zones": NODE_ZONE,
                                                     "endpoints": NODE_ENDPOINT}})
                if path == "/objects" and self.command == "GET":
                    state.expire_downtimes()
                    # Numbers as a read of the API writes them.
                    with state.lock:
                        return self.reply(200, numbers_as(state.objects, False))
                if len(segments) == 4 and segments[:2] == ["", "templates"] and segments[3]:
                    return self.template_call(segments[2], urllib.parse.unquote(segments[3], errors="replace"))
                if len(segments) == 4 and segments[:2] == ["", "objects"] and segments[3]:
                    return self.object_call(segments[2], urllib.parse.unquote(segments[3], errors="replace"))
                return self.fail(404, "no such control path: %s %s" % (self.command, path))
            except ValueError as e:
                return self.fail(400, "invalid JSON body: %s" % e)

        def template_call(self, kind, name):
            if kind not in KINDS:
                return self.fail(404, "unknown kind %r" % kind)
            if self.command == "PUT":
                attrs = self.body_json() if int(self.headers.get("Content-Length") or 0) else {}
                if not isinstance(attrs, dict):
                    return self.fail(400, "expected the attributes the template sets")
                with state.lock:
                    state.templates[kind][name] = attrs
                return self.reply(200, {"ok": True})
            if self.command == "DELETE":
                with state.lock:
                    if state.templates[kind].pop(name, None) is None:
                        return self.fail(404, "no such template")
                return self.reply(200, {"ok": True})
            return self.fail(405, "method not allowed")

        def object_call(self, kind, name):
            if kind not in KINDS:
                return self.fail(404, "unknown kind %r" % kind)
            if self.command == "GET":
                with state.lock:
                    attrs = state.objects[kind].get(name)
                if attrs is None:
                    return self.fail(404, "no such object")
                return self.reply(200, numbers_as(attrs, False))
            if self.command in ("PUT", "PATCH"):
                attrs = self.body_json()
                if not isinstance(attrs, dict):
                    return self.fail(400, "expected an attrs object")
                with state.lock:
                    stored_templates = False
                    if self.command == "PATCH":
                        current = state.objects[kind].get(name)
                        if current is None:
                            return self.fail(404, "no such object")
                        stored_templates = "templates" not in attrs
                        merged = dict(current)
                        merged.update(attrs)
                        merged.pop("version", None)
                        attrs = merged
                    state.objects[kind][name] = build_attrs(kind, name, attrs, state.next_version(),
                                                            stored_templates)
                    return self.reply(200, state.objects[kind][name])
            if self.command == "DELETE":
                with state.lock:
                    if state.objects[kind].pop(name, None) is None:
                        return self.fail(404, "no such object")
                return self.reply(200, {"ok": True})
            return self.fail(405, "method not allowed")

        do_GET = do_PUT = do_POST = do_PATCH = do_DELETE = dispatch

    return ControlHandler


class ControlServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def handle_error(self, request, client_address):
        log("control: error serving %s" % (client_address,))
