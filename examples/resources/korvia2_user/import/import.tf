import {
  to = korvia2_user.oncall
  id = "oncall"
}
