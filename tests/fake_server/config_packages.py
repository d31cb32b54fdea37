"""Configuration packages of the fake Korvia2 server.

A package holds stages; a stage is a set of files in the server's
configuration language. Uploading a stage makes the server validate the whole
configuration with it (after `validation_seconds`), write the stage's
`status` (0 valid, 1 not) and `startup.log` in the real server's format, and,
when it is valid, make it the package's active stage and reload: after
`reload_delay_seconds`, in which the old configuration still answers, the
listener closes for `reload_seconds` (new connections refused, connections
waiting for a next request closed, requests in progress answered) and the
active stages of every package are loaded. Loaded, a package's templates are
the server's (readable at /v1/templates, importable by creates), its objects
and the services its apply rules give hosts are objects of the package, which
the objects API can neither modify nor delete. The restart action reloads
the same way. See README.md.
"""

import fnmatch
import json
import re
import threading
import time
import urllib.parse
import uuid

PACKAGES_DIR = "/var/lib/korvia2/api/packages"
PACKAGE_NAME = re.compile(r"\A[A-Za-z0-9_-]+\Z")
# Files the server keeps in every stage beside the uploaded ones.
STAGE_SERVER_FILES = ("include.conf", "startup.log", "status")
DEFAULT_TIMING = {"validation_seconds": 0.5, "reload_delay_seconds": 0.25,
                  "reload_seconds": 1.0}
# The accept header the file reads refuse, and what they answer to it.
JSON_ACCEPT = "application/json"
BAD_ACCEPT = ("Invalid Accept header. Either remove the Accept header or set it to "
              "'application/octet-stream'.")
UNITS = {"ms": 0.001, "s": 1, "m": 60, "h": 3600, "d": 86400}
OPERATORS = ("+=", "-=", "*=", "/=", "==", "!=", "&&", "||", "<=", ">=")
ASSIGNMENTS = ("=", "+=", "-=", "*=", "/=")
OPEN = {"(": ")", "[": "]", "{": "}"}


class ConfigError(Exception):
    """A syntax error: the message and the token where it was found."""

    def __init__(self, message, token):
        Exception.__init__(self, message)
        self.message = message
        self.token = token


class Token:
    def __init__(self, kind, text, value, start, end):
        self.kind = kind  # str num ident op nl eof
        self.text = text
        self.value = value
        self.start = start  # (line, column)
        self.end = end

    def describe(self):
        if self.kind == "eof":
            return "end of file"
        if self.kind == "nl":
            return "newline"
        if self.kind == "str":
            return "string %s" % json.dumps(self.value)
        return "'%s'" % self.text


def column(line, offset):
    """The server's column of a character: counted from 0 on the first line
    and from 1 on the others, as the real server's locations show."""
    return offset if line == 1 else offset + 1


