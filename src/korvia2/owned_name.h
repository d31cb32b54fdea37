// The names of objects that belong to a host or to one of its services, such
// as dependencies and scheduled downtimes: `host!name`, or
// `host!service!name`. The server takes the host and the service from the
// name, so the ID is composed of the identity attributes and split again from
// the record on a full read.
#pragma once

#include <string>

#include "korvia2/kind.h"

namespace korvia2 {

// "host!name", or "host!service!name" when `service` is not empty.
std::string OwnedName(const std::string& host, const std::string& service, const std::string& name);

// The attributes that make up such a name: the host's and the service's
// (Terraform attribute and server key); the short name is `name` under "name".
struct OwnedNaming {
  std::string hostAttr;
  std::string hostKey;
  std::string serviceAttr;
  std::string serviceKey;
};

// Sets the kind's composeName, splitName and checkNames for `naming`. A full
// read takes the parts from the record, which may hold "!" in any of them,
// and refuses a record whose parts do not make up the ID.
void NamedByOwner(Kind& kind, const OwnedNaming& naming);

}  // namespace korvia2
