"""Every attribute of any shape keeps the type the configuration gives it: a
null or unknown value of a type (from a variable or a conditional), and a
value whose type changes from one apply to the next, plan, apply and refresh
with no invalid plan and no change after."""

import pytest

from conftest import REQUIRED_PROVIDERS, provider_block

# Each attribute of any shape: (resource type, attribute, a value, a value
# of another type), the values as HCL writes them.
ATTRIBUTES = [
    ("korvia2_host", "typed_vars", "{ a = 1 }", "{ a = [1, 2], b = { c = true } }"),
    ("korvia2_service", "typed_vars", "{ a = 1 }", "{ a = [1, 2] }"),
    ("korvia2_hostgroup", "typed_vars", "{ a = 1 }", "{ a = { b = 2 } }"),
    ("korvia2_servicegroup", "typed_vars", "{ a = 1 }", "{ a = [true] }"),
    ("korvia2_usergroup", "typed_vars", "{ a = 1 }", "{ a = [1] }"),
    ("korvia2_user", "typed_vars", "{ a = 1 }", "{ a = false }"),
    ("korvia2_timeperiod", "typed_vars", "{ a = 1 }", "{ b = 2 }"),
    ("korvia2_checkcommand", "typed_vars", "{ a = 1 }", "{ a = [1, 2] }"),
    ("korvia2_checkcommand", "typed_arguments", '{ "-x" = { value = "$a$" } }',
     '{ "-x" = { value = "$a$", required = true } }'),
    ("korvia2_notificationcommand", "typed_vars", "{ a = 1 }", "{ a = [1, 2] }"),
    ("korvia2_notificationcommand", "typed_arguments", '{ "-x" = { value = "$a$" } }',
     '{ "-y" = { order = 1 } }'),
    ("korvia2_eventcommand", "typed_vars", "{ a = 1 }", "{ a = [1, 2] }"),
    ("korvia2_eventcommand", "typed_arguments", '{ "-x" = { value = "$a$" } }',
     '{ "-x" = { value = "$a$", order = 2 } }'),
    ("korvia2_notification", "typed_vars", "{ a = 1 }", "{ a = [1, 2] }"),
    ("korvia2_notification", "times", "{ begin = 300 }", "{ begin = 300, end = 3600 }"),
    ("korvia2_dependency", "typed_vars", "{ a = 1 }", "{ a = [1, 2] }"),
    ("korvia2_scheduleddowntime", "typed_vars", "{ a = 1 }", "{ a = [1, 2] }"),
]

# What each resource type needs beside its dynamic attributes.
BODIES = {
    "korvia2_host": 'hostname = "h1"\n  address = "192.0.2.1"\n  check_command = "hostalive"',
    "korvia2_service": 'name = "s1"\n  hostname = korvia2_host.r.hostname\n  check_command = "ping"',
    "korvia2_hostgroup": 'name = "hg1"\n  display_name = "HG"',
    "korvia2_servicegroup": 'name = "sg1"',
    "korvia2_usergroup": 'name = "ug1"',
    "korvia2_user": 'name = "u1"',
    "korvia2_timeperiod": 'name = "tp1"',
    "korvia2_checkcommand": 'name = "cc1"\n  command = "/bin/true"\n  templates = []',
    "korvia2_notificationcommand": 'name = "nc1"\n  command = "/bin/true"',
    "korvia2_eventcommand": 'name = "ec1"\n  command = "/bin/true"',
    "korvia2_notification": ('hostname = korvia2_host.r.hostname\n  command = "mail"\n'
                             '  users = ["u1"]'),
    "korvia2_dependency": ('name = "d1"\n  child_host_name = korvia2_host.r.hostname\n'
                           '  parent_host_name = "parent"'),
    "korvia2_scheduleddowntime": ('name = "sd1"\n  host_name = korvia2_host.r.hostname\n'
                                  '  author = "ops"\n  comment = "c"\n'
                                  '  ranges = { sunday = "02:00-04:00" }'),
}

FIXED = """
resource "korvia2_host" "parent" {
  hostname      = "parent"
  address       = "192.0.2.2"
  check_command = "hostalive"
}

# Created by the apply of each round: its output is unknown while planned.
resource "terraform_data" "later" {
  input = var.round
}

variable "round" {
  type = string
}
"""


def configuration(values):
    """Every resource type once, each dynamic attribute set from `values`,
    a function of (index, value, value of another type) giving HCL."""
    by_type = {}
    for i, (rtype, attr, one, other) in enumerate(ATTRIBUTES):
        by_type.setdefault(rtype, []).append("%s = %s" % (attr, values(i, one, other)))
    blocks = []
    for rtype, body in BODIES.items():
        name = "r"
        deps = "\n  depends_on = [korvia2_host.parent]" if rtype == "korvia2_host" else ""
        blocks.append('resource "%s" "%s" {\n  %s\n  %s%s\n}\n' % (
            rtype, name, body, "\n  ".join(by_type[rtype]), deps))
    # A variable of each attribute's type, left null.
    variables = "".join(
        'variable "none%d" {\n  type = %s\n  default = null\n}\n' % (i, type_of(one))
        for i, (_, _, one, _) in enumerate(ATTRIBUTES))
    return FIXED + variables + "\n".join(blocks)


def type_of(hcl):
    """The type constraint of one of the values above."""
    if '"-x"' in hcl:
        return "map(object({ value = string }))"
    if "begin" in hcl:
        return "object({ begin = number })"
    return "object({ a = number })"


ROUNDS = [
    ("a null of the variable's type", lambda i, one, other: "var.none%d" % i),
    ("an unknown of a type, known only after the apply",
     lambda i, one, other: 'terraform_data.later.output == "" ? null : %s' % one),
    ("a value of another type than before", lambda i, one, other: other),
    ("a null of a type from a conditional",
     lambda i, one, other: 'var.round == "" ? %s : null' % one),
    ("a map, which the server answers as an object", lambda i, one, other: "tomap(%s)" % one),
]


def test_dynamic_attributes_keep_the_configurations_types(workspace, server):
    for number, (name, values) in enumerate(ROUNDS):
        workspace.write(REQUIRED_PROVIDERS + provider_block(server, update_in_place=True) + configuration(values))
        if number == 0:
            workspace.init()
        args = ("-var", "round=%d" % number)
        for _ in range(2):
            run = workspace.apply(*args)
            assert run.code == 0, (name, run)
            assert "Provider produced" not in run.text, (name, run)
            plan = workspace.plan("-detailed-exitcode", *args)
            assert plan.code == 0 and "No changes." in plan.out, (name, plan)
