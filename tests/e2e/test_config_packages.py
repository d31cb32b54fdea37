"""Configuration packages under real Terraform: a deploy, an update to a new
stage, the server's refusal shown as diagnostics with nothing applied, a
stage deployed outside Terraform, import, a destroy of a package and the
hosts that import its templates in one run, the reload in the middle of a
parallel apply, the refusals at validation, and the template data sources."""

import json
import re
import time
import urllib.error

import pytest

from conftest import REQUIRED_PROVIDERS, provider_block, settings_env
from test_examples import load

PACKAGE = """
resource "korvia2_config_package" "base" {
  name  = "%s"
  files = %s
}
"""

TEMPLATE = 'template Host "%s" {\n  check_interval = %s\n}\n'


def config(server, files, name="base", extra="", **settings):
    return (REQUIRED_PROVIDERS + provider_block(server, **settings)
            + PACKAGE % (name, json.dumps(files)) + extra)


def ok(run):
    assert run.code == 0, repr(run)
    return run


def flat(run):
    return " ".join(run.text.split())


def package(server, name="base"):
    return server.config()["packages"].get(name)


def active_files(server, name="base"):
    p = package(server, name)
    return p["stages"][p["active"]]["files"]


def template_path(server, name):
    """Where the server reads a host template from; None when it has none.
    A reload that a restart began may still hold the listener closed."""
    deadline = time.monotonic() + 10
    while True:
        try:
            status, text = server.api("GET", "/v1/templates/hosts/" + name)
            break
        except urllib.error.URLError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)
    return json.loads(text)["results"][0]["location"]["path"] if status == 200 else None


def clean_plan(workspace, env=None):
    run = workspace.plan("-detailed-exitcode", env=env)
    assert run.code == 0, repr(run)


