import {
  to = korvia2_apiuser.dashboard
  id = "dashboard"
}
