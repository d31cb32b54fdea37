"""The Korvia2 REST API v1 on top of the State: objects, listings, actions."""

import base64
import json
import urllib.parse

from model import *  # noqa: F401,F403
from filters import *  # noqa: F401,F403
from http_layer import *  # noqa: F401,F403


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
