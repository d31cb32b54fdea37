"""The fake server answers reads in the shapes a real server does: the
exchanges in server-replies.json (measured on a real server) are replayed
against it in order, and every read's result must have the same keys, each
holding a value of the same JSON type, as the real one's."""

import base64
import json
import os
import ssl
import time
import urllib.error
import urllib.request

from conftest import ROOT

REPLIES = os.path.join(ROOT, "tests", "fake_server", "server-replies.json")
# The exchanges of configuration packages as a real server (2.13.6) answers
# them; "<stage>" stands for the stage the last upload made.
PACKAGE_REPLIES = os.path.join(ROOT, "tests", "fake_server", "config-package-replies.json")

# Objects whose keys are fixed by the server rather than by what a user set.
FIXED_SHAPE = {"source_location", "execute", "update"}


def json_type(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, (int, float)):
        return "number"
    if isinstance(value, str):
        return "string"
    return "array" if isinstance(value, list) else "object"


def shape(value, fixed=True):
    """Each key's JSON type, nested into the objects whose keys are fixed."""
    out = {}
    for key, v in value.items():
        nested = isinstance(v, dict) and (fixed or key in FIXED_SHAPE)
        out[key] = shape(v, key in FIXED_SHAPE) if nested else json_type(v)
    return out


def entry_shape(entry):
    """A result's shape: its own keys, and its attributes' keys and types."""
    out = shape({k: v for k, v in entry.items() if k != "attrs"})
    out["attrs"] = shape(entry.get("attrs", {}), fixed=False)
    return out


def call(server, method, path, body):
    data = None if body is None else json.dumps(body).encode("utf-8")
    req = urllib.request.Request(server.root_url + path, data=data, method=method)
    token = base64.b64encode(("%s:%s" % (server.user, server.password)).encode()).decode()
    req.add_header("Authorization", "Basic " + token)
    req.add_header("Accept", "application/json")
    context = ssl.create_default_context(cafile=server.cert_path)
    context.check_hostname = False
    try:
        with urllib.request.urlopen(req, context=context, timeout=10) as resp:
            return resp.status, json.loads(resp.read() or b"null")
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b"null")


def test_every_read_has_the_shape_of_the_real_servers_reply(server):
    exchanges = json.load(open(REPLIES))
    compared = set()
    for exchange in exchanges:
        method, path = exchange["request"].split(" ", 1)
        status, reply = call(server, method, path.replace('"', "%22"), exchange.get("body"))
        want = exchange["reply"]
        if method != "GET" or not isinstance(want, dict) or not want.get("results"):
            continue
        case = "%s (%s)" % (exchange["case"], exchange["request"])
        assert status == exchange["http"], case
        assert reply.get("results"), case
        real, fake = want["results"][0], reply["results"][0]
        assert entry_shape(fake) == entry_shape(real), case
        compared.add(real["type"])
    # Every kind the reference reads.
    assert compared == {"TimePeriod", "UserGroup", "ServiceGroup", "NotificationCommand",
                        "EventCommand", "Host", "Service", "User", "Notification", "Dependency",
                        "ScheduledDowntime", "ApiUser", "Zone", "Downtime"}


def deep_shape(value):
    """The JSON types of a value, of every key and of a list's first element."""
    if isinstance(value, dict):
        return {k: deep_shape(v) for k, v in value.items()}
    if isinstance(value, list):
        return [deep_shape(value[0])] if value else []
    return json_type(value)


def wait_for(server, stage, what):
    """Until the stage is validated, or validated and loaded."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        config = server.config()
        info = config["packages"]["p"]["stages"].get(stage, {})
        if info.get("status") is not None and (
                what == "validated" or config["loaded_stages"].get("p") == stage):
            try:
                if server.api("GET", "/v1/config/packages")[0] == 200:
                    return
            except OSError:  # the server reloads
                pass
        time.sleep(0.1)
    raise AssertionError("stage %s not %s" % (stage, what))


def test_configuration_packages_answer_in_the_shapes_and_texts_of_the_real_server(server):
    stage = None
    for exchange in json.load(open(PACKAGE_REPLIES)):
        case = "%s (%s)" % (exchange["case"], exchange["request"])
        if exchange.get("wait"):
            wait_for(server, stage, exchange["wait"])
        method, path = exchange["request"].split(" ", 1)
        status, text = server.api(method, path.replace("<stage>", stage or ""),
                                  exchange.get("body"), accept=exchange.get("accept", "application/json"))
        assert status == exchange["http"], (case, text)
        if "reply" in exchange:
            reply, want = json.loads(text), exchange["reply"]
            assert deep_shape(reply) == deep_shape(want), case
            results = reply.get("results") or [reply]
            for got, real in zip(results, want.get("results") or [want]):
                # The server's own texts, word for word.
                for key in ("status", "code", "package", "name", "error"):
                    assert got.get(key) == real.get(key), (case, key)
                stage = got.get("stage", stage)
        if "text" in exchange:
            assert text.strip() == exchange["text"], case
        for line in exchange.get("lines", []):
            line = line.replace("<stage>", stage)
            assert any(l.endswith(line) or l.strip() == line for l in text.split("\n")), (case, line)
        if "errors" in exchange:
            assert exchange["errors"] in " ".join(json.loads(text)["results"][0]["errors"]), case
