import {
  to = korvia2_downtime.deploy
  id = "web01!6e3a59c1-55f9-41ea-8779-a642b37d77e7"
}
