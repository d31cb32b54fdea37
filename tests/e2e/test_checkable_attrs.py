"""The attributes hosts and services share beyond their first set, with a real
Terraform: generated configuration repeats only what an object sets, and a
host that sets several applies, plans no change and updates in place."""

import json
import re

from conftest import REQUIRED_PROVIDERS, provider_block, settings_env
from inventory import snapshot

PROVIDER = REQUIRED_PROVIDERS + 'provider "korvia2" {}\n'

# What the server reports for a host created with only an address and a
# check command (its own name as the display name).
FILL_INS = {
    "action_url": "", "address6": "", "check_interval": 300, "check_period": "",
    "check_timeout": None, "command_endpoint": "", "enable_active_checks": True,
    "enable_event_handler": True, "enable_flapping": False, "enable_notifications": True,
    "enable_passive_checks": True, "enable_perfdata": True, "event_command": "",
    "flapping_ignore_states": None, "flapping_threshold_high": 30, "flapping_threshold_low": 25,
    "icon_image": "", "icon_image_alt": "", "max_check_attempts": 3, "notes": "", "notes_url": "",
    "retry_interval": 60, "volatile": False,
}

# Every attribute a host has beyond its first set.
NEW_HOST_ATTRS = sorted(list(FILL_INS) + ["display_name", "zone"])

# Ten attributes a host sets, as the server holds them and as HCL writes them.
SET = {
    "display_name": ("Web front", '"Web front"'),
    "address6": ("2001:db8::7", '"2001:db8::7"'),
    "check_interval": (0.5, "0.5"),
    "retry_interval": (15, "15"),
    "max_check_attempts": (5, "5"),
    "enable_flapping": (True, "true"),
    "enable_notifications": (False, "false"),
    "flapping_ignore_states": (["Down"], '["Down"]'),
    "notes": ("Front end", '"Front end"'),
    "zone": ("dmz", '"dmz"'),
}


def ok(run):
    assert run.code == 0, repr(run)
    return run


def block(text, name):
    """The body of the generated resource block of korvia2_host.<name>."""
    match = re.search(r'^resource "korvia2_host" "%s" \{\n(.*?)^\}' % name, text, re.M | re.S)
    assert match, text
    return match.group(1)


def assigned(body):
    """attribute -> the HCL text assigned to it, for one-line assignments."""
    return dict(re.findall(r"^  (\w+)\s+= (.+)$", body, re.M))


def test_generated_configuration_repeats_only_what_a_host_sets_and_applies_unchanged(
        workspace, server):
    server.plant("zones", "dmz", {"parent": "vm"})
    server.plant("hosts", "bare", {"address": "192.0.2.20", "check_command": "hostalive"})
    server.patch("hosts", "bare", dict(FILL_INS, display_name="bare"))
    rich = {k: v for k, (v, _) in SET.items()}
    server.plant("hosts", "rich", dict(rich, address="192.0.2.21", check_command="hostalive"))
    before = snapshot(server)
    workspace.write(PROVIDER + "".join(
        'import {\n  to = korvia2_host.%s\n  id = "%s"\n}\n\n' % (n, n) for n in ("bare", "rich")))
    workspace.init()
    env = settings_env(server)
    run = ok(workspace.plan("-generate-config-out=gen.tf", env=env))
    assert "Plan: 2 to import, 0 to add, 0 to change, 0 to destroy." in run.out, run
    generated = open(workspace.path + "/gen.tf").read()

    bare = assigned(block(generated, "bare"))
    # The node's zone too, which the server gives every object left without one.
    assert server.get("hosts", "bare")["zone"] == "vm"
    for attr in NEW_HOST_ATTRS:
        assert bare.get(attr, "null") == "null", (attr, generated)
    rich = assigned(block(generated, "rich"))
    for attr, (_, hcl) in SET.items():
        assert rich.get(attr) == hcl, (attr, generated)
    for attr in set(FILL_INS) - set(SET):
        assert rich.get(attr, "null") == "null", (attr, generated)

    run = ok(workspace.apply(env=env))
    assert "2 imported, 0 added, 0 changed, 0 destroyed" in run.out, run
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0 and "No changes." in run.out, repr(run)
    assert {r["method"] for r in server.requests()} == {"GET"}
    assert snapshot(server) == before


HOST = """
resource "korvia2_host" "web" {
  hostname               = "web"
  address                = "192.0.2.30"
  check_command          = "hostalive"
  display_name           = "Web"
  check_interval         = %(interval)s
  max_check_attempts     = 5
  enable_flapping        = true
  flapping_ignore_states = ["Down"]
  notes                  = "%(notes)s"
  zone                   = "%(zone)s"
}
"""

SERVICE = """
resource "korvia2_service" "http" {
  name           = "http"
  hostname       = korvia2_host.web.hostname
  check_command  = "http"
  check_interval = 60.5
  groups         = ["web"]

  lifecycle {
    replace_triggered_by = [korvia2_host.web.id]
  }
}
"""


def config(server, in_place=True, interval="0.5", notes="Front end", zone="dmz"):
    settings = {"update_in_place": True} if in_place else {}
    values = {"interval": interval, "notes": notes, "zone": zone}
    return REQUIRED_PROVIDERS + provider_block(server, **settings) + HOST % values + SERVICE


def requests(server, method):
    return [(r["path"], json.loads(r["body"])) for r in server.requests() if r["method"] == method]


def test_a_host_that_sets_new_attributes_plans_no_change_and_updates_in_place_with_one_post(
        workspace, server):
    server.plant("servicegroups", "web", {})
    for zone in ("dmz", "lan"):
        server.plant("zones", zone, {"parent": "vm"})
    workspace.write(config(server))
    workspace.init()
    ok(workspace.apply())
    (path, body), = requests(server, "PUT")[:1]
    assert path == "/v1/objects/hosts/web"
    attrs = body["attrs"]
    assert (attrs["check_interval"], attrs["display_name"], attrs["zone"]) == (0.5, "Web", "dmz")
    assert attrs["flapping_ignore_states"] == ["Down"] and attrs["enable_flapping"] is True
    # Left to the server: sent only when set.
    assert "retry_interval" not in attrs and "volatile" not in attrs
    stored = server.get("hosts", "web")
    assert (stored["check_interval"], stored["max_check_attempts"]) == (0.5, 5)
    assert server.get("services", "web!http")["groups"] == ["web"]
    run = workspace.plan("-detailed-exitcode")
    assert run.code == 0 and "No changes." in run.out, repr(run)

    server.clear_requests()
    workspace.write(config(server, interval="90", notes="Shop"))
    run = ok(workspace.plan())
    assert "~ update in-place" in run.out and "must be replaced" not in run.out, run
    ok(workspace.apply())
    assert requests(server, "POST") == [
        ("/v1/objects/hosts/web", {"attrs": {"check_interval": 90, "notes": "Shop"}})]
    assert not requests(server, "PUT") and not requests(server, "DELETE")
    assert server.get("hosts", "web")["check_interval"] == 90
    run = workspace.plan("-detailed-exitcode")
    assert run.code == 0 and "No changes." in run.out, repr(run)

    # The zone is the server's to keep: a change replaces the host even so;
    # without update_in_place, every change does.
    for text in (config(server, interval="90", notes="Shop", zone="lan"),
                 config(server, in_place=False, interval="120", notes="Shop")):
        workspace.write(text)
        run = ok(workspace.plan())
        assert "korvia2_host.web must be replaced" in run.out and "# forces replacement" in run.out
