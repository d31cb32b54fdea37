#!/usr/bin/env python3
"""Fake Korvia2 API server (REST API v1) for the provider's tests and demo.

Serves HTTPS with a freshly generated self-signed certificate and keeps an
in-memory object store. A plain-HTTP control port lets tests read the request
log, plant objects and replies, and inject connection faults. See README.md.
"""

import argparse
import base64
import json
import os
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pki  # noqa: E402

# Path segment -> type name.
KINDS = {
    "hosts": "Host",
    "hostgroups": "HostGroup",
    "services": "Service",
    "checkcommands": "CheckCommand",
    "notifications": "Notification",
    "users": "User",
    "dependencies": "Dependency",
    "scheduleddowntimes": "ScheduledDowntime",
    "timeperiods": "TimePeriod",
    "usergroups": "UserGroup",
    "servicegroups": "ServiceGroup",
    "notificationcommands": "NotificationCommand",
    "eventcommands": "EventCommand",
    "downtimes": "Downtime",
    "apiusers": "ApiUser",
    "zones": "Zone",
    "endpoints": "Endpoint",
}

# The node's own zone and endpoint, as its configuration files define them.
NODE_ZONE = "vm"
NODE_ENDPOINT = "vm"
NODE_ENDPOINT_ATTRS = {"host": "127.0.0.1", "port": "5665"}

# Kinds without custom variables.
NO_VARS_KINDS = {"downtimes", "apiusers", "zones", "endpoints"}

# Attributes a read never returns, per kind. A group's `assign_name` stands for
# the `assign where` rule of the server's configuration files: a glob that the
# short names of the objects it takes in match.
HIDDEN_ATTRS = {"apiusers": {"password", "password_hash"}, "hostgroups": {"assign_name"},
                "servicegroups": {"assign_name"}, "usergroups": {"assign_name"}}

# The group kind of each kind whose objects list groups.
GROUP_KINDS = {"hosts": "hostgroups", "services": "servicegroups", "users": "usergroups",
               "hostgroups": "hostgroups", "servicegroups": "servicegroups",
               "usergroups": "usergroups"}

# Kinds whose objects only the actions create and remove.
RUNTIME_KINDS = {"downtimes"}

# Attributes a host and a service share beside those of their own.
CHECKABLE_ATTRS = {
    "action_url", "check_command", "check_interval", "check_period", "check_timeout",
    "command_endpoint", "display_name", "enable_active_checks", "enable_event_handler",
    "enable_flapping", "enable_notifications", "enable_passive_checks", "enable_perfdata",
    "event_command", "flapping_ignore_states", "flapping_threshold", "flapping_threshold_high",
    "flapping_threshold_low", "groups", "icon_image", "icon_image_alt", "max_check_attempts",
    "notes", "notes_url", "retry_interval", "templates", "vars", "volatile", "zone",
}
COMMAND_ATTRS = {"arguments", "command", "env", "templates", "timeout", "vars", "zone"}

# Attributes a create (or modify) may set, per kind.
KNOWN_ATTRS = {
    "hosts": CHECKABLE_ATTRS | {"address", "address6"},
    "hostgroups": {
        "action_url", "display_name", "groups", "notes", "notes_url", "templates", "vars", "zone",
    },
    "services": CHECKABLE_ATTRS | {"host_name"},
    "checkcommands": COMMAND_ATTRS,
    "notifications": {
        "command", "command_endpoint", "host_name", "interval", "period", "service_name", "states",
        "templates",
        "times", "types", "user_groups", "users", "vars", "zone",
    },
    "users": {
        "display_name", "email", "enable_notifications", "groups", "pager", "period", "states",
        "templates", "types", "vars", "zone",
    },
    "dependencies": {
        "child_host_name", "child_service_name", "disable_checks", "disable_notifications",
        "ignore_soft_states", "parent_host_name", "parent_service_name", "period", "states",
        "templates", "vars", "zone",
    },
    "scheduleddowntimes": {
        "author", "child_options", "comment", "duration", "fixed", "host_name", "ranges",
        "service_name", "templates", "vars", "zone",
    },
    "timeperiods": {
        "display_name", "excludes", "includes", "prefer_includes", "ranges", "templates", "vars",
        "zone",
    },
    "usergroups": {"display_name", "groups", "templates", "vars", "zone"},
    "servicegroups": {
        "action_url", "display_name", "groups", "notes", "notes_url", "templates", "vars", "zone",
    },
    "notificationcommands": COMMAND_ATTRS,
    "eventcommands": COMMAND_ATTRS,
    "downtimes": {
        "author", "comment", "duration", "end_time", "entry_time", "fixed", "host_name", "parent",
        "scheduled_by", "service_name", "start_time", "triggered_by", "templates", "zone",
    },
    "apiusers": {"client_cn", "password", "password_hash", "permissions", "templates", "zone"},
    "zones": {"endpoints", "global", "parent", "templates", "zone"},
    "endpoints": {"host", "log_duration", "port", "templates", "zone"},
}

# Attributes that hold a number (or a boolean), per kind.
CHECKABLE_NUMBERS = {
    "check_interval", "enable_active_checks", "enable_event_handler", "enable_flapping",
    "enable_notifications", "enable_passive_checks", "enable_perfdata", "flapping_threshold",
    "flapping_threshold_high", "flapping_threshold_low", "max_check_attempts", "retry_interval",
    "volatile",
}
NUMBER_ATTRS = {
    "hosts": CHECKABLE_NUMBERS,
    "services": CHECKABLE_NUMBERS,
    "users": {"enable_notifications"},
    "notifications": {"interval"},
    "checkcommands": {"timeout"},
    "notificationcommands": {"timeout"},
    "eventcommands": {"timeout"},
    "timeperiods": {"prefer_includes"},
    "dependencies": {"disable_checks", "disable_notifications", "ignore_soft_states"},
    "scheduleddowntimes": {"duration", "fixed"},
    "zones": {"global"},
    "endpoints": {"log_duration"},
}

# Attributes the server keeps as whole numbers, dropping a fraction: a
# command's timeout of 2.5 reads back as 2.
WHOLE_NUMBER_ATTRS = {kind: {"timeout"} for kind in
                      ("checkcommands", "notificationcommands", "eventcommands")}

# Defaults the server reports for attributes a create left out.
CHECKABLE_DEFAULTS = {
    "action_url": "", "check_command": "", "check_interval": 300, "check_period": "",
    "check_timeout": None, "command_endpoint": "", "enable_active_checks": True,
    "enable_event_handler": True, "enable_flapping": False, "enable_notifications": True,
    "enable_passive_checks": True, "enable_perfdata": True, "event_command": "",
    "flapping_ignore_states": None, "flapping_threshold": 0, "flapping_threshold_high": 30,
    "flapping_threshold_low": 25, "groups": [], "icon_image": "", "icon_image_alt": "",
    "max_check_attempts": 3, "notes": "", "notes_url": "", "retry_interval": 60, "volatile": False,
}
COMMAND_DEFAULTS = {"arguments": None, "command": None, "env": None, "timeout": 60}
KIND_DEFAULTS = {
    "hosts": dict(CHECKABLE_DEFAULTS, address="", address6=""),
    "hostgroups": {"action_url": "", "groups": [], "notes": "", "notes_url": ""},
    "services": dict(CHECKABLE_DEFAULTS),
    "checkcommands": dict(COMMAND_DEFAULTS),
    "notifications": {
        "command": "", "command_endpoint": "", "interval": 1800, "period": "", "states": [],
        "times": None, "types": [], "user_groups": [], "users": [],
    },
    "users": {
        "email": "", "enable_notifications": True, "groups": [], "pager": "", "period": "",
        "states": [], "types": [],
    },
    "dependencies": {
        "child_service_name": "", "disable_checks": False, "disable_notifications": True,
        "ignore_soft_states": True, "parent_host_name": "", "parent_service_name": "", "period": "",
        "states": None,
    },
    "scheduleddowntimes": {
        "author": "", "child_options": "DowntimeNoChildren", "comment": "", "duration": 0,
        "fixed": True, "ranges": None,
    },
    "timeperiods": {"excludes": [], "includes": [], "prefer_includes": True, "ranges": None},
    "usergroups": {"groups": None},
    "servicegroups": {"action_url": "", "groups": None, "notes": "", "notes_url": ""},
    "notificationcommands": dict(COMMAND_DEFAULTS),
    "eventcommands": dict(COMMAND_DEFAULTS),
    "downtimes": {
        "author": "", "authoritative_zone": "", "comment": "", "config_owner": "",
        "config_owner_hash": "", "duration": 0, "end_time": 0, "entry_time": 0, "fixed": True,
        "legacy_id": 0, "parent": "", "remove_time": 0, "scheduled_by": "", "service_name": "",
        "start_time": 0, "trigger_time": 0, "triggered_by": "", "triggers": [],
        "was_cancelled": False,
    },
    "apiusers": {"client_cn": "", "password": "", "password_hash": "", "permissions": None},
    "zones": {"all_parents": [], "endpoints": None, "global": False, "parent": ""},
    "endpoints": {"host": "", "log_duration": 86400, "port": "5665"},
}

