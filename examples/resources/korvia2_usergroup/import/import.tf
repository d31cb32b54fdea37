import {
  to = korvia2_usergroup.operators
  id = "operators"
}
