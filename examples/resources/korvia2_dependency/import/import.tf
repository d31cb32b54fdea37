import {
  to = korvia2_dependency.uplink
  id = "web01!uplink"
}
