// The references between kinds, as their fields declare them (see
// Reference): what the reference checks look up, what the referrer look-ups
// and the delete warnings and refusals find, all read from here.
#pragma once

#include <string>
#include <vector>

#include "korvia2/kinds/kind.h"

namespace korvia2 {

// One attribute of one kind that names objects (or templates) of another.
struct Link {
  const Kind* from = nullptr;    // the kind that refers
  const Field* field = nullptr;  // its attribute that holds the names
  // For a name of a service: the attribute that holds its host; else null.
  const Field* host = nullptr;
  const Kind* to = nullptr;  // the kind named (the referring one for templates)

  const Reference& reference() const { return *field->reference; }
  // Deleted with the object it names, by the object's cascading delete.
  bool part() const { return reference().relation == Relation::PartOf; }
  bool templates() const { return reference().templates; }
};

// The references of `kind`'s attributes, in declaration order.
std::vector<Link> LinksFrom(const Kind& kind);

// The references of every kind to objects of `kind`, templates left out:
// in the order of AllKinds, then of the attributes.
std::vector<Link> LinksTo(const Kind& kind);

// The objects that only use objects of `kind` (a delete without cascade is
// refused while any do), and those that are part of them.
std::vector<Link> UsersOf(const Kind& kind);
std::vector<Link> PartsOf(const Kind& kind);

// "a, b and c".
std::string Joined(const std::vector<std::string>& items);

// The kinds of `links` as lists of referrers call them, each once, in order:
// "hosts, services and users". More than six kinds are "objects", beside
// `of` itself where it refers to its own.
std::string ReferrerWords(const std::vector<Link>& links, const Kind& of);

// The server's name of a kind in filters: "hostgroup" for "HostGroup".
std::string FilterVariable(const Kind& kind);

}  // namespace korvia2