def test_a_package_deploys_its_files_and_an_update_moves_it_to_a_new_stage(workspace, server):
    first = {"conf.d/templates.conf": TEMPLATE % ("base-host", "1m")}
    workspace.write(config(server, first))
    workspace.init()
    ok(workspace.apply())
    stored = workspace.state()["korvia2_config_package.base"]
    stage = stored["active_stage"]
    assert package(server)["active"] == stage and list(package(server)["stages"]) == [stage]
    assert stored["files"] == active_files(server) == first
    # Loaded: the server reads the template from the stage.
    assert template_path(server, "base-host").endswith("/packages/base/%s/conf.d/templates.conf"
                                                       % stage)
    clean_plan(workspace)

    second = {"conf.d/templates.conf": TEMPLATE % ("base-host", "2m"),
              "zones.d/vm/services.conf": 'template Service "base-service" {\n}\n'}
    workspace.write(config(server, second))
    run = ok(workspace.apply())
    assert "1 changed" in run.out and "destroyed" not in run.out.replace("0 destroyed", "")
    newer = workspace.state()["korvia2_config_package.base"]["active_stage"]
    assert newer != stage
    # The older stage is gone: the package holds the active one only.
    assert list(package(server)["stages"]) == [newer] and package(server)["active"] == newer
    assert active_files(server) == second
    assert "/base/%s/" % newer in template_path(server, "base-host")
    clean_plan(workspace)

    server.clear_requests()
    ok(workspace.destroy())
    assert package(server) is None
    # Restarted, the server no longer holds what the package defined.
    assert template_path(server, "base-host") is None
    writes = [(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"]
    assert writes == [("DELETE", "/v1/config/packages/base"),
                      ("POST", "/v1/actions/restart-process")]


ONE_ERROR = {"conf.d/bad.conf": 'template Host "base-host" {\n  bogus_attr = 1\n}\n'}
SEVERAL_ERRORS = {
    "conf.d/bad.conf": 'template Host "base-host" {\n  bogus_attr = 1\n  import "no-such"\n}\n',
    "zones.d/vm/syntax.conf": 'object Host "x" {\n  address =\n}\n',
}


@pytest.mark.parametrize("step", ["create", "update"])
def test_a_refused_stage_fails_with_the_servers_errors_and_applies_nothing(
        workspace, server, step):
    good = {"conf.d/templates.conf": TEMPLATE % ("base-host", "1m")}
    workspace.write(config(server, good))
    workspace.init()
    before = {}
    if step == "update":
        ok(workspace.apply())
        before = workspace.state()
    bad = ONE_ERROR if step == "create" else SEVERAL_ERRORS
    workspace.write(config(server, bad))
    run = workspace.apply()
    assert run.code != 0
    errors = re.findall(r"^Error: (.*)$", run.text, re.M)
    text = run.text
    # Each error: the message, the file as the configuration names it, its
    # line and column, and the lines with the marker.
    assert "In conf.d/bad.conf, line 2, column 3:" in text
    assert "  2 |   bogus_attr = 1\n    |   ^^^^^^^^^^^^^^\n" in text
    assert "/var/lib/korvia2" not in text
    if step == "create":
        assert errors == ["Attribute 'bogus_attr' does not exist."]
        # Nothing recorded, and the package made for it is gone too.
        assert workspace.state() == {}
        assert package(server) is None
    else:
        assert errors == ["syntax error, unexpected newline",
                          "Attribute 'bogus_attr' does not exist.",
                          "Import references unknown template: 'no-such'"]
        assert "In conf.d/bad.conf, line 3, column 3:" in text
        assert "In zones.d/vm/syntax.conf, line 2, column 12:" in text
        assert workspace.state() == before
        # The package keeps its active stage; the refused one is deleted.
        stage = before["korvia2_config_package.base"]["active_stage"]
        assert package(server)["active"] == stage and list(package(server)["stages"]) == [stage]
        assert active_files(server) == good
    assert "nothing was applied" in flat(run)

    # Mended, the next apply deploys it.
    workspace.write(config(server, good if step == "create" else dict(good, **{
        "conf.d/more.conf": TEMPLATE % ("more-host", "5m")})))
    ok(workspace.apply())
    clean_plan(workspace)


def test_a_stage_deployed_outside_terraform_plans_an_update_back(workspace, server):
    files = {"conf.d/templates.conf": TEMPLATE % ("base-host", "1m"),
             "conf.d/other.conf": TEMPLATE % ("other-host", "1m")}
    workspace.write(config(server, files))
    workspace.init()
    ok(workspace.apply())
    # Someone deploys a changed file and drops another.
    server.deploy("base", {"conf.d/templates.conf": TEMPLATE % ("base-host", "9m"),
                           "conf.d/extra.conf": TEMPLATE % ("extra-host", "1m")})
    plan = workspace.plan("-detailed-exitcode")
    assert plan.code == 2, repr(plan)
    assert "korvia2_config_package.base will be updated in-place" in plan.out
    for shown in ['"conf.d/other.conf"', '"conf.d/extra.conf"', "check_interval = 9m"]:
        assert shown in plan.out, shown
    ok(workspace.apply())
    assert active_files(server) == files
    assert len(package(server)["stages"]) == 1
    clean_plan(workspace)


def test_a_package_is_imported_by_its_name_and_the_servers_own_are_refused(workspace, server):
    files = {"conf.d/templates.conf": TEMPLATE % ("legacy-host", "1m")}
    server.deploy("legacy", files)
    importing = """
import {
  to = korvia2_config_package.base
  id = "legacy"
}
"""
    workspace.write(config(server, files, name="legacy", extra=importing))
    workspace.init()
    run = ok(workspace.apply())
    assert "1 imported, 0 added, 0 changed, 0 destroyed" in run.out
    assert workspace.state()["korvia2_config_package.base"]["files"] == files
    clean_plan(workspace)

    other = PACKAGE.replace('"base"', '"other"') % ("other", json.dumps(files))
    workspace.write(config(server, files, name="legacy", extra=other))
    for name, message in [
            ("_api", 'Cannot import korvia2_config_package "_api": a package name must not '
                     'start with "_"'),
            ("nothing", 'Cannot import korvia2_config_package "nothing": the server has no '
                        'configuration package named exactly "nothing"')]:
        run = workspace.run("import", "-no-color", "korvia2_config_package.other", name)
        assert run.code != 0
        assert message in flat(run), repr(run)


def test_a_package_without_an_active_stage_reads_with_no_files(workspace, server):
    server.api("POST", "/v1/config/packages/empty")
    files = {"conf.d/templates.conf": TEMPLATE % ("empty-host", "1m")}
    workspace.write(config(server, files, name="empty"))
    workspace.init()
    ok(workspace.run("import", "-no-color", "korvia2_config_package.base", "empty"))
    assert workspace.state()["korvia2_config_package.base"]["files"] == {}
    plan = workspace.plan("-detailed-exitcode")
    assert plan.code == 2 and "will be updated in-place" in plan.out, repr(plan)
    ok(workspace.apply())
    assert active_files(server, "empty") == files


def test_the_worked_example_creates_the_hosts_after_the_package_and_destroys_them_first(
        workspace, server):
    load(workspace, "guides/config-package")
    env = settings_env(server)
    ok(workspace.apply(env=env))
    hosts = server.objects()["hosts"]
    assert sorted(hosts) == ["web%02d" % i for i in range(1, 11)]
    # The template took effect, and the rule gave each host its service.
    assert {h["check_interval"] for h in hosts.values()} == {60}
    services = server.objects()["services"]
    assert sorted(services) == ["web%02d!http" % i for i in range(1, 11)]
    assert {s["package"] for s in services.values()} == {"web"}
    clean_plan(workspace, env=env)

    server.clear_requests()
    ok(workspace.destroy(env=env))
    assert server.objects()["hosts"] == {} and server.objects()["services"] == {}
    assert package(server, "web") is None and template_path(server, "web-server") is None
    writes = [r["path"] for r in server.requests() if r["method"] in ("DELETE", "POST")]
    package_delete = writes.index("/v1/config/packages/web")
    assert all(p.startswith("/v1/objects/hosts/") for p in writes[:package_delete])
    assert len(writes[:package_delete]) == 10


HOSTS = """
resource "korvia2_host" "many" {
  count         = 100
  hostname      = "many-${count.index}"
  address       = "192.0.2.${count.index}"
  check_command = "hostalive"
}
"""


@pytest.mark.parametrize("reuse", [False, True])
def test_a_parallel_apply_through_the_reload_finishes_and_the_state_is_the_server(
        workspace, server, reuse):
    # A short validation and a long reload, while the host creates are slowed
    # down: the reload falls in the middle of them. It begins a little after
    # the stage is valid, and the creates take longer than it lasts, so that
    # some come before it and some after even on a slow (sanitizer) build.
    server.set_config_timing(validation_seconds=0.1, reload_delay_seconds=0.5, reload_seconds=1.5)
    server.add_fault(method="PUT", path_prefix="/v1/objects/hosts/", action="pass", delay=0.2)
    files = {"conf.d/templates.conf": TEMPLATE % ("base-host", "1m")}
    workspace.write(config(server, files, extra=HOSTS, reuse_connections=reuse))
    workspace.init()
    run = ok(workspace.apply())
    reloads = server.config()["reloads"]
    assert len(reloads) == 1
    creates = [r["time"] for r in server.requests() if r["method"] == "PUT"]
    assert min(creates) < reloads[0]["start"] and max(creates) > reloads[0]["end"], run.out
    state = {v["hostname"]: v["address"] for a, v in workspace.state().items()
             if a.startswith("korvia2_host.")}
    on_server = {n: h["address"] for n, h in server.objects()["hosts"].items()}
    assert len(state) == 100 and state == on_server
    server.clear_faults()
    clean_plan(workspace)


@pytest.mark.parametrize("name, files, message", [
    ("_api", {"conf.d/x.conf": ""}, 'a package name must not start with "_"'),
    ("_etc", {"conf.d/x.conf": ""}, 'a package name must not start with "_"'),
    ("my package", {"conf.d/x.conf": ""}, 'may hold only letters, digits, "_" and "-"'),
    ("base", {}, '"files" must hold at least one file'),
    ("base", {"/etc/korvia2/conf.d/x.conf": ""}, "is absolute"),
    ("base", {"conf.d/../../x.conf": ""}, 'holds "..", which would leave the package'),
    ("base", {"include.conf": ""}, "is outside conf.d/ and zones.d/<zone>/"),
    ("base", {"zones.d/x.conf": ""}, "is outside conf.d/ and zones.d/<zone>/"),
])
def test_validation_refuses_what_the_server_would_refuse_or_what_is_not_ours(
        workspace, server, name, files, message):
    workspace.write(config(server, files, name=name))
    workspace.init()
    server.clear_requests()
    run = workspace.run("validate", "-no-color")
    assert run.code != 0
    assert message in flat(run), repr(run)
    assert server.requests() == []


DATA = """
data "korvia2_template" "packaged" {
  kind = "host"
  name = "pkg-host"
}

data "korvia2_template" "etc" {
  kind = "host"
  name = "generic-host"
}

data "korvia2_templates" "hosts" {
  kind  = "host"
  match = "*-host"
}

output "packaged" {
  value = data.korvia2_template.packaged
}

output "etc" {
  value = data.korvia2_template.etc
}

output "hosts" {
  value = data.korvia2_templates.hosts.names
}
"""


def test_the_template_data_sources_tell_where_a_template_is_defined(workspace, server):
    stage = server.deploy("tpl", {"conf.d/templates.conf": TEMPLATE % ("pkg-host", "1m")})
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + DATA)
    workspace.init()
    server.clear_requests()
    ok(workspace.apply())
    out = {k: v["value"] for k, v in
           json.loads(ok(workspace.run("output", "-json")).out).items()}
    assert {k: out["packaged"][k] for k in ("package", "stage", "path", "line")} == {
        "package": "tpl", "stage": stage, "path": "conf.d/templates.conf", "line": 1}
    assert out["etc"]["package"] is None
    assert out["etc"]["path"] == "/etc/korvia2/conf.d/templates.conf"
    assert out["hosts"] == ["generic-host", "pkg-host"]
    assert {r["method"] for r in server.requests()} == {"GET"}

    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + DATA.replace("pkg-host", "gone"))
    run = workspace.plan()
    assert run.code != 0
    assert ('Error: Cannot read korvia2_template "host/gone": the server has no host template '
            'named exactly "gone"') in flat(run)