def tokens_of(text):
    """The tokens of a file; ConfigError for text that does not split."""
    out = []
    i, line, line_start = 0, 1, 0

    def pos(at):
        return (line, column(line, at - line_start))

    while i < len(text):
        c = text[i]
        if c == "\n":
            out.append(Token("nl", "\n", None, pos(i), pos(i)))
            i += 1
            line, line_start = line + 1, i
        elif c in " \t\r":
            i += 1
        elif c == "#" or text.startswith("//", i):
            while i < len(text) and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            if end < 0:
                raise ConfigError("unterminated comment", Token("eof", "", None, pos(i), pos(i)))
            for j in range(i, end):
                if text[j] == "\n":
                    line, line_start = line + 1, j + 1
            i = end + 2
        elif text.startswith("{{{", i):
            end = text.find("}}}", i + 3)
            if end < 0:
                raise ConfigError("unterminated string", Token("eof", "", None, pos(i), pos(i)))
            start = pos(i)
            value = text[i + 3:end]
            for j in range(i, end):
                if text[j] == "\n":
                    line, line_start = line + 1, j + 1
            out.append(Token("str", text[i:end + 3], value, start, pos(end + 2)))
            i = end + 3
        elif c == '"':
            j, value = i + 1, ""
            while j < len(text) and text[j] not in '"\n':
                if text[j] == "\\" and j + 1 < len(text):
                    value += {"n": "\n", "t": "\t", "r": "\r"}.get(text[j + 1], text[j + 1])
                    j += 2
                    continue
                value += text[j]
                j += 1
            if j >= len(text) or text[j] != '"':
                raise ConfigError("unterminated string", Token("str", text[i:j], value, pos(i),
                                                               pos(max(i, j - 1))))
            out.append(Token("str", text[i:j + 1], value, pos(i), pos(j)))
            i = j + 1
        elif c.isdigit():
            m = re.compile(r"\d+(\.\d+)?(ms|s|m|h|d)?(?![A-Za-z0-9_])").match(text, i)
            if not m:
                raise ConfigError("syntax error, unexpected '%s'" % c,
                                  Token("op", c, None, pos(i), pos(i)))
            number = float(m.group(0)[:len(m.group(0)) - len(m.group(2) or "")])
            number *= UNITS.get(m.group(2), 1)
            value = int(number) if number == int(number) else number
            out.append(Token("num", m.group(0), value, pos(i), pos(m.end() - 1)))
            i = m.end()
        elif c.isalpha() or c == "_":
            j = i
            while j < len(text) and (text[j].isalnum() or text[j] == "_"):
                j += 1
            out.append(Token("ident", text[i:j], text[i:j], pos(i), pos(j - 1)))
            i = j
        elif text.startswith(OPERATORS, i):
            out.append(Token("op", text[i:i + 2], None, pos(i), pos(i + 1)))
            i += 2
        elif c in "{}()[],;=.+-*/%!<>:":
            out.append(Token("op", c, None, pos(i), pos(i)))
            i += 1
        else:
            raise ConfigError("syntax error, unexpected '%s'" % c, Token("op", c, None, pos(i),
                                                                           pos(i)))
    out.append(Token("eof", "", None, pos(len(text)), pos(len(text))))
    return out


class Statement:
    """One line of a block: an import, an assign/ignore rule or an assignment."""

    def __init__(self, kind, start, end, target=None, op=None, expr=None):
        self.kind = kind  # import assign ignore set
        self.start = start
        self.end = end
        self.target = target  # import: the template; set: the path ["vars", "os"]
        self.op = op
        self.expr = expr or []


class Definition:
    """An object, a template or an apply rule of a file."""

    def __init__(self, what, type_name, name, start, end, target_type=None):
        self.what = what  # object template apply
        self.type_name = type_name
        self.name = name
        self.start = start
        self.end = end  # of the head: keyword to name
        self.target_type = target_type
        self.body = []
        self.path = None
        self.lines = None


class Parser:
    def __init__(self, tokens):
        self.tokens = tokens
        self.i = 0

    def peek(self):
        return self.tokens[self.i]

    def take(self):
        token = self.tokens[self.i]
        if token.kind != "eof":
            self.i += 1
        return token

    def unexpected(self, token=None):
        token = token or self.peek()
        return ConfigError("syntax error, unexpected %s" % token.describe(), token)

    def expect(self, kind, text=None):
        token = self.peek()
        if token.kind != kind or (text is not None and token.text != text):
            raise self.unexpected(token)
        return self.take()

    def skip_separators(self):
        while self.peek().kind == "nl" or (self.peek().kind == "op" and self.peek().text == ";"):
            self.take()

    def file(self):
        out = []
        while True:
            self.skip_separators()
            token = self.peek()
            if token.kind == "eof":
                return out
            if token.kind == "ident" and token.text in ("object", "template", "apply"):
                out.append(self.definition())
            elif token.kind == "ident" and token.text == "const":
                self.take()
                self.expect("ident")
                self.expect("op", "=")
                self.expression()
            else:
                raise self.unexpected(token)

    def definition(self):
        keyword = self.take()
        type_name = self.expect("ident")
        name = self.expect("str")
        target = None
        if keyword.text == "apply" and self.peek().kind == "ident" and self.peek().text == "to":
            self.take()
            target = self.expect("ident").text
        if self.peek().kind == "ident" and self.peek().text == "ignore_on_error":
            self.take()
        d = Definition(keyword.text, type_name.text, name.value, keyword.start, name.end, target)
        self.expect("op", "{")
        d.body = self.body()
        return d

    def body(self):
        out = []
        while True:
            self.skip_separators()
            token = self.peek()
            if token.kind == "op" and token.text == "}":
                self.take()
                return out
            if token.kind != "ident":
                raise self.unexpected(token)
            if token.text == "import":
                self.take()
                name = self.expect("str")
                out.append(Statement("import", token.start, name.end, target=name.value))
            elif token.text in ("assign", "ignore"):
                self.take()
                self.expect("ident", "where")
                expr = self.expression()
                out.append(Statement(token.text, token.start, expr[-1].end, expr=expr))
            else:
                out.append(self.assignment())

    def assignment(self):
        first = self.take()
        path = [first.text]
        while self.peek().kind == "op" and self.peek().text in (".", "["):
            if self.take().text == ".":
                path.append(self.expect("ident").text)
            else:
                key = self.expression(until="]")
                self.expect("op", "]")
                path.append(key[0].value if len(key) == 1 else None)
        op = self.peek()
        if op.kind != "op" or op.text not in ASSIGNMENTS:
            raise self.unexpected(op)
        self.take()
        expr = self.expression()
        return Statement("set", first.start, expr[-1].end, target=path, op=op.text, expr=expr)

    def expression(self, until=None):
        """The tokens of one expression: up to a newline, ';' or an unopened
        closing bracket outside brackets."""
        out, depth = [], []
        while True:
            token = self.peek()
            if token.kind == "eof":
                if depth or not out:
                    raise self.unexpected(token)
                return out
            if not depth and (token.kind == "nl" or (token.kind == "op" and (
                    token.text == ";" or token.text in (until or "}", "}")))):
                if not out:
                    raise self.unexpected(token)
                return out
            if token.kind == "op" and token.text in OPEN:
                depth.append(OPEN[token.text])
            elif token.kind == "op" and token.text in ")]}":
                if not depth or depth[-1] != token.text:
                    raise self.unexpected(token)
                depth.pop()
            out.append(self.take())