# State the server keeps beside the configuration, as a new object reads it.
CHECKABLE_STATE = {
    "acknowledgement": 0, "acknowledgement_expiry": 0, "acknowledgement_last_change": 0,
    "check_attempt": 1, "downtime_depth": 0, "executions": None, "flapping": False,
    "flapping_current": 0, "flapping_last_change": 0, "force_next_check": False,
    "force_next_notification": False, "handled": False, "last_check": -1,
    "last_check_result": None, "last_hard_state": 0, "last_hard_state_change": 0,
    "last_reachable": True, "last_state": 0, "last_state_change": 0, "last_state_type": 0,
    "last_state_unreachable": 0, "next_check": 0, "next_update": 0, "previous_state_change": 0,
    "problem": False, "severity": 0, "state": 0, "state_type": 0,
}
KIND_STATE = {
    "hosts": dict(CHECKABLE_STATE, last_state_down=0, last_state_up=0),
    "services": dict(CHECKABLE_STATE, last_state_critical=0, last_state_ok=0,
                     last_state_unknown=0, last_state_warning=0),
    "checkcommands": {"execute": {
        "arguments": ["checkable", "cr", "resolvedMacros", "useResolvedMacros"],
        "deprecated": False, "name": "Internal#PluginCheck", "side_effect_free": False,
        "type": "Function"}},
    "notificationcommands": {"execute": {
        "arguments": ["notification", "user", "cr", "itype", "author", "comment",
                      "resolvedMacros", "useResolvedMacros"],
        "deprecated": False, "name": "Internal#PluginNotification", "side_effect_free": False,
        "type": "Function"}},
    "eventcommands": {"execute": {
        "arguments": ["checkable", "resolvedMacros", "useResolvedMacros"], "deprecated": False,
        "name": "Internal#PluginEvent", "side_effect_free": False, "type": "Function"}},
    "notifications": {
        "last_notification": 0, "last_problem_notification": 0, "next_notification": 0,
        "no_more_notifications": False, "notification_number": 0, "notified_problem_users": [],
    },
    "users": {"last_notification": 0},
    "timeperiods": {
        "is_inside": False, "segments": [], "valid_begin": None, "valid_end": None,
        "update": {"arguments": ["tp", "begin", "end"], "deprecated": False,
                   "name": "Internal#LegacyTimePeriod", "side_effect_free": False,
                   "type": "Function"},
    },
}

# How many "!"-separated parts a well-formed name of the kind has at most.
NAME_PARTS = {"services": 2, "notifications": 3, "dependencies": 3, "scheduleddowntimes": 3,
              "downtimes": 3}

# The built-in template the server lists after an object's own name.
BUILTIN_TEMPLATES = {
    "checkcommands": "plugin-check-command",
    "notificationcommands": "plugin-notification-command",
    "eventcommands": "plugin-event-command",
    "timeperiods": "legacy-timeperiod",
}

# The templates of the server's default configuration, with the attributes
# they set; generic-host sets check_interval 1m, as measured.
DEFAULT_TEMPLATES = {
    "hosts": {"generic-host": {"check_interval": 60}},
    "services": {"generic-service": {"check_interval": 60}},
    "users": {"generic-user": {}},
    "checkcommands": {"plugin-check-command": {}},
    "notificationcommands": {"plugin-notification-command": {}},
    "eventcommands": {"plugin-event-command": {}},
    "timeperiods": {"legacy-timeperiod": {}},
}

# Kinds whose objects have a display name.
DISPLAY_NAME_KINDS = {"hosts", "hostgroups", "services", "users", "timeperiods", "usergroups",
                      "servicegroups"}

REASONS = {
    100: "Continue", 200: "OK", 201: "Created", 202: "Accepted", 204: "No Content",
    301: "Moved Permanently", 302: "Found", 304: "Not Modified", 400: "Bad Request",
    401: "Unauthorized", 403: "Forbidden", 404: "Not Found", 405: "Method Not Allowed",
    408: "Request Timeout", 409: "Conflict", 413: "Payload Too Large", 429: "Too Many Requests",
    431: "Request Header Fields Too Large", 500: "Internal Server Error", 501: "Not Implemented",
    502: "Bad Gateway", 503: "Service Unavailable", 504: "Gateway Timeout",
}

FAULT_ACTIONS = {"reply", "close", "hang", "reset", "truncate", "stream", "pass", "die"}
# Methods whose effect a master replicates to its peer.
WRITE_METHODS = {"PUT", "POST", "DELETE"}

INDEX_HTML = (
    "<html><head><title>Korvia2 API</title></head>"
    "<body><h1>Hello from Korvia2 API!</h1>"
    "<p>You are authenticated. Please read the documentation to learn how to use the API.</p>"
    "</body></html>\n"
)

MAX_HEAD = 64 * 1024
MAX_BODY = 16 * 1024 * 1024
HANDSHAKE_TIMEOUT = 10.0
READ_TIMEOUT = 30.0
# The size of the TLS records of replies with --small-records, as the real server writes them.
SMALL_RECORD = 1024

VERBOSE = False


def log(msg):
    if VERBOSE:
        sys.stderr.write("fake_korvia2: %s\n" % msg)
        sys.stderr.flush()


def reason_for(status):
    return REASONS.get(status, "Unknown")


def split_name(kind, name):
    """Derived attrs for a full object name: short name, host_name, service_name.

    Returns (derived, error) where error is None for a well-formed name.
    """
    if kind == "services":
        # The host and the service are the first two parts; the server drops
        # the rest (h!x!y names the service h!x).
        parts = name.split("!")
        host, short = parts[0], parts[1] if len(parts) > 1 else ""
        if len(parts) < 2 or not host or not short:
            return {"name": short or name, "host_name": host}, \
                "Invalid name '%s' for type 'Service': expected '<host>!<service>'." % name
        return {"name": short, "host_name": host}, None
    if kind == "dependencies":
        parts = name.split("!")
        if len(parts) == 2 and all(parts):
            return {"name": parts[1], "child_host_name": parts[0], "child_service_name": ""}, None
        if len(parts) == 3 and all(parts):
            return {"name": parts[2], "child_host_name": parts[0],
                    "child_service_name": parts[1]}, None
        return {"name": parts[-1], "child_host_name": parts[0]}, \
            ("Invalid name '%s' for type 'Dependency': expected '<host>!<name>' "
             "or '<host>!<service>!<name>'." % name)
    if kind in ("notifications", "scheduleddowntimes", "downtimes"):
        parts = name.split("!")
        if len(parts) == 2 and all(parts):
            return {"name": parts[1], "host_name": parts[0], "service_name": ""}, None
        if len(parts) == 3 and all(parts):
            return {"name": parts[2], "host_name": parts[0], "service_name": parts[1]}, None
        return {"name": parts[-1], "host_name": parts[0],
                "service_name": parts[1] if len(parts) > 2 else ""}, \
            ("Invalid name '%s' for type '%s': expected '<host>!<name>' "
             "or '<host>!<service>!<name>'." % (name, KINDS[kind]))
    return {"name": name}, None


