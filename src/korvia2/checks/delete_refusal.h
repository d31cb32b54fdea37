// The error of a delete that the server refused because other objects still
// use the object: what uses it, looked up, and how to proceed.
#pragma once

#include <string>

#include "apiclient/client.h"
#include "common/result.h"
#include "korvia2/kinds/kind.h"

namespace korvia2 {

// A kind that other objects use, and how they refer to one of its objects.
struct UsedKind {
  std::string collection;  // "checkcommands"
  std::string what;        // "check command"
  std::string type;        // "korvia2_checkcommand"
  std::string reference;   // "check_command = korvia2_checkcommand.<name>.name"
  std::string users;       // "hosts and services"
};

// The kind as the objects that use it refer to it (see Kind::inUse and UsersOf).
UsedKind UsedKindOf(const Kind& kind);

// Whether `err` is the server's refusal of a delete without cascade while
// other objects depend on the object.
bool RefusedAsUsed(const common::Error& err);

// The error of the failed delete of `name`: `summary`, with the detail of
// `err`; when the server refused because other objects use the object, the
// detail names them (looked up on the server) and says how to proceed.
common::Error DeleteFailed(apiclient::Server& server, const UsedKind& kind, const std::string& name,
                           std::string summary, const common::Error& err);

}  // namespace korvia2
