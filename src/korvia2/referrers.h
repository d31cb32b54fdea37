// What on the server refers to an object: the parts that a cascading delete
// takes with it, and the objects that only use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apiclient/client.h"
#include "common/result.h"

namespace korvia2 {

// An object on the server that refers to another one.
struct Referrer {
  std::string collection;  // "services", "hosts", "notifications", "dependencies", ...
  std::string name;        // its full name, as the server's `__name`: "web01!http"
  bool generated = false;  // its `package` is not "_api": the server's own rules made it
};

// What refers to one object, as the server would treat it on a delete.
struct Referrers {
  // Deleted with the object by its cascading delete (a host's services, ...).
  std::vector<Referrer> parts;
  // Objects that only use it: a delete without cascade is refused while any exist.
  std::vector<Referrer> users;
};

// Looks up, with filtered listings, what refers to the object `name` of the
// collection (`"hosts"`, `"services"` with "H!S", `"hostgroups"`,
// `"checkcommands"`, `"users"`, `"notifications"`, the groups, time periods,
// notification and event commands, and `"zones"`). An error when any look-up
// failed or was answered 404 (the server answers a filter that matches nothing
// with 200 and an empty list, so a 404 means the look-up was not made).
common::Result<Referrers> FindReferrers(apiclient::Server& server, std::string_view collection,
                                        std::string_view name);

// "a, b, c" for up to ten names, then " and N more".
std::string NameList(const std::vector<Referrer>& referrers);

}  // namespace korvia2
