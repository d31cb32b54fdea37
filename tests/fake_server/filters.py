"""The filter language of listings and actions: tokens, terms and queries."""

import urllib.parse

from model import *  # noqa: F401,F403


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
