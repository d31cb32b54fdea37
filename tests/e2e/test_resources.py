"""All six resource types under a real client, against the fake server."""

import re

import pytest

from conftest import REQUIRED_PROVIDERS, provider_block, settings_env, unused_port

ALL_TYPES = """
resource "korvia2_hostgroup" "linux" {
  name         = "linux-servers"
  display_name = "Linux servers"
}

resource "korvia2_host" "web" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
  groups        = [korvia2_hostgroup.linux.name]
  vars          = { os = "linux", tier = "web" }
  templates     = ["generic-host", "a-template"]
}

resource "korvia2_host" "bare" {
  hostname      = "bare01"
  address       = "192.0.2.20"
  check_command = "hostalive"
}

resource "korvia2_checkcommand" "ping" {
  name      = "my-ping"
  command   = "/usr/lib/plugins/check_ping -H $address$ -w 100,10%"
  templates = ["plugin-check-command"]
  arguments = { "-c" = "200,20%" }
}

resource "korvia2_checkcommand" "bare" {
  name      = "bare-check"
  command   = "/bin/true"
  templates = []
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.web.hostname
  check_command = korvia2_checkcommand.ping.name
  vars          = { warn = "100" }
  templates     = ["generic-service"]
}

resource "korvia2_service" "bare" {
  name          = "load"
  hostname      = korvia2_host.web.hostname
  check_command = "load"
}

resource "korvia2_user" "ops" {
  name  = "ops"
  email = "ops@example.com"
}

resource "korvia2_user" "bare" {
  name = "nobody"
}

resource "korvia2_notification" "service" {
  hostname    = korvia2_host.web.hostname
  servicename = korvia2_service.ping.name
  command     = "mail-service-notification"
  users       = [korvia2_user.ops.name, korvia2_user.bare.name]
  vars        = { channel = "ops" }
  interval    = 600
}

resource "korvia2_notification" "host" {
  hostname = korvia2_host.web.hostname
  command  = "mail-host-notification"
  users    = [korvia2_user.ops.name]
}
"""

EXPECTED_IDS = {
    "korvia2_hostgroup.linux": "linux-servers",
    "korvia2_host.web": "web01",
    "korvia2_host.bare": "bare01",
    "korvia2_checkcommand.ping": "my-ping",
    "korvia2_checkcommand.bare": "bare-check",
    "korvia2_service.ping": "web01!ping",
    "korvia2_service.bare": "web01!load",
    "korvia2_user.ops": "ops",
    "korvia2_user.bare": "nobody",
    "korvia2_notification.service": "web01!ping!web01-ping",
    "korvia2_notification.host": "web01!web01",
}

# The exact bodies the server receives, by request path: the specified
# records, led by the templates to import where there are any.
EXPECTED_BODIES = {
    "/v1/objects/hostgroups/linux-servers":
        '{"name":"linux-servers","type":"Hostgroup","attrs":{"action_url":"","display_name":"Linux servers",'
        '"groups":null,"notes":"","notes_url":"","templates":null},"meta":{},"stuct":{}}',
    "/v1/objects/hosts/web01":
        '{"templates":["generic-host","a-template"],"name":"web01","type":"Host","attrs":{"action_url":"","address":"192.0.2.10","address6":"",'
        '"check_command":"hostalive","display_name":"","groups":["linux-servers"],"notes":"","notes_url":"",'
        '"templates":["generic-host","a-template"],"vars":{"os":"linux","tier":"web"}},"meta":{},"stuct":{}}',
    "/v1/objects/hosts/bare01":
        '{"name":"bare01","type":"Host","attrs":{"action_url":"","address":"192.0.2.20","address6":"",'
        '"check_command":"hostalive","display_name":"","groups":[],"notes":"","notes_url":"",'
        '"templates":[],"vars":{}},"meta":{},"stuct":{}}',
    "/v1/objects/checkcommands/my-ping":
        '{"templates":["plugin-check-command"],"name":"my-ping","type":"CheckCommand","attrs":{"arguments":{"-c":"200,20%"},'
        '"command":["/usr/lib/plugins/check_ping -H $address$ -w 100,10%"],"templates":null},'
        '"joins":{},"meta":{}}',
    "/v1/objects/checkcommands/bare-check":
        '{"name":"bare-check","type":"CheckCommand","attrs":{"arguments":{},"command":["/bin/true"],'
        '"templates":null},"joins":{},"meta":{}}',
    "/v1/objects/services/web01!ping":
        '{"templates":["generic-service"],"attrs":{"check_command":"my-ping","templates":["generic-service"],"vars":{"warn":"100"}},'
        '"joins":{},"name":"","type":""}',
    "/v1/objects/services/web01!load":
        '{"attrs":{"check_command":"load","templates":[],"vars":{}},"joins":{},"name":"","type":""}',
    "/v1/objects/users/ops":
        '{"name":"ops","type":"User","attrs":{"email":"ops@example.com"},"meta":{},"stuct":{}}',
    "/v1/objects/users/nobody":
        '{"name":"nobody","type":"User","attrs":{"email":""},"meta":{},"stuct":{}}',
    "/v1/objects/notifications/web01!ping!web01-ping":
        '{"attrs":{"command":"mail-service-notification","users":["ops","nobody"],"service_name":"ping",'
        '"interval":600,"vars":{"channel":"ops"},"templates":[]},"joins":{},"name":"web01!ping!web01-ping",'
        '"type":"Notification"}',
    "/v1/objects/notifications/web01!web01":
        '{"attrs":{"command":"mail-host-notification","users":["ops"],"service_name":"","interval":1800,'
        '"vars":{},"templates":[]},"joins":{},"name":"web01!web01","type":"Notification"}',
}


