// The names of objects that belong to a host or to one of its services, such
// as dependencies and scheduled downtimes: `host!name`, or
// `host!service!name`. The server takes the host and the service from the
// name, so the ID is composed of the identity attributes and split again from
// the record on a full read.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "korvia2/kinds/kind.h"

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
// read takes the parts from the record, and refuses a record whose parts do
// not make up the ID or hold "!".
void NamedByOwner(Kind& kind, const OwnedNaming& naming);

// A part of such a name, or of a service's: refused at validation when it
// holds "!", at which the server splits the name (see apiclient::CheckNoBang).
// `word` names it in the message ("host name").
Field NamePart(Field f, std::string word);

// The parts a full read takes from a record, as (word, value): the first
// that holds "!" is refused, as the read of `id`.
common::MaybeError RecordPartsRefused(
    const ReadFor& why, const std::string& id,
    std::initializer_list<std::pair<std::string_view, std::string_view>> parts);

}  // namespace korvia2
