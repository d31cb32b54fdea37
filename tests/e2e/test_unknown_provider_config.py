"""A provider block whose api_url is known only after apply: the plan still
follows update_in_place as written, and fails where an unknown setting would
decide between an update and a replacement."""

import json

from conftest import REQUIRED_PROVIDERS

CONFIG = """
variable "round" {
  type = number
}

# Replaced on every new round, so that their outputs are unknown while planning.
resource "terraform_data" "url" {
  input            = %(url)s
  triggers_replace = var.round
}

resource "terraform_data" "flag" {
  input            = true
  triggers_replace = var.round
}

provider "korvia2" {
  api_url                  = terraform_data.url.output
  api_user                 = %(user)s
  api_password             = %(password)s
  insecure_skip_tls_verify = true
  update_in_place          = %(in_place)s
}

resource "korvia2_host" "db" {
  hostname      = "db1"
  address       = "%(address)s"
  check_command = "hostalive"
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.db.hostname
  check_command = "ping4"
}
"""


def config(srv, in_place, address):
    return REQUIRED_PROVIDERS + CONFIG % {
        "url": json.dumps(srv.base_url),
        "user": json.dumps(srv.user),
        "password": json.dumps(srv.password),
        "in_place": in_place,
        "address": address,
    }


def test_update_in_place_is_read_while_the_url_is_unknown(workspace, server):
    workspace.write(config(server, "true", "10.0.0.1"))
    workspace.init()
    workspace.apply("-var=round=1", check=True)
    server.clear_requests()

    workspace.write(config(server, "true", "10.0.0.2"))
    plan = workspace.plan("-refresh=false", "-var=round=2", check=True)
    assert "korvia2_host.db will be updated in-place" in plan.out, plan
    assert "korvia2_host.db must be replaced" not in plan.out, plan
    assert "Plan: 2 to add, 1 to change, 2 to destroy." in plan.out, plan

    workspace.apply("-refresh=false", "-var=round=2", check=True)
    changes = [(r["method"], r["path"]) for r in server.requests() if r["method"] != "GET"]
    assert changes == [("POST", "/v1/objects/hosts/db1")]
    assert server.get("hosts", "db1")["address"] == "10.0.0.2"
    assert set(server.objects()["services"]) == {"db1!ping"}

    # The setting itself unknown: an address change is refused, not replaced.
    server.clear_requests()
    workspace.write(config(server, "terraform_data.flag.output", "10.0.0.3"))
    plan = workspace.plan("-refresh=false", "-var=round=3")
    assert plan.code != 0
    text = " ".join(plan.err.split())
    assert "Error: The provider setting update_in_place is not known yet" in text, plan
    assert "This change of `address` is made in place or by a replacement depending on it" in text
    assert "korvia2_host.db must be replaced" not in plan.out
    assert server.requests() == []