def literal(tokens):
    """The value of an expression that is a literal (a string, number, boolean,
    array or dictionary of them); None for any other expression."""
    while tokens and tokens[0].kind == "nl":
        tokens = tokens[1:]
    while tokens and tokens[-1].kind == "nl":
        tokens = tokens[:-1]
    if len(tokens) == 1:
        t = tokens[0]
        if t.kind in ("str", "num"):
            return t.value
        if t.kind == "ident" and t.text in ("true", "false"):
            return t.text == "true"
        return None
    if len(tokens) == 2 and tokens[0].text == "-" and tokens[1].kind == "num":
        return -tokens[1].value
    if len(tokens) < 2 or tokens[0].text not in ("[", "{") or tokens[-1].text != OPEN[tokens[0].text]:
        return None
    # Items are separated by commas, or in a dictionary by newlines too.
    items, item, depth = [], [], 0
    for t in tokens[1:-1]:
        if t.kind == "op" and t.text in OPEN:
            depth += 1
        elif t.kind == "op" and t.text in ")]}":
            depth -= 1
        if depth == 0 and (t.text == "," or (t.kind == "nl" and tokens[0].text == "{")):
            items.append(item)
            item = []
        elif t.kind != "nl" or depth > 0:
            item.append(t)
    items = [i for i in items + [item] if i]
    if tokens[0].text == "[":
        values = [literal(i) for i in items]
        return None if any(v is None for v in values) else values
    out = {}
    for i in items:
        if len(i) < 3 or i[0].kind not in ("ident", "str") or i[1].text != "=":
            return None
        value = literal(i[2:])
        if value is None:
            return None
        out[i[0].value] = value
    return out


