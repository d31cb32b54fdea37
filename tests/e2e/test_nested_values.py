"""Variables and command arguments of any shape, and a check command's whole
command line: imported, left alone by an in-place change of one string value,
and re-created by a replacement, with the server's JSON kept type for type."""

import re

from conftest import REQUIRED_PROVIDERS, provider_block

# The host of the issue, with a decimal besides.
HOST_VARS = {
    "os": "linux",
    "disks": {"/": {"disk_wfree": "10%"}},
    "ports": [22, 80],
    "n": 5,
    "r": 1.5,
    "b": True,
}
COMMAND = ["/bin/echo", "-n"]
ARGUMENTS = {
    "-H": {"value": "$address$", "required": True, "order": -1, "skip_key": False},
    "-w": "5",
}

IMPORTS = """
import {
  to = korvia2_host.web01
  id = "web01"
}

import {
  to = korvia2_checkcommand.echo
  id = "echo"
}
"""


def typed(value):
    """The value with every JSON type spelled out, so that 5 is not 5.0 nor True."""
    if isinstance(value, dict):
        return {k: typed(v) for k, v in value.items()}
    if isinstance(value, list):
        return [typed(v) for v in value]
    return (type(value).__name__, value)


def ok(run):
    assert run.code == 0, repr(run)
    return run


def no_changes(workspace):
    run = workspace.plan("-detailed-exitcode")
    assert run.code == 0 and "No changes." in run.out, repr(run)


def assert_on_server(server, os_value, w_value):
    host = server.get("hosts", "web01")
    assert typed(host["vars"]) == typed(dict(HOST_VARS, os=os_value))
    command = server.get("checkcommands", "echo")
    assert typed(command["command"]) == typed(COMMAND)
    assert typed(command["arguments"]) == typed(dict(ARGUMENTS, **{"-w": w_value}))


def test_nested_values_survive_import_in_place_change_and_replacement(workspace, server):
    server.plant("hosts", "web01",
                 {"address": "192.0.2.1", "check_command": "hostalive", "vars": HOST_VARS})
    server.plant("checkcommands", "echo", {"command": COMMAND, "arguments": ARGUMENTS})
    assert_on_server(server, "linux", "5")

    workspace.write(REQUIRED_PROVIDERS + provider_block(server, update_in_place=True) + IMPORTS)
    workspace.init()
    ok(workspace.plan("-generate-config-out=generated.tf"))
    generated = open(workspace.path + "/generated.tf").read()
    # HCL values, never JSON text inside the string maps.
    assert "jsonencode" not in generated and '\\"' not in generated, generated
    assert re.search(r'^  command_line\s+= \["/bin/echo", "-n"\]$', generated, re.M), generated
    assert re.search(r'^  vars\s+= \{\n\s+os = "linux"\n\s+\}$', generated, re.M), generated
    ok(workspace.apply())
    no_changes(workspace)
    assert_on_server(server, "linux", "5")

    # One string variable and one string argument changed in place: the
    # nested values and the rest of the command line stay as they were.
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, update_in_place=True) + IMPORTS)
    changed = generated.replace('os = "linux"', 'os = "bsd"').replace('"-w" = "5"', '"-w" = "6"')
    assert changed.count("bsd") == 1 and changed.count('"6"') == 1, generated
    workspace.write(changed, name="generated.tf")
    server.clear_requests()
    run = ok(workspace.apply())
    assert "0 added, 2 changed, 0 destroyed" in run.out, repr(run)
    assert {r["method"] for r in server.requests()} >= {"POST"}
    assert_on_server(server, "bsd", "6")

    # The same changes made by replacements re-create them the same.
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, update_in_place=False) + IMPORTS)
    workspace.write(generated.replace('"-w" = "5"', '"-w" = "7"'), name="generated.tf")
    run = ok(workspace.apply())
    assert "2 added, 0 changed, 2 destroyed" in run.out, repr(run)
    assert_on_server(server, "linux", "7")
    no_changes(workspace)


def test_a_variable_in_both_attributes_and_a_foreign_command_line_are_refused(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + """
resource "korvia2_host" "h" {
  hostname      = "h"
  address       = "192.0.2.1"
  check_command = "hostalive"
  vars          = { os = "linux" }
  typed_vars    = { os = 1, name = "h" }
}

resource "korvia2_checkcommand" "c" {
  name         = "c"
  command      = "/bin/echo"
  command_line = ["/bin/printf", "-n"]
  templates    = []
}
""")
    workspace.init()
    run = workspace.plan()
    assert run.code != 0
    text = " ".join(run.text.split())
    for message in ['"os" is set in both `vars` and `typed_vars`',
                    '"name" holds a string: set it in `vars`',
                    'The first element of `command_line` must be the command, "/bin/echo".']:
        assert message in text, repr(run)
    assert [r for r in server.requests() if r["method"] != "GET"] == []