def test_a_template_that_no_longer_exists_is_found_by_check_references(workspace, server):
    server.plant("checkcommands", "hostalive", {"command": ["/usr/lib/plugins/check_ping"]})
    server.deploy("tpl", {"conf.d/templates.conf": TEMPLATE % ("pkg-host", "1m")})
    host = """
resource "korvia2_host" "%s" {
  hostname      = "%s"
  address       = "192.0.2.1"
  check_command = "hostalive"
  templates     = ["pkg-host"]
}
"""
    settings = provider_block(server, check_references=True)
    workspace.write(REQUIRED_PROVIDERS + settings + host % ("a", "a"))
    workspace.init()
    ok(workspace.apply())
    # The package goes, and the server restarts without its template.
    server.api("DELETE", "/v1/config/packages/tpl")
    server.api("POST", "/v1/actions/restart-process", {})
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            if template_path(server, "pkg-host") is None:
                break
        except OSError:  # the server reloads
            pass
        time.sleep(0.1)
    workspace.write(REQUIRED_PROVIDERS + settings + host % ("a", "a") + host % ("b", "b"))
    missing = 'templates names no host template "pkg-host" on the server'
    plan = workspace.plan()
    assert plan.code == 0 and missing in flat(plan), repr(plan)
    server.clear_requests()
    run = workspace.apply()
    assert run.code != 0 and missing in flat(run), repr(run)
    assert [r for r in server.requests() if r["method"] == "PUT"] == []