class Condition:
    """An `assign where` expression evaluated on a host: terms joined with
    && and ||, `!` and parentheses; a term compares with ==, != or `in`, or
    calls match("glob", ...); references are host.<attr> and host.vars.<key>."""

    def __init__(self, tokens):
        self.tokens = [t for t in tokens if t.kind != "nl"]
        self.i = 0

    def evaluate(self, host_name, attrs):
        self.i = 0
        self.host_name, self.attrs = host_name, attrs
        try:
            value = self.any_of()
        except (IndexError, KeyError, TypeError):
            return False
        return self.i == len(self.tokens) and bool(value)

    def at(self, text):
        return self.i < len(self.tokens) and self.tokens[self.i].text == text

    def any_of(self):
        value = self.all_of()
        while self.at("||"):
            self.i += 1
            other = self.all_of()
            value = value or other
        return value

    def all_of(self):
        value = self.unary()
        while self.at("&&"):
            self.i += 1
            other = self.unary()
            value = value and other
        return value

    def unary(self):
        if self.at("!"):
            self.i += 1
            return not self.unary()
        if self.at("("):
            self.i += 1
            value = self.any_of()
            if not self.at(")"):
                raise KeyError(")")
            self.i += 1
            return value
        left = self.operand()
        for op in ("==", "!=", "in"):
            if self.at(op):
                self.i += 1
                right = self.operand()
                if op == "in":
                    return isinstance(right, (list, dict)) and left in right
                return (left == right) == (op == "==")
        return left

    def operand(self):
        t = self.tokens[self.i]
        self.i += 1
        if t.kind in ("str", "num"):
            return t.value
        if t.text == "[":
            items = []
            while not self.at("]"):
                items.append(self.operand())
                if self.at(","):
                    self.i += 1
            self.i += 1
            return items
        if t.kind != "ident":
            raise KeyError(t.text)
        if t.text in ("true", "false"):
            return t.text == "true"
        if t.text == "match" and self.at("("):
            self.i += 1
            pattern = self.operand()
            self.i += 1  # ,
            value = self.operand()
            self.i += 1  # )
            return isinstance(value, str) and fnmatch.fnmatchcase(value, pattern)
        path = [t.text]
        while self.at("."):
            self.i += 1
            path.append(self.tokens[self.i].text)
            self.i += 1
        if path[0] != "host" or len(path) < 2:
            return None
        if path[1:] == ["name"]:
            return self.host_name
        value = self.attrs
        for key in path[1:]:
            value = value.get(key) if isinstance(value, dict) else None
        return value


def assign(attrs, statement):
    """Applies a `set` statement whose value is a literal to `attrs`."""
    value = literal(statement.expr)
    path = statement.target
    if value is None or None in path:
        return
    target = attrs
    for key in path[:-1]:
        if not isinstance(target.get(key), dict):
            target[key] = {}
        target = target[key]
    key = path[-1]
    old = target.get(key)
    if statement.op == "+=" and isinstance(old, list) and isinstance(value, list):
        target[key] = old + value
    elif statement.op == "+=" and isinstance(old, dict) and isinstance(value, dict):
        target[key] = dict(old, **value)
    else:
        target[key] = value


class Problem:
    """An error or warning of a validation, located in a file."""

    def __init__(self, message, path, lines, start, end):
        self.message = message
        self.path = path
        self.lines = lines
        self.start = start
        self.end = end

    def location(self):
        return "%s: %d:%d-%d:%d" % (self.path, self.start[0], self.start[1], self.end[0],
                                   self.end[1])

    def context(self):
        """The lines around the location, as the log shows them, with a
        marker under the located part of its first line."""
        first, last = self.start[0], self.end[0]
        out = []
        for n in range(max(1, first - 2), min(len(self.lines), last + 2) + 1):
            prefix = "%s(%d): " % (self.path, n)
            text = self.lines[n - 1]
            out.append(prefix + text)
            if n == first:
                offset = self.start[1] - (0 if n == 1 else 1)
                stop = self.end[1] - (0 if n == 1 else 1) if last == first else len(text) - 1
                out.append(" " * (len(prefix) + offset) + "^" * max(1, stop - offset + 1))
        return out