def build_attrs(kind, name, given, version, stored_templates=False):
    """Full stored attrs: server defaults, then the given ones (nulls skipped).

    The server reports `templates` as the object's own short name followed by
    the templates it was created with; with stored_templates the given list is
    already in that form.
    """
    derived, _ = split_name(kind, name)
    short = derived["name"]
    given = dict(given)
    if not stored_templates and isinstance(given.get("templates"), list):
        builtin = [BUILTIN_TEMPLATES[kind]] if kind in BUILTIN_TEMPLATES else []
        given["templates"] = [short] + given["templates"] + [
            t for t in builtin if t not in given["templates"]]
    attrs = {
        "__name": name,
        "active": True,
        "ha_mode": 0,
        "original_attributes": None,
        "package": "_api",
        "paused": False,
        "templates": [short] + ([BUILTIN_TEMPLATES[kind]] if kind in BUILTIN_TEMPLATES else []),
        "source_location": source_location(kind, name),
        "type": KINDS[kind],
        "version": version,
        "zone": NODE_ZONE,
    }
    if kind not in NO_VARS_KINDS:
        attrs["vars"] = None
    if kind in DISPLAY_NAME_KINDS:
        attrs["display_name"] = short
    attrs.update(json.loads(json.dumps(KIND_STATE.get(kind, {}))))
    attrs.update(json.loads(json.dumps(KIND_DEFAULTS[kind])))
    for key, value in given.items():
        if value is not None:
            attrs[key] = value
    if kind in DISPLAY_NAME_KINDS and attrs.get("display_name") in ("", None):
        attrs["display_name"] = short
    if kind == "timeperiods" and attrs.get("valid_begin") is None:
        # The window of segments the server keeps, from the hour it was made.
        attrs["valid_begin"] = version - version % 3600
        attrs["valid_end"] = attrs["valid_begin"] + 32 * 3600
    if attrs["package"] != "_api" and "source_location" not in given:
        attrs["source_location"]["path"] = (
            "/etc/korvia2/zones.conf" if kind in ("zones", "endpoints")
            else "/etc/korvia2/conf.d/%s.conf" % kind)
    attrs.update(derived)
    attrs["__name"] = name
    attrs["type"] = KINDS[kind]
    return attrs


def as_doubles(value):
    """The value with every number as the server holds it, a 64-bit float:
    9007199254740993 becomes 9007199254740992. Raises ValueError for a number
    beyond every float."""
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, (int, float)):
        try:
            number = float(value)
        except OverflowError:
            raise ValueError("number out of range")
        if number != number or number in (float("inf"), float("-inf")):
            raise ValueError("number out of range")
        return number
    if isinstance(value, dict):
        return {k: as_doubles(v) for k, v in value.items()}
    if isinstance(value, list):
        return [as_doubles(v) for v in value]
    return value


def numbers_as(value, floats):
    """Every number as a float (floats) or integral numbers as integers, as
    the server writes a double: 9007199254740992 as digits, 1.2345678901234568e+29
    in exponent form."""
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, int):
        if floats:
            try:
                return float(value)
            except OverflowError:
                return value
        return value
    if isinstance(value, float):
        if not floats and value.is_integer() and abs(value) < 1e17:
            return int(value)
        return value
    if isinstance(value, dict):
        return {k: numbers_as(v, floats) for k, v in value.items()}
    if isinstance(value, list):
        return [numbers_as(v, floats) for v in value]
    return value


# The variable a filter names each kind's object by.
FILTER_VARIABLES = {kind: type_name.lower() for kind, type_name in KINDS.items()}


# A string literal's escapes beside \\, \" and three octal digits.
FILTER_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "b": "\b", "f": "\f"}


def _filter_tokens(text):
    """Tokens of a filter expression, or None for text it cannot split."""
    tokens, i = [], 0
    while i < len(text):
        c = text[i]
        if c.isspace():
            i += 1
        elif c == '"':
            j, out = i + 1, ""
            while j < len(text) and text[j] != '"':
                if ord(text[j]) < 0x20 or text[j] == "\x7f":
                    return None  # a control character must be written as an escape
                if text[j] == "\\" and j + 1 < len(text):
                    j += 1
                    octal = text[j:j + 3]
                    if len(octal) == 3 and all(d in "01234567" for d in octal):
                        out += chr(int(octal, 8))
                        j += 3
                        continue
                    out += FILTER_ESCAPES.get(text[j], text[j])
                    j += 1
                    continue
                out += text[j]
                j += 1
            if j >= len(text):
                return None
            tokens.append(("str", out))
            i = j + 1
        elif text.startswith("&&", i):
            tokens.append(("and", "&&"))
            i += 2
        elif text.startswith(("==", "!="), i):
            tokens.append(("op", text[i:i + 2]))
            i += 2
        elif c in "(),[]":
            tokens.append((c, c))
            i += 1
        elif c.isalpha() or c == "_":
            j = i
            while j < len(text) and (text[j].isalnum() or text[j] in "_."):
                j += 1
            tokens.append(("ref", text[i:j]))
            i = j
        else:
            return None
    return tokens


def _resolve(ref, kind, attrs, store):
    """The value a reference such as host.name stands for on one object."""
    var, _, attr = ref.partition(".")
    if not attr or "." in attr:
        raise KeyError(ref)
    if var == FILTER_VARIABLES[kind]:
        if attr in HIDDEN_ATTRS.get(kind, ()):
            raise KeyError(ref)
        if attr == "name" and "!" not in attrs.get("__name", ""):
            return attrs.get("__name")
        if attr not in attrs and attr not in KNOWN_ATTRS[kind]:
            raise KeyError(ref)
        return attrs.get(attr)
    if var == "host" and kind in ("services", "notifications"):
        if attr not in KNOWN_ATTRS["hosts"] and attr != "name":
            raise KeyError(ref)
        host = store["hosts"].get(attrs.get("host_name"), {})
        return attrs.get("host_name") if attr == "name" else host.get(attr)
    if var == "service" and kind == "notifications":
        if attr not in KNOWN_ATTRS["services"] and attr != "name":
            raise KeyError(ref)
        if attr == "name":
            return attrs.get("service_name")
        service = store["services"].get("%s!%s" % (attrs.get("host_name"), attrs.get("service_name")), {})
        return service.get(attr)
    raise KeyError(ref)


def _string_list(kinds):
    """Whether the tokens between [ and ] are string literals separated by commas."""
    return bool(kinds) and all(k == ("str" if i % 2 == 0 else ",") for i, k in enumerate(kinds)) \
        and len(kinds) % 2 == 1


def parse_filter(text):
    """A test (kind, attrs, store) -> bool for a filter expression, or None.

    Understood: terms joined with &&, each REF == "s", REF != "s",
    match("pattern", REF), "s" in REF or REF in ["s", ...]. The test raises
    KeyError for a reference the kind does not have.
    """
    t = _filter_tokens(text)
    if not t:
        return None
    terms, term = [], []
    for token in t:
        if token[0] == "and":
            terms.append(term)
            term = []
        else:
            term.append(token)
    terms.append(term)
    tests = [_parse_term(term) for term in terms]
    if any(test is None for test in tests):
        return None

    def test(kind, attrs, store):
        # Every term is evaluated, so that an unknown reference always fails.
        results = [one(kind, attrs, store) for one in tests]
        return all(results)
    return test


def _parse_term(t):
    """A test for one term's tokens, or None."""
    import fnmatch
    if not t:
        return None
    kinds = [k for k, _ in t]
    if kinds == ["ref", "op", "str"] or kinds == ["str", "op", "ref"]:
        ref = t[0][1] if kinds[0] == "ref" else t[2][1]
        want = t[2][1] if kinds[0] == "ref" else t[0][1]
        equal = t[1][1] == "=="
        def test(kind, attrs, store):
            return (_resolve(ref, kind, attrs, store) == want) == equal
    elif kinds == ["ref", "(", "str", ",", "ref", ")"] and t[0][1] == "match":
        pattern, ref = t[2][1], t[4][1]
        def test(kind, attrs, store):
            value = _resolve(ref, kind, attrs, store)
            return isinstance(value, str) and fnmatch.fnmatchcase(value, pattern)
    elif (len(kinds) >= 4 and kinds[:3] == ["ref", "ref", "["] and t[1][1] == "in"
          and kinds[-1] == "]" and _string_list(kinds[3:-1])):
        ref, wanted = t[0][1], [v for k, v in t[3:-1] if k == "str"]
        def test(kind, attrs, store):
            return _resolve(ref, kind, attrs, store) in wanted
    elif kinds == ["str", "ref", "ref"] and t[1][1] == "in":
        want, ref = t[0][1], t[2][1]
        def test(kind, attrs, store):
            value = _resolve(ref, kind, attrs, store)
            return isinstance(value, list) and want in value
    else:
        return None
    return test