def requests_by(server, method):
    return [r for r in server.requests() if r["method"] == method]


@pytest.fixture
def applied(workspace, server):
    """The configuration with every type, applied."""
    server.plant_template("hosts", "a-template")
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + ALL_TYPES)
    workspace.init()
    server.clear_requests()
    run = workspace.apply()
    assert run.code == 0, repr(run)
    return workspace


def test_apply_creates_every_object_with_the_exact_bodies(applied, server):
    puts = {r["path"]: r["body"] for r in requests_by(server, "PUT")}
    assert puts == EXPECTED_BODIES
    state = applied.state()
    assert {addr: values["id"] for addr, values in state.items()} == EXPECTED_IDS
    # Every attribute left out stays unset in the state.
    assert state["korvia2_host.bare"]["groups"] is None
    assert state["korvia2_user.bare"]["email"] is None
    assert state["korvia2_notification.host"]["servicename"] is None
    assert state["korvia2_notification.host"]["interval"] == 1800
    objects = server.objects()
    assert set(objects["hosts"]) == {"web01", "bare01"}
    assert set(objects["notifications"]) == {"web01!ping!web01-ping", "web01!web01"}


def test_a_second_plan_reports_no_changes(applied, server):
    run = applied.plan("-detailed-exitcode")
    assert run.code == 0, repr(run)
    assert "No changes." in run.out


def test_the_same_holds_when_the_server_writes_numbers_as_floats(applied, server):
    server.set_float_numbers(True)
    run = applied.plan("-detailed-exitcode")
    assert run.code == 0, repr(run)


def _replaced(run):
    return set(re.findall(r"# (\S+) must be replaced", run.out))