class ConfigPackages:
    """The packages, their stages and what the running server has loaded.

    `model` is the fake server's model module: its kinds, attributes and helpers.
    Everything is guarded by the state's lock.
    """

    def __init__(self, state, model):
        self.state = state
        self.model = model
        self.types = {type_name: kind for kind, type_name in model.KINDS.items()}
        self.reset()

    def reset(self):
        # A reset forgets the packages; timers of an earlier generation do nothing.
        self.generation = getattr(self, "generation", 0) + 1
        self.packages = {}
        self.timing = dict(DEFAULT_TIMING)
        # What the running server loaded: (kind, name) of templates and objects
        # of packages, with where they are defined.
        self.loaded_templates = {}
        self.loaded_objects = {}
        self.loaded_rules = []
        self.loaded_stages = {}
        # When each reload closed the listener and opened it again.
        self.reloads = []

    # Paths.

    def stage_dir(self, package, stage):
        return "%s/%s/%s" % (PACKAGES_DIR, package, stage)

    def ok(self, api, results):
        return api.json_reply(200, {"results": results})

    # The API.

    def serve(self, api, req, rest, query):
        """Serves /v1/config/<rest>; `rest` holds the path's segments after it."""
        parts = [urllib.parse.unquote(p, errors="replace") for p in rest]
        if parts and parts[-1] == "" and len(parts) > 1:
            parts = parts[:-1]
        area = parts[0] if parts else ""
        if area == "packages" and len(parts) == 1 and req.method == "GET":
            return self.list_packages(api)
        if area == "packages" and len(parts) == 2 and req.method == "POST":
            return self.create_package(api, parts[1])
        if area == "packages" and len(parts) == 2 and req.method == "DELETE":
            return self.delete_package(api, parts[1])
        if area == "stages" and len(parts) == 2 and req.method == "POST":
            return self.create_stage(api, parts[1], req)
        if area == "stages" and len(parts) == 3 and req.method == "GET":
            return self.list_stage(api, parts[1], parts[2])
        if area == "stages" and len(parts) == 3 and req.method == "DELETE":
            return self.delete_stage(api, parts[1], parts[2])
        if area == "files" and len(parts) >= 4 and req.method == "GET":
            accept = ",".join(req.header_values("Accept")).lower()
            if JSON_ACCEPT in accept:
                return api.error(400, BAD_ACCEPT)
            return self.get_file(api, parts[1], parts[2], "/".join(parts[3:]))
        return api.not_found_path()

    def list_packages(self, api):
        with self.state.lock:
            results = [{"active-stage": p["active"], "name": name, "stages": sorted(p["stages"])}
                       for name, p in sorted(self.packages.items())]
        return self.ok(api, results)

    def create_package(self, api, name):
        if not PACKAGE_NAME.match(name):
            return api.error(400, "Invalid package name '%s'." % name)
        with self.state.lock:
            self.packages.setdefault(name, {"active": "", "stages": {}})
        return self.ok(api, [{"code": 200, "package": name, "status": "Created package."}])

    def delete_package(self, api, name):
        with self.state.lock:
            if self.packages.pop(name, None) is None:
                return api.error(404, "Package '%s' does not exist." % name)
        # What its files defined stays loaded until the next reload.
        return self.ok(api, [{"code": 200, "package": name, "status": "Deleted package."}])

    def create_stage(self, api, package, req):
        try:
            doc = self.model.parse_json(req.body_text)
        except ValueError as e:
            return api.error(400, "Invalid request body: %s" % e)
        files = doc.get("files") if isinstance(doc, dict) else None
        if not isinstance(files, dict) or not all(isinstance(v, str) for v in files.values()):
            return api.error(400, "Parameter 'files' must be a dictionary of file contents.")
        for path in files:
            if path.startswith("/") or ".." in path.split("/"):
                return api.error(400, "Invalid file path '%s'." % path)
        stage = str(uuid.uuid4())
        with self.state.lock:
            p = self.packages.get(package)
            if p is None:
                return api.error(404, "Package '%s' does not exist." % package)
            p["stages"][stage] = {"files": dict(files), "status": None, "log": None}
            generation = self.generation
            delay = self.timing["validation_seconds"]
        self.later(delay, lambda: self.validate(generation, package, stage))
        return self.ok(api, [{"code": 200, "package": package, "stage": stage,
                              "status": "Created stage. Reload triggered."}])

    def list_stage(self, api, package, stage):
        with self.state.lock:
            s = self.packages.get(package, {}).get("stages", {}).get(stage)
            if s is None:
                return api.error(404, "Stage '%s' of package '%s' does not exist." % (stage, package))
            names = set(s["files"]) | {"include.conf"}
            if s["status"] is not None:
                names |= {"startup.log", "status"}
        directories = set()
        for name in names:
            parts = name.split("/")
            directories |= {"/".join(parts[:i]) for i in range(1, len(parts))}
        results = ([{"name": d, "type": "directory"} for d in directories] +
                   [{"name": n, "type": "file"} for n in names])
        return self.ok(api, sorted(results, key=lambda r: r["name"]))

    def delete_stage(self, api, package, stage):
        with self.state.lock:
            p = self.packages.get(package)
            if p is None or stage not in p["stages"]:
                return api.error(404, "Stage '%s' of package '%s' does not exist." % (stage, package))
            if p["active"] == stage:
                return api.json_reply(500, {"results": [{
                    "code": 500, "package": package, "stage": stage,
                    "status": "Active stage cannot be deleted."}]})
            del p["stages"][stage]
        return self.ok(api, [{"code": 200, "package": package, "stage": stage,
                              "status": "Stage deleted."}])

    def get_file(self, api, package, stage, path):
        with self.state.lock:
            s = self.packages.get(package, {}).get("stages", {}).get(stage)
            text = None
            if s is not None:
                if path == "status" and s["status"] is not None:
                    text = "%d\n" % s["status"]
                elif path == "startup.log":
                    text = s["log"]
                elif path == "include.conf":
                    text = 'include_recursive "conf.d"\ninclude_zones "%s", "zones.d"\n' % package
                else:
                    text = s["files"].get(path)
        if text is None:
            return api.error(404, "Path not found.")
        from http_layer import http_response  # imported here: http_layer imports the model

        return http_response(200, text, content_type="application/octet-stream")

    def restart(self, api):
        """The restart action: the server reloads what is on disk."""
        with self.state.lock:
            generation = self.generation
            delay = self.timing["reload_delay_seconds"]
        self.later(delay, lambda: self.reload(generation))
        return self.ok(api, [{"code": 200, "status": "Restarting Korvia2."}])

    # Validation.

    def later(self, delay, fn):
        timer = threading.Timer(delay, fn)
        timer.daemon = True
        timer.start()

    def parsed(self, package, stage, files):
        """(definitions, problems) of a stage's files; the server loads *.conf only."""
        definitions, problems = [], []
        for path in sorted(p for p in files if p.endswith(".conf")):
            full = "%s/%s" % (self.stage_dir(package, stage), path)
            text = files[path]
            lines = text.split("\n")
            try:
                found = Parser(tokens_of(text)).file()
            except ConfigError as e:
                problems.append(Problem("Error: " + e.message, full, lines, e.token.start,
                                        e.token.end))
                continue
            zone = path.split("/")[1] if path.startswith("zones.d/") else None
            for d in found:
                d.path, d.lines, d.zone = full, lines, zone
            definitions += found
        return definitions, problems

    def problem(self, message, d, start=None, end=None):
        return Problem(message, d.path, d.lines, start or d.start, end or d.end)

    def check(self, package, stage, files):
        """(errors, warnings, definitions) of the configuration with the stage
        as the package's active one. Caller holds the lock."""
        definitions, errors = self.parsed(package, stage, files)
        warnings = []
        # Where each name is defined elsewhere: the configuration files, the
        # objects API and the active stages of the other packages.
        elsewhere = {}
        for kind, templates in self.state.templates.items():
            for name in templates:
                owner = self.loaded_templates.get((kind, name))
                if owner is None:
                    elsewhere[("template", kind, name)] = "%s: 1:0-1:20" % self.etc_file(kind)
        for kind, objects in self.state.objects.items():
            for name, attrs in objects.items():
                if attrs.get("package") == "_api":
                    elsewhere[("object", kind, name)] = self.model.config_location(kind, name)[3:]
        for other, p in self.packages.items():
            if other == package or not p["active"] or p["active"] not in p["stages"]:
                continue
            theirs, _ = self.parsed(other, p["active"], p["stages"][p["active"]]["files"])
            for d in theirs:
                kind = self.types.get(d.type_name)
                if kind and d.what != "apply":
                    elsewhere[(d.what, kind, d.name)] = self.problem("", d).location()
        mine = {}
        for d in definitions:
            kind = self.types.get(d.type_name)
            if kind is None:
                errors.append(self.problem("Error: Type '%s' does not exist." % d.type_name, d))
                continue
            if d.what == "apply":
                continue
            key = (d.what, kind, d.name)
            previous = mine.get(key) or elsewhere.get(key)
            if previous:
                errors.append(self.problem(
                    "Error: Object '%s' of type '%s' re-defined: in %s; previous definition: "
                    "in %s" % (d.name, d.type_name, self.problem("", d).location(), previous), d))
            mine.setdefault(key, self.problem("", d).location())
        templates = {(k, n) for (what, k, n) in list(elsewhere) + list(mine) if what == "template"}
        for d in definitions:
            kind = self.types.get(d.type_name)
            if kind is None:
                continue
            known = self.model.KNOWN_ATTRS[kind] | {"vars"}
            for s in d.body:
                if s.kind == "import" and (kind, s.target) not in templates:
                    errors.append(self.problem(
                        "Error: Import references unknown template: '%s'" % s.target, d,
                        s.start, s.end))
                elif s.kind == "set" and s.target[0] not in known:
                    errors.append(self.problem(
                        "Error: Attribute '%s' does not exist." % s.target[0], d, s.start, s.end))
            if d.what == "apply" and not errors:
                rule = [s for s in d.body if s.kind == "assign"]
                hosts = self.hosts_with(definitions)
                if not any(self.applies(d, name, attrs) for name, attrs in hosts.items()) or \
                        not rule:
                    warnings.append(Problem(
                        "Apply rule '%s' (in %s) for type '%s' does not match anywhere!"
                        % (d.name, self.problem("", d).location(), d.type_name),
                        None, None, None, None))
        return errors, warnings, definitions

    def etc_file(self, kind):
        return "/etc/korvia2/conf.d/templates.conf"

    def hosts_with(self, definitions):
        """The hosts the server would hold with these definitions loaded."""
        hosts = dict(self.state.objects["hosts"])
        for d in definitions:
            if d.what == "object" and self.types.get(d.type_name) == "hosts":
                hosts[d.name] = self.attrs_of(d, definitions)
        return hosts

    def applies(self, rule, host_name, attrs):
        ignore = [s for s in rule.body if s.kind == "ignore"]
        assign_where = [s for s in rule.body if s.kind == "assign"]
        if any(Condition(s.expr).evaluate(host_name, attrs) for s in ignore):
            return False
        return any(Condition(s.expr).evaluate(host_name, attrs) for s in assign_where)

    def validate(self, generation, package, stage):
        with self.state.lock:
            if generation != self.generation:
                return
            s = self.packages.get(package, {}).get("stages", {}).get(stage)
            if s is None:
                return
            errors, warnings, _ = self.check(package, stage, s["files"])
            s["log"] = self.startup_log(errors, warnings)
            s["status"] = 1 if errors else 0
            if not errors:
                self.packages[package]["active"] = stage
            delay = self.timing["reload_delay_seconds"]
        if not errors:
            self.later(delay, lambda: self.reload(generation))

    def startup_log(self, errors, warnings):
        stamp = time.strftime("[%Y-%m-%d %H:%M:%S +0000]", time.gmtime())
        lines = [
            "%s information/cli: Korvia2 application loader (version: r2.14.0-fake)" % stamp,
            "%s information/cli: Loading configuration file(s)." % stamp,
            "%s information/ConfigItem: Committing config item(s)." % stamp,
        ]
        for w in warnings:
            lines.append("%s warning/ApplyRule: %s" % (stamp, w.message))
        for e in errors:
            lines.append("%s critical/config: %s" % (stamp, e.message))
            lines.append("Location: in %s" % e.location())
            lines += e.context()
            lines.append("")
        if errors:
            lines.append("%s critical/config: %d error%s" % (stamp, len(errors),
                                                            "" if len(errors) == 1 else "s"))
            lines.append("%s critical/cli: Config validation failed. Re-run with 'korvia2 "
                         "daemon -C' after fixing the config." % stamp)
        else:
            lines.append("%s information/cli: Finished validating the configuration file(s)."
                         % stamp)
        return "\n".join(lines) + "\n"

    # Loading.

    def template_attrs(self, kind, name, definitions, seen=()):
        """The attributes a template sets, its imports first."""
        for d in definitions:
            if d.what == "template" and self.types.get(d.type_name) == kind and d.name == name:
                if name in seen:
                    return {}
                return self.attrs_of(d, definitions, seen + (name,))
        return json.loads(json.dumps(self.state.templates[kind].get(name, {})))

    def attrs_of(self, d, definitions, seen=()):
        kind = self.types[d.type_name]
        attrs = {}
        for s in d.body:
            if s.kind == "import":
                attrs.update(self.template_attrs(kind, s.target, definitions, seen))
            elif s.kind == "set":
                assign(attrs, s)
        if d.zone:
            attrs.setdefault("zone", d.zone)
        return attrs

    def source(self, d):
        return {"first_column": d.start[1], "first_line": d.start[0],
                "last_column": d.end[1], "last_line": d.end[0], "path": d.path}

    def reload(self, generation):
        """Reloads with the active stages, closing connections meanwhile."""
        reloader = getattr(self.state, "reloader", None)
        with self.state.lock:
            if generation != self.generation:
                return
            seconds = self.timing["reload_seconds"]
        start = time.time()
        if reloader is None:
            self.load()
        else:
            reloader(seconds, self.load)
        with self.state.lock:
            if generation == self.generation:
                self.reloads.append({"start": start, "end": time.time()})

    def load(self):
        """What a new process of the server holds: the active stages of the
        packages that exist."""
        with self.state.lock:
            for (kind, name) in self.loaded_templates:
                self.state.templates[kind].pop(name, None)
            for (kind, name), package in self.loaded_objects.items():
                if self.state.objects[kind].get(name, {}).get("package") == package:
                    del self.state.objects[kind][name]
            self.loaded_templates, self.loaded_objects, self.loaded_rules = {}, {}, []
            self.loaded_stages = {}
            for package, p in sorted(self.packages.items()):
                stage = p["stages"].get(p["active"])
                if stage is None:
                    continue
                definitions, problems = self.parsed(package, p["active"], stage["files"])
                if problems:
                    continue
                self.loaded_stages[package] = p["active"]
                for d in definitions:
                    d.package = package
                    kind = self.types.get(d.type_name)
                    if kind is None:
                        continue
                    if d.what == "template":
                        self.state.templates[kind][d.name] = self.attrs_of(d, definitions)
                        self.loaded_templates[(kind, d.name)] = self.source(d)
                    elif d.what == "object":
                        self.add_object(kind, d, definitions)
                    elif kind == "services" and (d.target_type or "Host") == "Host":
                        self.loaded_rules.append((d, definitions))
            for host, attrs in sorted(self.state.objects["hosts"].items()):
                self.apply_rules(host, attrs)

    def add_object(self, kind, d, definitions, host=None):
        attrs = self.attrs_of(d, definitions)
        name = d.name
        if kind == "services":
            host = host or attrs.get("host_name")
            if not host:
                return
            attrs["host_name"] = host
            name = "%s!%s" % (host, d.name)
        imported = [s.target for s in d.body if s.kind == "import"]
        attrs.update({"package": d.package, "source_location": self.source(d),
                      "templates": [d.name] + imported})
        self.state.objects[kind][name] = self.model.build_attrs(
            kind, name, attrs, self.state.next_version(), stored_templates=True)
        self.loaded_objects[(kind, name)] = d.package

    def apply_rules(self, host, attrs):
        """The services the loaded apply rules give a host. Caller holds the lock."""
        for rule, definitions in self.loaded_rules:
            if "%s!%s" % (host, rule.name) in self.state.objects["services"]:
                continue
            if self.applies(rule, host, attrs):
                self.add_object("services", rule, definitions, host)

    def host_created(self, name):
        """A host the objects API created gets the services of the rules."""
        with self.state.lock:
            attrs = self.state.objects["hosts"].get(name)
            if attrs is not None:
                self.apply_rules(name, attrs)

    def owns(self, kind, name):
        """Whether a package defined the object, so that the objects API may
        not change it."""
        with self.state.lock:
            attrs = self.state.objects[kind].get(name)
            package = self.loaded_objects.get((kind, name))
            return attrs is not None and package is not None and attrs.get("package") == package

    def template_location(self, kind, name):
        with self.state.lock:
            return self.loaded_templates.get((kind, name))

    # The control API.

    def control(self, method, segments, body):
        """(status, document) for /config... of the control port, or None."""
        if segments == ["config"] and method == "GET":
            with self.state.lock:
                return 200, {"packages": self.packages, "timing": self.timing,
                             "loaded": sorted("%s/%s" % k for k in
                                              list(self.loaded_templates) +
                                              list(self.loaded_objects)),
                             "loaded_stages": self.loaded_stages, "reloads": self.reloads}
        if segments == ["config", "timing"] and method == "PUT":
            if not isinstance(body, dict) or any(
                    k not in DEFAULT_TIMING or isinstance(v, bool) or
                    not isinstance(v, (int, float)) or v < 0 for k, v in body.items()):
                return 400, {"error": "expected {%s: seconds}" % ", ".join(sorted(DEFAULT_TIMING))}
            with self.state.lock:
                self.timing.update(body)
            return 200, {"ok": True}
        return None
