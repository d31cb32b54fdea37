"""The fake server's model: the kinds, their attributes, defaults and
references as the real server has them, and the in-memory State."""

import json
import sys
import threading
import time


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