def parse_query(query):
    """{name: [values]} of a query string, percent-decoded as the real server
    decodes it: a "+" stays a "+" (a space must be sent as %20)."""
    params = {}
    for part in query.split("&") if query else []:
        name, _, value = part.partition("=")
        params.setdefault(urllib.parse.unquote(name, errors="replace"), []).append(
            urllib.parse.unquote(value, errors="replace"))
    return params


def parse_target_filter(text):
    """{reference: string} for a filter of equality terms joined with &&, such as
    host.name=="h" && service.name=="s", as the actions take them; None for any
    other filter."""
    tokens = _filter_tokens(text) if isinstance(text, str) else None
    if not tokens:
        return None
    terms = {}
    for i in range(0, len(tokens), 4):
        term = tokens[i:i + 3]
        if [k for k, _ in term] != ["ref", "op", "str"] or term[1][1] != "==":
            return None
        if i + 3 < len(tokens) and tokens[i + 3][0] != "and":
            return None
        terms[term[0][1]] = term[2][1]
    if tokens[-1][0] == "and":
        return None
    return terms


# What refers to what, as the server treats it on a delete: (kind referred to,
# kind referring, its attribute). The attribute holds the name, or a list that
# holds it; a pair of attributes holds a service's host and short name.
REFERENCES = [
    ("hosts", "services", "host_name"),
    ("hosts", "notifications", "host_name"),
    ("hosts", "dependencies", "child_host_name"),
    ("hosts", "dependencies", "parent_host_name"),
    ("hosts", "scheduleddowntimes", "host_name"),
    ("services", "notifications", ("host_name", "service_name")),
    ("services", "dependencies", ("child_host_name", "child_service_name")),
    ("services", "dependencies", ("parent_host_name", "parent_service_name")),
    ("services", "scheduleddowntimes", ("host_name", "service_name")),
    ("hosts", "downtimes", "host_name"),
    ("services", "downtimes", ("host_name", "service_name")),
    ("downtimes", "downtimes", "parent"),
    ("hostgroups", "hosts", "groups"),
    ("servicegroups", "services", "groups"),
    ("usergroups", "users", "groups"),
    ("usergroups", "notifications", "user_groups"),
    ("users", "notifications", "users"),
    ("checkcommands", "hosts", "check_command"),
    ("checkcommands", "services", "check_command"),
    ("eventcommands", "hosts", "event_command"),
    ("eventcommands", "services", "event_command"),
    ("notificationcommands", "notifications", "command"),
    ("timeperiods", "hosts", "check_period"),
    ("timeperiods", "services", "check_period"),
    ("timeperiods", "users", "period"),
    ("timeperiods", "notifications", "period"),
    ("timeperiods", "dependencies", "period"),
    ("timeperiods", "timeperiods", "includes"),
    ("timeperiods", "timeperiods", "excludes"),
    ("hostgroups", "hostgroups", "groups"),
    ("servicegroups", "servicegroups", "groups"),
    ("usergroups", "usergroups", "groups"),
    ("endpoints", "hosts", "command_endpoint"),
    ("endpoints", "services", "command_endpoint"),
    ("endpoints", "notifications", "command_endpoint"),
    ("endpoints", "zones", "endpoints"),
    ("zones", "zones", "parent"),
] + [("zones", kind, "zone") for kind in KINDS]

# Attributes a create names other objects in, beside hosts and services:
# (kind, attribute, kind named). The server refuses a name of no object.
NAMED_OBJECTS = [
    (user, attribute, used) for used, user, attribute in REFERENCES
    if not isinstance(attribute, tuple) and used not in ("hosts", "services", "downtimes")
    and user not in RUNTIME_KINDS
]

# Of those, the ones checked only with the validate_references setting.
NAMES_CHECKED_ON_REQUEST = {
    ("hosts", "check_command"), ("services", "check_command"), ("hosts", "groups"),
    ("services", "groups"), ("users", "groups"), ("notifications", "users"),
    ("notifications", "user_groups"), ("notifications", "command"),
}


def refers(attrs, attribute, name, target):
    """Whether an object's attrs refer through `attribute` to the object `name`
    (whose attrs are `target`)."""
    if isinstance(attribute, tuple):
        host, service = attribute
        return (bool(attrs.get(service)) and attrs.get(host) == target.get("host_name")
                and attrs.get(service) == target.get("name"))
    value = attrs.get(attribute)
    return value == name or (isinstance(value, list) and name in value)


# Attributes an update cannot set on any object: the name, what a create
# alone sets and what the server keeps itself.
FIXED_ON_UPDATE = {"__name", "name", "type", "templates", "groups", "host_name", "service_name",
                   "package", "version", "zone", "active", "original_attributes", "paused",
                   "source_location"}
# The same per kind, beside those.
KIND_FIXED_ON_UPDATE = {
    "hosts": {"executions"},
    "services": {"executions"},
    "notifications": {"no_more_notifications", "notified_problem_users"},
    "timeperiods": {"segments", "valid_begin", "valid_end"},
    "zones": {"all_parents"},
}


def update_attrs(kind, current, attrs, frozen):
    """(attrs after the update, refusal status or None).

    Like the real server: attributes are set one by one in the order given, a
    map is replaced whole, and those before a refused one stay applied.
    """
    applied = dict(current)
    fixed = FIXED_ON_UPDATE | KIND_FIXED_ON_UPDATE.get(kind, set())
    for key, value in attrs.items():
        if key not in KNOWN_ATTRS[kind] and key not in fixed:
            reason = "Invalid field ID."
        elif key in fixed or key in frozen:
            reason = "Attribute cannot be modified."
        else:
            # The server keeps each attribute's value from before its first
            # change; of those it never shows, none.
            if key not in HIDDEN_ATTRS.get(kind, ()):
                original = dict(applied.get("original_attributes") or {})
                original.setdefault(key, current.get(key))
                applied["original_attributes"] = original
            applied[key] = value
            continue
        return applied, "Attribute '%s' could not be set: Error: %s\n" % (key, reason)
    return applied, None


def config_file(kind, name):
    """The file the real server keeps an object created through the API in."""
    return ("/var/lib/korvia2/api/packages/_api/4febddcb-2253-487b-b6c8-3806f027f01c/conf.d/"
            "%s/%s.conf" % (kind, name))


def config_location(kind, name):
    """Where the real server says it keeps an object created through the API."""
    return "in %s: 1:0-1:21" % config_file(kind, name)


def source_location(kind, name):
    return {"first_column": 0, "first_line": 1, "last_column": 21, "last_line": 1,
            "path": config_file(kind, name)}


def validation_failed(kind, name, reason):
    return "Error: Validation failed for object '%s' of type '%s'; %s\nLocation: %s" % (
        name, KINDS[kind], reason, config_location(kind, name))


def does_not_exist(kind, name, attribute, target, target_kind):
    return validation_failed(kind, name, "Attribute '%s': Object '%s' of type '%s' does not exist."
                             % (attribute, target, KINDS[target_kind]))


def redefined(kind, name):
    where = config_location(kind, name)
    return "Error: Object '%s' of type '%s' re-defined: %s; previous definition: %s\nLocation: %s" % (
        name, KINDS[kind], where, where, where)


def reject_constant(name):
    raise ValueError("Invalid numeric constant %s" % name)


def parse_json(text):
    return json.loads(text, parse_constant=reject_constant)


