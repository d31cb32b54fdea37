// What on the server refers to an object: the parts that a cascading delete
// takes with it, and the objects that only use it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apiclient/client.h"
#include "common/result.h"
#include "korvia2/resource/run_memory.h"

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
// collection, by every reference the kinds declare to it (see LinksTo); a
// service's referrers by its host's and its own name, joined with &&. An
// error when any look-up failed or was answered 404 (the server answers a
// filter that matches nothing with 200 and an empty list, so a 404 means the
// look-up was not made), or when the collection is no kind's.
common::Result<Referrers> FindReferrers(apiclient::Server& server, std::string_view collection,
                                        std::string_view name);

// The hosts and services whose cascading delete takes an object of
// `collection` with it (a service's host; a notification's host and service;
// a dependency's child and parent), by the kind's PartOf references, from the
// object's attributes: `attr` gives the value of a server key ("host_name"),
// empty when it has none.
std::vector<ObjectRef> CascadeOwners(std::string_view collection,
                                     const std::function<std::string(std::string_view)>& attr);

// What objects of a collection are called in messages, one and many, as its
// kind says: {"host group", "host groups"} for "hostgroups".
std::pair<std::string, std::string> CollectionWords(std::string_view collection);

// "a, b, c" for up to ten names, then " and N more".
std::string NameList(const std::vector<Referrer>& referrers);

}  // namespace korvia2
