"""Objects planted on the fake server as another tool would have made them,
one or more of each kind, with the configuration that matches them and the
import ID of each resource."""

PLANTED = [
    ("hostgroups", "linux-servers", {"display_name": "Linux servers"}),
    ("hosts", "web01", {
        "address": "192.0.2.10", "check_command": "hostalive", "groups": ["linux-servers"],
        "templates": ["generic-host"], "vars": {"os": "linux"},
    }),
    ("hosts", "db1", {"address": "192.0.2.20", "check_command": "hostalive"}),
    ("checkcommands", "my-ping", {
        "command": ["/usr/lib/plugins/check_ping -H $address$"], "arguments": {"-c": "200,20%"},
    }),
    ("services", "web01!ping", {
        "check_command": "my-ping", "templates": ["generic-service"], "vars": {"warn": "100"},
    }),
    ("users", "ops", {"email": "ops@example.com"}),
    ("notifications", "web01!ping!web01-ping", {
        "command": "mail-service-notification", "users": ["ops"], "interval": 600,
    }),
    ("notifications", "web01!web01", {"command": "mail-host-notification", "users": ["ops"]}),
    ("apiusers", "ui", {
        "password": "ui-secret", "client_cn": "ui.example.com", "permissions": ["objects/query/Host"],
    }),
]

# Resource address -> import ID.
IDS = {
    "korvia2_hostgroup.linux": "linux-servers",
    "korvia2_host.web01": "web01",
    "korvia2_host.db1": "db1",
    "korvia2_checkcommand.ping": "my-ping",
    "korvia2_service.ping": "web01!ping",
    "korvia2_user.ops": "ops",
    "korvia2_notification.service": "web01!ping!web01-ping",
    "korvia2_notification.host": "web01!web01",
    "korvia2_apiuser.ui": "ui",
}

MATCHING = """
resource "korvia2_hostgroup" "linux" {
  name         = "linux-servers"
  display_name = "Linux servers"
}

resource "korvia2_host" "web01" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
  groups        = ["linux-servers"]
  templates     = ["generic-host"]
  vars          = { os = "linux" }
}

resource "korvia2_host" "db1" {
  hostname      = "db1"
  address       = "192.0.2.20"
  check_command = "hostalive"
}

resource "korvia2_checkcommand" "ping" {
  name      = "my-ping"
  command   = "/usr/lib/plugins/check_ping -H $address$"
  templates = ["plugin-check-command"]
  arguments = { "-c" = "200,20%" }
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = "web01"
  check_command = "my-ping"
  templates     = ["generic-service"]
  vars          = { warn = "100" }
}

resource "korvia2_user" "ops" {
  name  = "ops"
  email = "ops@example.com"
}

resource "korvia2_notification" "service" {
  hostname    = "web01"
  servicename = "ping"
  command     = "mail-service-notification"
  users       = ["ops"]
  interval    = 600
}

resource "korvia2_notification" "host" {
  hostname = "web01"
  command  = "mail-host-notification"
  users    = ["ops"]
}

resource "korvia2_apiuser" "ui" {
  name        = "ui"
  client_cn   = "ui.example.com"
  permissions = ["objects/query/Host"]
}
"""


def plant(server):
    for kind, name, attrs in PLANTED:
        server.plant(kind, name, attrs)


def snapshot(server):
    """Every object with its attributes but the version, for before/after checks."""
    return {
        kind: {name: {k: v for k, v in attrs.items() if k != "version"} for name, attrs in objs.items()}
        for kind, objs in server.objects().items()
    }