class State:
    """Object store, request log, fault rules and settings, behind one lock."""

    def __init__(self, float_numbers, small_records=False):
        self.lock = threading.RLock()
        self.default_float_numbers = float_numbers
        self.default_small_records = small_records
        # The other master of a pair, which gets every change after the delay.
        self.peer = None
        self.replication_delay = 0.0
        self.reset()

    def reset(self):
        with self.lock:
            self.objects = {kind: {} for kind in KINDS}
            self.plant_node()
            self.requests = []
            self.faults = []
            self.float_numbers = self.default_float_numbers
            self.frozen_attrs = []
            self.small_records = self.default_small_records
            self.keep_alive = True
            # Seconds after which a kept connection waiting for its next request
            # is given up, as the real server does after 10 to 15 s; None: never.
            self.keep_alive_timeout = None
            # Names whose create was refused at validation: refused as re-defined
            # from then on, as the real server does until it restarts.
            self.poisoned = set()
            # Per kind: template name -> the attributes it sets.
            self.templates = {kind: json.loads(json.dumps(DEFAULT_TEMPLATES.get(kind, {})))
                              for kind in KINDS}
            self.validate_references = False
            self.clock = None
            self.downtime_count = 0

    def plant_node(self):
        """The node's own endpoint and zone, from the configuration files."""
        node = {"package": "_etc", "zone": ""}
        self.objects["endpoints"][NODE_ENDPOINT] = build_attrs(
            "endpoints", NODE_ENDPOINT, dict(node, **NODE_ENDPOINT_ATTRS), self.next_version())
        self.objects["zones"][NODE_ZONE] = build_attrs(
            "zones", NODE_ZONE, dict(node, endpoints=[NODE_ENDPOINT]), self.next_version())

    def now(self):
        """The server's clock: the time the tests set, else the real one."""
        with self.lock:
            return time.time() if self.clock is None else self.clock

    def expire_downtimes(self):
        """Drops the runtime downtimes whose end has passed, as the server does."""
        with self.lock:
            now = self.now()
            store = self.objects["downtimes"]
            for name in [n for n, a in store.items() if a.get("end_time", 0) < now]:
                del store[name]

    def next_version(self):
        return int(time.time())

    def snapshot(self):
        """Each kind's objects by name; a change replaces an object's attrs whole."""
        with self.lock:
            return {kind: dict(objects) for kind, objects in self.objects.items()}

    def replicate(self, before):
        """Sends the peer what changed since `before`, after the replication delay."""
        peer = self.peer
        if peer is None:
            return
        changes = []
        with self.lock:
            for kind, objects in self.objects.items():
                old = before[kind]
                changes += [(kind, n, a) for n, a in objects.items() if old.get(n) is not a]
                changes += [(kind, n, None) for n in old if n not in objects]
        if not changes:
            return

        def apply():
            with peer.lock:
                for kind, name, attrs in changes:
                    if attrs is None:
                        peer.objects[kind].pop(name, None)
                    else:
                        peer.objects[kind][name] = attrs

        with self.lock:
            delay = self.replication_delay
        if delay <= 0:
            apply()
        else:
            timer = threading.Timer(delay, apply)
            timer.daemon = True
            timer.start()

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def match_fault(self, method, target):
        with self.lock:
            for i, rule in enumerate(self.faults):
                if "method" in rule and str(rule["method"]).upper() != method.upper():
                    continue
                if "path" in rule and rule["path"] != target:
                    continue
                if "path_prefix" in rule and not target.startswith(rule["path_prefix"]):
                    continue
                if rule.get("skip", 0) > 0:
                    rule["skip"] -= 1
                    continue
                if "count" in rule:
                    rule["count"] -= 1
                    if rule["count"] <= 0:
                        del self.faults[i]
                return dict(rule)
        return None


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


# The query parameters each request understands.
LISTING_PARAMETERS = ("filter", "attrs")
OBJECT_PARAMETERS = {"DELETE": ("cascade",), "GET": ("attrs",)}


