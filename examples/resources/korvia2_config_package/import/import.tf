import {
  to = korvia2_config_package.linux
  id = "linux"
}
