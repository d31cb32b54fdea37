import {
  to = korvia2_hostgroup.linux
  id = "linux-servers"
}