class Api:
    """The Korvia2 REST API v1 on top of State."""

    def __init__(self, state, user, password):
        self.state = state
        self.user = user
        self.password = password

    def authorized(self, req):
        # A client certificate that names an API user wins over the header.
        if req.client_cn is not None and self.api_user_of(req.client_cn):
            return True
        values = req.header_values("Authorization")
        if len(values) != 1:
            return False
        scheme, _, token = values[0].partition(" ")
        if scheme.lower() != "basic":
            return False
        try:
            decoded = base64.b64decode(token.strip(), validate=True).decode("utf-8")
        except (ValueError, UnicodeDecodeError):
            return False
        user, sep, password = decoded.partition(":")
        return bool(sep) and user == self.user and password == self.password

    def api_user_of(self, cn):
        """The name of the API user whose client_cn is `cn`, or None."""
        with self.state.lock:
            for name, attrs in self.state.objects["apiusers"].items():
                if attrs.get("client_cn") == cn:
                    return name
        return None

    def json_reply(self, status, doc, extra=None):
        with self.state.lock:
            floats = self.state.float_numbers
        body = json.dumps(numbers_as(doc, floats), ensure_ascii=False, sort_keys=True,
                          separators=(",", ":"))
        return http_response(status, body, extra=extra)

    def error(self, status, text, extra=None):
        return self.json_reply(status, {"error": status, "status": text}, extra)

    def handle(self, req, copy=True):
        """Serves `req`; a change reaches the peer unless `copy` is false."""
        if req.method not in WRITE_METHODS or self.state.peer is None or not copy:
            return self.serve_request(req)
        before = self.state.snapshot()
        reply = self.serve_request(req)
        self.state.replicate(before)
        return reply

    def serve_request(self, req):
        if not self.authorized(req):
            return self.error(401, "Unauthorized. Please check your user credentials.",
                              {"WWW-Authenticate": 'Basic realm="Korvia2 Private Area"'})
        raw_path, _, query = req.target.partition("?")
        segments = raw_path.split("/")
        if raw_path in ("/v1", "/v1/"):
            if req.method == "GET":
                return http_response(200, INDEX_HTML, content_type="text/html")
            return self.not_found_path()
        if len(segments) in (4, 5) and segments[:3] == ["", "v1", "templates"] and segments[3] in KINDS:
            if req.method != "GET":
                return self.not_found_path()
            params = parse_query(query)
            unknown = self.unknown_parameter(params, LISTING_PARAMETERS if len(segments) == 4 or
                                             segments[4] == "" else ())
            if unknown:
                return unknown
            name = urllib.parse.unquote(segments[4], errors="replace") if len(segments) == 5 else ""
            return self.templates(segments[3], name, params.get("filter", [None])[-1])
        self.state.expire_downtimes()
        if len(segments) == 4 and segments[:3] == ["", "v1", "actions"]:
            return self.action(segments[3], req)
        if len(segments) in (4, 5) and segments[:3] == ["", "v1", "objects"] and segments[3] in KINDS:
            kind = segments[3]
            params = parse_query(query)
            if len(segments) == 4 or segments[4] == "":
                if req.method == "GET":
                    unknown = self.unknown_parameter(params, LISTING_PARAMETERS)
                    return unknown or self.list_objects(kind, params.get("filter", [None])[-1],
                                                        params.get("attrs"))
                return self.not_found_path()
            name = urllib.parse.unquote(segments[4], errors="replace")
            unknown = self.unknown_parameter(params, OBJECT_PARAMETERS.get(req.method, ()))
            if unknown:
                return unknown
            if req.method == "GET":
                return self.get_object(kind, name, params.get("attrs"))
            if req.method == "PUT":
                return self.create_object(kind, name, req)
            if req.method == "POST":
                return self.modify_object(kind, name, req)
            if req.method == "DELETE":
                cascade = any(v.lower() in ("1", "true") for v in params.get("cascade", []))
                return self.delete_object(kind, name, cascade)
        return self.not_found_path()

    def unknown_parameter(self, params, known):
        """A 400 reply naming the first query parameter not in `known`, or None:
        a query the server does not understand is refused, never ignored."""
        for key in params:
            if key not in known:
                return self.error(400, "Invalid request: unknown query parameter '%s'." % key)
        return None

    def not_found_path(self):
        return self.error(404, "The requested path could not be found.")

    def result_entry(self, kind, name, attrs, wanted=None):
        """One result; with `wanted` (the `attrs` parameters) only those
        attributes that the object has and a read may show."""
        hidden = HIDDEN_ATTRS.get(kind, ())
        attrs = {k: v for k, v in attrs.items() if k not in hidden}
        if wanted is not None:
            attrs = {k: v for k, v in attrs.items() if k in wanted}
        return {"attrs": attrs, "joins": {}, "meta": {}, "name": name, "type": KINDS[kind]}

    def get_object(self, kind, name, wanted=None):
        with self.state.lock:
            attrs = self.state.objects[kind].get(name)
            attrs = json.loads(json.dumps(attrs)) if attrs is not None else None
        if attrs is None:
            return self.error(404, "No objects found.")
        return self.json_reply(200, {"results": [self.result_entry(kind, name, attrs, wanted)]})

    def list_objects(self, kind, filter_text=None, wanted=None):
        with self.state.lock:
            items = sorted(self.state.objects[kind].items())
            if filter_text is not None:
                # Nothing matched: 200 and no results; a filter it cannot use: 404.
                test = parse_filter(filter_text)
                if test is None:
                    return self.error(404, "No objects found.")
                probe = build_attrs(kind, "!".join(["probe"] * NAME_PARTS.get(kind, 1)), {}, 0)
                try:
                    test(kind, probe, self.state.objects)
                    items = [(n, a) for n, a in items if test(kind, a, self.state.objects)]
                except KeyError:
                    return self.error(404, "No objects found.")
            results = [self.result_entry(kind, n, json.loads(json.dumps(a)), wanted) for n, a in items]
        return self.json_reply(200, {"results": results})

    def templates(self, kind, name, filter_text):
        """A template by name, or the listing of the kind's templates, narrowed by
        a filter on tmpl.name; none found is 404 "No templates found."."""
        with self.state.lock:
            items = sorted(self.state.templates[kind].items())
        if name:
            items = [(n, t) for n, t in items if n == name]
        elif filter_text is not None:
            test = parse_filter(filter_text.replace("tmpl.", FILTER_VARIABLES[kind] + "."))
            if test is None:
                return self.error(404, "No templates found.")
            try:
                items = [(n, t) for n, t in items if test(kind, {"__name": n}, {})]
            except KeyError:
                return self.error(404, "No templates found.")
        if not items:
            return self.error(404, "No templates found.")
        location = {"first_column": 0, "first_line": 1, "last_column": 20, "last_line": 1,
                    "path": "/etc/korvia2/conf.d/templates.conf"}
        return self.json_reply(200, {"results": [
            {"location": location, "name": n, "type": KINDS[kind]} for n, _ in items]})

    def body_attrs(self, req, kind):
        """(attrs, None) or (None, reply) for a request body {"attrs": {...}}."""
        attrs, _, reply = self.create_body(req, kind)
        return attrs, reply

    def create_body(self, req, kind):
        """(attrs, templates, None) or (None, None, reply) for a request body
        {"templates": [...], "attrs": {...}}; the templates are those to import.
        The numbers are as the server holds them: doubles, and the kind's
        whole numbers with their fraction dropped."""
        try:
            doc = parse_json(req.body_text)
        except ValueError as e:
            return None, None, self.error(400, "Invalid request body: %s" % e)
        if not isinstance(doc, dict):
            return None, None, self.error(400, "Invalid request body: expected a JSON object")
        attrs = doc.get("attrs", {})
        if attrs is None:
            attrs = {}
        if not isinstance(attrs, dict):
            return None, None, self.error(400, "Invalid request body: 'attrs' must be an object")
        try:
            attrs = as_doubles(attrs)
        except ValueError as e:
            return None, None, self.error(400, "Invalid request body: %s" % e)
        for key in WHOLE_NUMBER_ATTRS.get(kind, ()):
            if isinstance(attrs.get(key), float):
                attrs[key] = float(int(attrs[key]))
        templates = doc.get("templates") or []
        if not isinstance(templates, list) or not all(isinstance(t, str) for t in templates):
            return None, None, self.error(400, "Invalid request body: 'templates' must be an "
                                               "array of strings")
        return {k: v for k, v in attrs.items() if v is not None}, templates, None

    def unknown_attr(self, kind, attrs):
        for key in attrs:
            if key not in KNOWN_ATTRS[kind]:
                return "Error: Invalid attribute specified: %s\n" % key
        return None

    def create_failed(self, reason):
        return self.json_reply(500, {"results": [{
            "code": 500, "errors": [reason], "status": "Object could not be created."}]})

    def create_object(self, kind, name, req):
        attrs, templates, reply = self.create_body(req, kind)
        if reply:
            return reply
        if kind in RUNTIME_KINDS:
            return self.create_failed("Objects of type '%s' are created by actions, not by the "
                                      "objects API." % KINDS[kind])
        derived, name_error = split_name(kind, name)
        if kind == "services" and not name_error:
            name = "%s!%s" % (derived["host_name"], derived["name"])
        with self.state.lock:
            store = self.state.objects
            if name_error:
                return_reason = name_error
            elif name in store[kind]:
                return_reason = "Object '%s' already exists." % name
            elif (kind, name) in self.state.poisoned:
                return_reason = redefined(kind, name)
            else:
                return_reason = self.unknown_attr(kind, attrs)
                if return_reason is None:
                    # What the templates set, under what the create sets.
                    given = attrs
                    attrs = {}
                    for template in templates:
                        attrs.update(json.loads(json.dumps(
                            self.state.templates[kind].get(template, {}))))
                    attrs.update(given)
                    return_reason = (self.unknown_template(kind, name, templates)
                                     or self.not_a_number(kind, name, attrs)
                                     or self.invalid_type(kind, name, attrs)
                                     or self.missing_reference(kind, name, derived, attrs)
                                     or self.kind_refusal(kind, name, attrs)
                                     or self.missing_object(kind, name, attrs))
                    if return_reason is None and self.state.validate_references:
                        return_reason = self.invalid(kind, name, attrs)
                    if return_reason is not None:
                        self.state.poisoned.add((kind, name))
            if return_reason is None:
                if kind == "zones":
                    attrs = dict(attrs, all_parents=self.zone_parents(attrs.get("parent")))
                short = derived["name"]
                # A list in the attributes is kept as it is, a label; else the
                # own name, the templates imported and the kind's built-in one.
                if not isinstance(given.get("templates"), list):
                    builtin = BUILTIN_TEMPLATES.get(kind)
                    attrs["templates"] = [short] + templates + (
                        [builtin] if builtin and builtin not in templates else [])
                if kind in GROUP_KINDS and isinstance(attrs.get("groups", []), list):
                    groups = self.member_groups(kind, short, attrs.get("groups") or [])
                    if groups or attrs.get("groups") is not None:
                        attrs["groups"] = groups
                store[kind][name] = build_attrs(kind, name, attrs, self.state.next_version(),
                                                stored_templates=True)
        if return_reason is not None:
            return self.create_failed(return_reason)
        return self.json_reply(200, {"results": [{"code": 200, "status": "Object was created"}]})

    def unknown_template(self, kind, name, templates):
        """Why a create cannot import its templates, or None. Caller holds the lock."""
        for template in templates:
            if template not in self.state.templates[kind]:
                return "Error: Import references unknown template: '%s'\nLocation: %s" % (
                    template, config_location(kind, name))
        return None

    def member_groups(self, kind, short, given):
        """The groups an object reads back with, as the server reports them: those
        given, sorted; then those whose rule takes the short name in; then the
        parents of each group listed. Caller holds the lock."""
        groups = self.state.objects[GROUP_KINDS[kind]]
        out = sorted(g for g in given if isinstance(g, str))
        if kind not in ("hostgroups", "servicegroups", "usergroups"):
            import fnmatch
            for group, group_attrs in sorted(groups.items()):
                pattern = group_attrs.get("assign_name")
                if (isinstance(pattern, str) and fnmatch.fnmatchcase(short, pattern)
                        and group not in out):
                    out.append(group)
        for group in out:
            for parent in groups.get(group, {}).get("groups") or []:
                if parent not in out:
                    out.append(parent)
        return out

    def missing_reference(self, kind, name, derived, attrs):
        """Why a create of (kind, name) names a host or service that does not
        exist, or None. Caller holds the lock."""
        store = self.state.objects
        wanted = []
        if kind == "dependencies":
            parent = attrs.get("parent_host_name")
            if not parent:
                return validation_failed(kind, name, "Attribute 'parent_host_name': Attribute "
                                         "must not be empty.")
            wanted = [("child_host_name", "child_service_name", derived["child_host_name"],
                       derived.get("child_service_name")),
                      ("parent_host_name", "parent_service_name", parent,
                       attrs.get("parent_service_name"))]
        elif kind in ("services", "notifications", "scheduleddowntimes"):
            wanted = [("host_name", "service_name", derived["host_name"],
                       derived.get("service_name"))]
        for host_attr, service_attr, host, service in wanted:
            if host not in store["hosts"]:
                return does_not_exist(kind, name, host_attr, host, "hosts")
            if service and "%s!%s" % (host, service) not in store["services"]:
                return does_not_exist(kind, name, service_attr, "%s!%s" % (host, service),
                                      "services")
        return None

    def not_a_number(self, kind, name, attrs):
        """Why the server cannot evaluate a create: a string where a number
        belongs that does not read as one. None when all convert."""
        for key in sorted(NUMBER_ATTRS.get(kind, ())):
            value = attrs.get(key)
            if not isinstance(value, str):
                continue
            try:
                float(value)
            except ValueError:
                return ("Error: Error while evaluating expression: Can't convert '%s' to a "
                        "floating point number.\nLocation: %s" % (value, config_location(kind, name)))
        return None

    def invalid_type(self, kind, name, attrs):
        """Why the server's type check refuses a create, or None: a
        notification's `times` must be a dictionary whose `begin` and `end`
        are numbers."""
        if kind != "notifications" or "times" not in attrs:
            return None
        times = attrs["times"]
        if not isinstance(times, dict):
            return validation_failed(kind, name, "Attribute 'times': Invalid type.")
        for key in ("begin", "end"):
            value = times.get(key)
            if value is not None and (isinstance(value, bool) or not isinstance(value, float)):
                return validation_failed(kind, name,
                                         "Attribute 'times' -> '%s': Invalid type." % key)
        return None

    def kind_refusal(self, kind, name, attrs):
        """Why the server refuses a create for what the kind itself needs:
        endpoints only from the configuration files, a zone global or under
        a parent, an API user with a password or a client certificate and
        permissions as names. Caller holds the lock."""
        if kind == "endpoints":
            return "Error: Endpoint '%s' does not belong to a zone.\nLocation: %s" % (
                name, config_location(kind, name))
        if kind == "zones" and not attrs.get("global") and not attrs.get("parent"):
            return validation_failed(kind, name, "Attribute 'parent': Attribute must not be "
                                     "empty.")
        if kind == "apiusers":
            if not attrs.get("password") and not attrs.get("client_cn"):
                return validation_failed(kind, name, "Attribute 'password': Attribute must not "
                                         "be empty.")
            permissions = attrs.get("permissions", [])
            if not isinstance(permissions, list):
                return validation_failed(kind, name, "Attribute 'permissions': Invalid type.")
            for i, permission in enumerate(permissions):
                if isinstance(permission, str):
                    continue
                where = "Attribute 'permissions' -> '%d'" % i
                if isinstance(permission, dict) and "filter" in permission:
                    where += " -> 'filter'"
                return validation_failed(kind, name, where + ": Invalid type.")
        return None

    def missing_object(self, kind, name, attrs):
        """Why a create names an object that does not exist, for the
        attributes checked always (see NAMES_CHECKED_ON_REQUEST), or None.
        Caller holds the lock."""
        return self.named_missing(kind, name, attrs, on_request=False)

    def named_missing(self, kind, name, attrs, on_request):
        store = self.state.objects
        for user, attribute, used in NAMED_OBJECTS:
            if user != kind or ((kind, attribute) in NAMES_CHECKED_ON_REQUEST) != on_request:
                continue
            value = attrs.get(attribute)
            for target in value if isinstance(value, list) else [value]:
                if isinstance(target, str) and target and target not in store[used]:
                    return does_not_exist(kind, name, attribute, target, used)
        return None

    def zone_parents(self, parent):
        """A zone's parents, nearest first. Caller holds the lock."""
        out = []
        zones = self.state.objects["zones"]
        while parent and parent not in out and parent in zones:
            out.append(parent)
            parent = zones[parent].get("parent")
        return out

    def invalid(self, kind, name, attrs):
        """With validate_references: why the server's validation refuses a
        create (a name of no object, a missing check command, a
        notification without users), or None. Caller holds the lock."""
        store = self.state.objects
        if kind in ("hosts", "services") and not attrs.get("check_command"):
            return validation_failed(kind, name, "Attribute 'check_command': Attribute must not "
                                     "be empty.")
        missing = self.named_missing(kind, name, attrs, on_request=True)
        if missing:
            return missing
        if kind == "notifications" and not attrs.get("users") and not attrs.get("user_groups"):
            return ("Error: Validation failed for object '%s' of type 'Notification': Validation "
                    "failed: No users/user_groups specified.\nLocation: %s"
                    % (name, config_location(kind, name)))
        return None

    def modify_object(self, kind, name, req):
        """POST: attributes applied in the order given, up to the first refused."""
        attrs, reply = self.body_attrs(req, kind)
        if reply:
            return reply
        with self.state.lock:
            current = self.state.objects[kind].get(name)
            if current is None:
                return self.error(404, "No objects found.")
            applied, refusal = update_attrs(kind, current, attrs, self.state.frozen_attrs)
            keep = {k: v for k, v in applied.items() if k != "version"}
            self.state.objects[kind][name] = build_attrs(kind, name, keep, self.state.next_version(),
                                                         stored_templates=True)
        if refusal is not None:
            return self.json_reply(200, {"results": [{
                "code": 500, "name": name, "status": refusal, "type": KINDS[kind]}]})
        return self.json_reply(200, {"results": [{
            "code": 200, "name": name, "status": "Attributes updated.", "type": KINDS[kind]}]})

    def action(self, name, req):
        if name not in ("schedule-downtime", "remove-downtime"):
            return self.error(404, "Action '%s' does not exist." % name)
        if req.method != "POST":
            return self.error(405, "Actions must be sent with POST.")
        try:
            doc = parse_json(req.body_text) if req.body_text.strip() else {}
        except ValueError as e:
            return self.error(400, "Invalid request body: %s" % e)
        if not isinstance(doc, dict):
            return self.error(400, "Invalid request body: expected a JSON object")
        if name == "schedule-downtime":
            return self.schedule_downtime(doc)
        return self.remove_downtime(doc)

    def schedule_downtime(self, doc):
        """Schedules one downtime for the host or service the filter names;
        with all_services a host's services get children of it."""
        kind = {"Host": "hosts", "Service": "services"}.get(doc.get("type"))
        if kind is None:
            return self.error(400, "Invalid type specified.")
        for option in ("author", "comment", "start_time", "end_time"):
            if option not in doc:
                return self.error(400, "Option '%s' is required." % option)
        for option in ("start_time", "end_time", "duration"):
            value = doc.get(option, 0)
            if isinstance(value, bool) or not isinstance(value, (int, float)):
                return self.error(400, "Option '%s' must be a number." % option)
        fixed = doc.get("fixed", True)
        if not fixed and "duration" not in doc:
            return self.error(400, "Option 'duration' is required for flexible downtime.")
        terms = parse_target_filter(doc.get("filter"))
        wanted = {"hosts": {"host.name"}, "services": {"host.name", "service.name"}}[kind]
        if terms is None or set(terms) != wanted:
            return self.error(400, "Invalid filter specified.")
        host = terms["host.name"]
        target = host if kind == "hosts" else "%s!%s" % (host, terms["service.name"])
        with self.state.lock:
            store = self.state.objects
            if target not in store[kind]:
                return self.json_reply(500, {"results": []})
            attrs = {
                "author": doc["author"], "comment": doc["comment"],
                "start_time": doc["start_time"], "end_time": doc["end_time"],
                "fixed": bool(fixed), "duration": doc.get("duration", 0) if not fixed else 0,
                "entry_time": self.state.now(),
            }
            name = self.new_downtime(target, attrs)
            legacy_id = store["downtimes"][name]["legacy_id"]
            if kind == "hosts" and doc.get("all_services"):
                for service, service_attrs in sorted(store["services"].items()):
                    if service_attrs.get("host_name") == host:
                        self.new_downtime(service, dict(attrs, parent=name))
        return self.json_reply(200, {"results": [{
            "code": 200, "legacy_id": legacy_id, "name": name,
            "status": "Successfully scheduled downtime '%s' for object '%s'." % (name, target)}]})

    def new_downtime(self, target, attrs):
        """Stores a downtime of `target` (host or host!service) under a new
        name and returns the name. Caller holds the lock."""
        import uuid
        self.state.downtime_count += 1
        name = "%s!%s" % (target, uuid.uuid4())
        attrs = dict(attrs, legacy_id=self.state.downtime_count)
        self.state.objects["downtimes"][name] = build_attrs(
            "downtimes", name, attrs, self.state.next_version())
        return name

    def remove_downtime(self, doc):
        name = doc.get("downtime")
        if not isinstance(name, str):
            return self.error(400, "Invalid request body: expected 'downtime' with its name.")
        with self.state.lock:
            store = self.state.objects["downtimes"]
            if name not in store:
                return self.error(404, "No objects found.")
            del store[name]
            children = [n for n, a in store.items() if a.get("parent") == name]
            for child in children:
                del store[child]
        return self.json_reply(200, {"results": [{
            "code": 200, "status": "Successfully removed downtime '%s' and %d child downtimes."
            % (name, len(children))}]})

    def dependants(self, kind, name):
        """Objects that directly refer to (kind, name). Caller holds the lock."""
        store = self.state.objects
        target = store[kind].get(name, {})
        out = []
        for used, user, attribute in REFERENCES:
            if used != kind:
                continue
            for other, attrs in store[user].items():
                if refers(attrs, attribute, name, target) and (user, other) not in out:
                    out.append((user, other))
        return out

    def delete_object(self, kind, name, cascade):
        with self.state.lock:
            store = self.state.objects
            if name not in store[kind]:
                blocked = None
                missing = True
            else:
                missing = False
                direct = self.dependants(kind, name)
                blocked = bool(direct) and not cascade
                if not blocked:
                    doomed = []
                    todo = [(kind, name)]
                    while todo:
                        item = todo.pop()
                        if item in doomed:
                            continue
                        doomed.append(item)
                        todo += self.dependants(*item)
                    for k, n in doomed:
                        store[k].pop(n, None)
        if missing:
            return self.error(404, "No objects found.")
        if blocked:
            return self.json_reply(500, {"results": [{
                "code": 500,
                "errors": ["Object '%s' of type '%s' cannot be deleted because other objects "
                           "depend on it. Use cascading delete to delete it anyway."
                           % (name, KINDS[kind])],
                "name": name, "status": "Object could not be deleted.", "type": KINDS[kind]}]})
        return self.json_reply(200, {"results": [{
            "code": 200, "errors": [], "name": name, "status": "Object was deleted.",
            "type": KINDS[kind]}]})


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