def test_a_change_on_the_server_replaces_the_object(applied, server):
    server.patch("hosts", "bare01", {"address": "192.0.2.99"})
    server.patch("checkcommands", "bare-check", {"command": ["/bin/false"]})
    run = applied.plan("-detailed-exitcode")
    assert run.code == 2, repr(run)
    assert _replaced(run) == {"korvia2_host.bare", "korvia2_checkcommand.bare"}
    assert re.search(r'~ address\s+= "192.0.2.99" -> "192.0.2.20" # forces replacement', run.out), run.out

    server.clear_requests()
    run = applied.apply()
    assert run.code == 0, repr(run)
    calls = [(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"]
    for path, delete in (
        ("/v1/objects/hosts/bare01", "/v1/objects/hosts/bare01?cascade=1"),
        ("/v1/objects/checkcommands/bare-check", "/v1/objects/checkcommands/bare-check"),
    ):
        assert calls.index(("DELETE", delete)) < calls.index(("PUT", path))
    assert server.get("hosts", "bare01")["address"] == "192.0.2.20"
    assert applied.plan("-detailed-exitcode").code == 0


def test_a_changed_attribute_in_the_configuration_replaces_the_object(applied, server):
    # An object that nothing uses: a used one's delete is refused (test_deletes.py).
    applied.write(
        REQUIRED_PROVIDERS + provider_block(server) + ALL_TYPES.replace('"/bin/true"', '"/bin/false"')
    )
    run = applied.plan("-detailed-exitcode")
    assert run.code == 2, repr(run)
    assert _replaced(run) == {"korvia2_checkcommand.bare"}
    run = applied.apply()
    assert run.code == 0, repr(run)
    assert server.get("checkcommands", "bare-check")["command"] == ["/bin/false"]
    assert applied.state()["korvia2_checkcommand.bare"]["command"] == "/bin/false"


def test_an_object_deleted_on_the_server_fails_the_refresh_and_stays_in_state(applied, server):
    server.remove("users", "nobody")
    run = applied.plan()
    assert run.code != 0
    assert 'Error: Failed to Read User nobody : ' in run.out + run.err
    assert "korvia2_user.bare" in applied.state()


def test_a_create_refused_by_the_server_reports_its_status_and_records_nothing(workspace, server):
    server.plant("users", "taken", {"email": "old@example.com"})
    workspace.write(
        REQUIRED_PROVIDERS
        + provider_block(server)
        + 'resource "korvia2_user" "u" {\n  name = "taken"\n  email = "new@example.com"\n}\n'
    )
    workspace.init()
    run = workspace.apply()
    assert run.code != 0
    assert "Error: 500 Internal Server Error" in run.text
    assert "Object 'taken' already exists." in run.text
    assert workspace.state() == {}


def test_a_delete_refused_by_the_server_keeps_the_object_in_state(applied, server):
    server.add_fault(
        method="DELETE",
        path="/v1/objects/users/nobody",
        status=500,
        body='{"results":[{"code":500,"errors":["locked"],"status":"Object could not be deleted."}]}',
    )
    run = applied.destroy("-target=korvia2_user.bare")
    assert run.code != 0
    assert "Error: Failed to Delete User nobody : 500 Internal Server Error" in run.text
    assert "korvia2_user.bare" in applied.state()


def test_destroy_removes_everything(applied, server):
    run = applied.destroy()
    assert run.code == 0, repr(run)
    assert all(not objs for objs in server.objects().values()), server.objects()
    assert applied.state() == {}


def test_many_hosts_with_services_apply_and_destroy_in_parallel(workspace, server):
    workspace.write(
        REQUIRED_PROVIDERS
        + provider_block(server)
        + """
resource "korvia2_host" "h" {
  count         = 100
  hostname      = "host-${count.index}"
  address       = "192.0.2.${count.index}"
  check_command = "hostalive"
}

resource "korvia2_service" "s" {
  count         = 100
  name          = "ping"
  hostname      = korvia2_host.h[count.index].hostname
  check_command = "ping"
}
"""
    )
    workspace.init()
    run = workspace.apply("-parallelism=20")
    assert run.code == 0, repr(run)
    assert "Apply complete! Resources: 200 added" in run.out
    assert len(server.objects()["services"]) == 100
    run = workspace.destroy("-parallelism=20")
    assert run.code == 0, repr(run)
    assert server.objects()["hosts"] == {}


# Provider configuration, with a resource so that the client configures it.

ONE_USER = 'resource "korvia2_user" "u" {\n  name = "alice"\n}\n'



@pytest.mark.parametrize(
    "url_of, message",
    [
        (
            lambda srv: srv.base_url.replace("https://", "http://"),
            "Error : Requests are only allowed to use the HTTPS protocol so that traffic remains encrypted.",
        ),
        (
            lambda srv: srv.base_url + "/",
            "Error : Invalid API version /v1/ specified. Only v1 is currently supported.",
        ),
        (
            lambda srv: srv.root_url,
            "Error : Invalid API version  specified. Only v1 is currently supported.",
        ),
    ],
)
def test_a_rejected_url_stops_the_run_before_any_request(workspace, server, url_of, message):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, api_url=url_of(server)) + ONE_USER)
    workspace.init()
    server.clear_requests()
    run = workspace.plan()
    assert run.code != 0
    assert "Error: " + message in run.text, repr(run)
    assert server.requests() == []


def test_settings_come_from_the_environment(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + ONE_USER)
    workspace.init()
    run = workspace.apply(env=settings_env(server))
    assert run.code == 0, repr(run)
    assert "alice" in server.objects()["users"]


@pytest.mark.parametrize("missing", ["api_url", "api_user", "api_password"])
def test_a_required_setting_missing_everywhere_is_reported_by_the_client(workspace, server,
                                                                         missing):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server, **{missing: None}) + ONE_USER)
    workspace.init()
    server.clear_requests()
    run = workspace.plan()
    assert run.code != 0
    assert "Missing required argument" in run.text, repr(run)
    assert ('The argument "%s" is required, but no definition was found.' % missing
            in " ".join(run.text.split())), repr(run)
    assert server.requests() == []


def test_tls_verification_is_on_unless_switched_off(workspace, server):
    workspace.write(
        REQUIRED_PROVIDERS + provider_block(server, insecure_skip_tls_verify=None) + ONE_USER
    )
    workspace.init()
    run = workspace.plan(env={"KORVIA2_INSECURE_SKIP_TLS_VERIFY": "True"})
    assert run.code != 0
    assert "certificate" in run.text.lower(), repr(run)
    run = workspace.plan(env={"KORVIA2_INSECURE_SKIP_TLS_VERIFY": "true"})
    assert run.code == 0, repr(run)


def test_proxy_variables_are_ignored(workspace, server):
    workspace.write(REQUIRED_PROVIDERS + provider_block(server) + ONE_USER)
    workspace.init()
    proxy = "http://127.0.0.1:%d" % unused_port()
    env = {v: proxy for v in ("HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy")}
    run = workspace.apply(env=env)
    assert run.code == 0, repr(run)
    assert "alice" in server.objects()["users"]