def generate_certificate(directory):
    os.makedirs(directory, exist_ok=True)
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    config = os.path.join(directory, "openssl.cnf")
    with open(config, "w") as f:
        f.write(
            "[req]\n"
            "distinguished_name = dn\n"
            "x509_extensions = ext\n"
            "prompt = no\n"
            "[dn]\n"
            "CN = localhost\n"
            "[ext]\n"
            "basicConstraints = critical, CA:TRUE\n"
            "keyUsage = critical, digitalSignature, keyCertSign\n"
            "extendedKeyUsage = serverAuth\n"
            "subjectKeyIdentifier = hash\n"
            "subjectAltName = DNS:localhost, IP:127.0.0.1\n")
    subprocess.run(
        ["openssl", "req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-days", "30", "-config", config, "-keyout", key, "-out", cert],
        check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return cert, key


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


def master_certificates(cert_dir, args, count):
    """The (cert, key) of each master: one self-signed certificate for all, or
    with --ca-cert one signed by the cluster's CA per master, for its names."""
    if not args.ca_cert:
        return [generate_certificate(cert_dir)] * count
    ca = pki.Pair(args.ca_cert, args.ca_key)
    out = []
    for names in ([args.tls_name, args.peer_tls_name or args.tls_name])[:count]:
        names = names or ["localhost", "127.0.0.1"]
        pair = pki.certificate(os.path.join(cert_dir, "master%d" % len(out)), names[0], ca, names=names)
        out.append((pair.cert, pair.key))
    return out


def main():
    global VERBOSE
    parser = argparse.ArgumentParser(description="Fake Korvia2 REST API v1 server for tests.")
    parser.add_argument("--port", type=int, default=0, help="HTTPS port (0: any free port)")
    parser.add_argument("--control-port", type=int, default=0, help="control port (0: any free port)")
    parser.add_argument("--user", default="root")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--float-numbers", action="store_true",
                        help="write every number in replies in floating-point form")
    parser.add_argument("--cert-dir", help="where to write cert.pem/key.pem (kept at exit)")
    parser.add_argument("--ignore-stdin", action="store_true",
                        help="do not exit when stdin reaches end of file")
    parser.add_argument("--verbose", action="store_true", help="log requests and errors to stderr")
    parser.add_argument("--no-tls-resumption", action="store_true",
                        help="refuse TLS session resumption: no tickets, a new session cache per connection")
    parser.add_argument("--small-records", action="store_true",
                        help="write replies in TLS records of 1 KiB with Nagle's algorithm on, as the "
                             "real server does (a client that delays its acknowledgements waits)")
    parser.add_argument("--pair", action="store_true",
                        help="serve a second master on its own ports; each replicates its changes to the other")
    parser.add_argument("--replication-delay", type=float, default=0.0,
                        help="seconds before a change on one master of a pair shows on the other")
    parser.add_argument("--ca-cert", help="the cluster's CA certificate: it signs the masters' "
                        "certificates, and client certificates that it signed log in")
    parser.add_argument("--ca-key", help="the private key of --ca-cert")
    parser.add_argument("--tls-name", action="append",
                        help="a name the master's certificate carries (repeatable; with --ca-cert; "
                             "default: localhost and 127.0.0.1)")
    parser.add_argument("--peer-tls-name", action="append",
                        help="the same for the second master of --pair (default: those of --tls-name)")
    parser.add_argument("--handshake-ca", action="append", default=[],
                        help="a further authority whose client certificates the handshake takes, "
                             "although they log in as no one (repeatable; with --ca-cert)")
    args = parser.parse_args()
    if bool(args.ca_cert) != bool(args.ca_key):
        parser.error("--ca-cert and --ca-key go together")
    VERBOSE = args.verbose

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    temp_dir = None
    cert_dir = args.cert_dir
    if not cert_dir:
        temp_dir = tempfile.mkdtemp(prefix="fake-korvia2-")
        cert_dir = temp_dir
    try:
        ports = [(args.port, args.control_port)] + ([(0, 0)] if args.pair else [])
        certificates = master_certificates(cert_dir, args, len(ports))
        client_cas = ([args.ca_cert] + args.handshake_ca) if args.ca_cert else []

        masters = []
        for (port, control_port), (cert, key) in zip(ports, certificates):
            def new_context(cert=cert, key=key):
                return tls_context(cert, key, client_cas, args.no_tls_resumption)

            # Refusing resumption, each connection gets a context of its own, so that
            # no session of an earlier one is known.
            context = new_context if args.no_tls_resumption else new_context()
            state = State(args.float_numbers, args.small_records)
            state.replication_delay = args.replication_delay
            api = Api(state, args.user, args.password)
            tls = TlsServer(state, api, context, port, stop)
            if args.ca_cert:
                tls.logins = ClientLogins(args.ca_cert)
            tls.cert_path = cert
            control = ControlServer(("127.0.0.1", control_port), make_control_handler(state, tls))
            masters.append((state, tls, control))
        if args.pair:
            masters[0][0].peer, masters[1][0].peer = masters[1][0], masters[0][0]
    except Exception as e:
        sys.stderr.write("fake_korvia2: cannot start: %s\n" % e)
        if temp_dir:
            shutil.rmtree(temp_dir, ignore_errors=True)
        return 1

    for _, tls, control in masters:
        threading.Thread(target=tls.serve, daemon=True).start()
        threading.Thread(target=control.serve_forever, kwargs={"poll_interval": 0.25},
                         daemon=True).start()

    if not args.ignore_stdin:
        def watch_stdin():
            try:
                while os.read(0, 65536):
                    pass
            except OSError:
                pass
            stop.set()
        threading.Thread(target=watch_stdin, daemon=True).start()

    def addresses(tls, control):
        return {
            "port": tls.port,
            "base_url": "https://127.0.0.1:%d/v1" % tls.port,
            "root_url": "https://127.0.0.1:%d" % tls.port,
            "control_url": "http://127.0.0.1:%d" % control.server_address[1],
            "cert_path": os.path.abspath(tls.cert_path),
        }

    ready = addresses(*masters[0][1:])
    if args.ca_cert:
        ready["ca_path"] = os.path.abspath(args.ca_cert)
    if args.pair:
        ready["peer"] = addresses(*masters[1][1:])
    sys.stdout.write(json.dumps(ready) + "\n")
    sys.stdout.flush()
    # Nothing else goes to stdout; a reader that stops draining it cannot block us.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.close(devnull)

    while not stop.wait(0.5):
        pass
    log("stopping")
    for _, tls, control in masters:
        try:
            tls.sock.close()
            control.socket.close()
        except OSError:
            pass
    if temp_dir:
        shutil.rmtree(temp_dir, ignore_errors=True)
    sys.stderr.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
