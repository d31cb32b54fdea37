// An object kind declared once: its names on both sides, how its ID is made,
// each attribute with its server key, rules, texts and the objects it names,
// and the exceptions that a kind states instead of copying the generic code.
// The schema, the create body, the one reader (refresh, import and both data
// sources), the update body, the data sources, the registry entry, the
// reference checks, what refers to an object and the warnings and advice
// about its delete are derived from it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apiclient/client.h"
#include "common/result.h"
#include "korvia2/resource/downtime_reader.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"

namespace korvia2 {

enum class Role {
  Identity,  // names the object: part of its ID and request path
  Required,
  Optional,
};

struct Kind;

// How an attribute refers to objects of another kind (or of its own).
enum class Relation {
  Uses,      // it uses them or belongs to them: a check command, groups
  Includes,  // a time period's includes and excludes
  Parent,    // the zone the object, or a zone, belongs to
  PartOf,    // the host or service the object is part of: their cascading delete takes it
};

// The names an attribute holds: of objects of `kind`, or with `templates`
// of templates of the attribute's own kind. A name of a service is its
// host's, "!" and the attribute's value, the host held by `hostAttr`.
struct Reference {
  const Kind& (*kind)() = nullptr;
  Relation relation = Relation::Uses;
  bool templates = false;
  std::string hostAttr;
};

// One attribute. Built with Key or Attr and the chained setters below.
struct Field {
  std::string attr;       // the Terraform attribute
  std::string serverKey;  // its key in the server's attributes
  tfplugin::AttrKind kind = tfplugin::AttrKind::String;
  Role role = Role::Optional;
  // Its text as the schema announces it where the text is fixed ("Hostname");
  // else the docs' text is announced.
  std::string description;
  // Its text in the docs (Markdown): the resource's, and the object data
  // source's.
  std::string doc;
  std::string readDoc;
  bool inPlace = false;         // a change may be made in place
  bool refreshed = true;        // a refresh reads it (an identity is always known)
  bool emptyReadsNull = false;  // an empty list or map reads as null
  // An empty string, list or map reads as null on a full read (import, data
  // sources); a refresh keeps it.
  bool emptyImportsNull = false;
  // The same on an import alone; the data sources keep the empty value.
  bool importsEmptyAsNull = false;
  // An optional attribute that is part of the name (an empty one names
  // nothing): a key of the data source, refused where it names no object.
  bool naming = false;
  std::optional<tfplugin::Value> defaultValue;
  std::function<common::MaybeError(const tfplugin::Value&)> validate;
  // See tfplugin::KeepsSatisfyingValue.
  tfplugin::SatisfiedFunc satisfiedBy;

  // A string attribute's value from the server's, given the stored one;
  // when unset, the server's value as it is. For rules such as a server
  // that shows an empty value under another.
  std::function<std::string(const tfplugin::Value& stored, const std::string& read,
                            const std::string& id)>
      onRead;

  // A group of attributes held in one server key: `encode` adds the group's
  // value to the body's attributes, `decode` splits the server's attributes
  // back into the group's, giving the reason when they do not fit. A field
  // with them is read and written only through them (e.g. a map of strings
  // beside a map of nested values, or a string sent as a one-element list).
  std::function<common::MaybeError(const tfplugin::ResourceData& d,
                                   apiclient::json::Value::Object& attrs)>
      encode;
  std::function<std::optional<std::string>(
      tfplugin::ResourceData& d, const apiclient::json::Value& attrs, const std::string& id)>
      decode;
  // On a full read (import, data sources), when set, instead of `decode`:
  // for a group that reads an empty value otherwise there.
  decltype(decode) decodeFull;
  bool sent = true;  // a create or update sends it
  // A create sends a list that is not empty at the body's top level too,
  // beside "attrs": the templates, which the server imports only from there.
  bool topLevel = false;
  // Sent only when set, and read by a refresh only once the state holds a
  // value: optional and computed, so that leaving it out plans no change
  // against what the server filled in; an import stores null for the value
  // the server fills in by itself.
  bool sentOnlyWhenSet = false;
  // The value the server fills in when a create leaves the attribute out;
  // with `filledWithName`, the object's short name (a display name).
  std::optional<tfplugin::Value> filled;
  bool filledWithName = false;
  // An import stores null for the zone that the server gives an object a
  // create leaves it out of: its node's own, a top-level zone of the
  // server's configuration files (looked up).
  bool filledWithNodeZone = false;
  // A change is made in place whatever the provider's update_in_place says.
  bool modifiable = false;
  bool sensitive = false;
  // Taken from the configuration, sent and never stored (see
  // tfplugin::Attribute::writeOnly); `alternative` names the stored
  // attribute to use where the client takes no write-only attributes.
  bool writeOnly = false;
  std::string alternative;
  // The server never shows it (a password), or it is not the server's at
  // all: a refresh keeps the stored value, an import leaves it null, and the
  // data source has no such attribute.
  bool hidden = false;
  // Attributes that this field's `encode` writes too: a value in one of them
  // sends it on create, a change in one of them on update.
  std::vector<std::string> companions;
  // The objects or templates it names.
  std::optional<Reference> reference;
  // As a part of a composed name: its word in messages ("host name").
  std::string partWord;

  Field InPlace() const;
  Field NotRefreshed() const;
  Field NotSent() const;
  Field EmptyReadsNull() const;
  Field EmptyImportsNull() const;
  Field ImportsEmptyAsNull() const;
  Field Naming() const;
  Field Default(tfplugin::Value value) const;
  Field Validate(decltype(validate) check) const;
  Field SatisfiedBy(decltype(satisfiedBy) rule) const;
  Field Describe(std::string text) const;
  Field Doc(std::string text) const;
  Field ReadDoc(std::string text) const;
  Field OnRead(decltype(onRead) rule) const;
  Field Encoded(decltype(encode) to, decltype(decode) from) const;
  Field With(std::string companion) const;
  Field SentOnlyWhenSet() const;
  Field Filled(tfplugin::Value value) const;
  Field FilledWithName() const;
  Field FilledWithNodeZone() const;
  Field Modifiable() const;
  Field Sensitive() const;
  Field WriteOnly(std::string alternative = "") const;
  Field Hidden() const;
  Field References(const Kind& (*kind)()) const;
  Field Includes(const Kind& (*kind)()) const;
  Field Parent(const Kind& (*kind)()) const;
  Field PartOf(const Kind& (*kind)()) const;
  // The service named by the value belongs to the host in `hostAttr`.
  Field OfHost(std::string hostAttr) const;
  Field Templates() const;
};

// Whether the data holds a value for the field or an attribute it writes too.
bool HoldsValue(const tfplugin::ResourceData& d, const Field& f);

// The identity attribute `attr`, under the server key "name" (never sent as
// an attribute: the name is the path's last segment).
Field Key(std::string attr, std::string description = "");
// An attribute under the server key `serverKey` (the attribute's own name
// when empty).
Field Attr(tfplugin::AttrKind kind, Role role, std::string attr, std::string serverKey = "");

// A create body that a record fixes: its members in this order, each always
// sent. "attrs" holds the fields' values under the record's keys, in its
// order: a field of the kind's first set as the server takes it (an unset
// list as an empty one), one sent only when set that holds no value, or a key of no
// sent field, as the record's default ("" for a string, else null); "name"
// the object's name, "type" the type; any other member an empty object.
// Once such an attribute holds a value it joins "attrs", and the body's
// objects are written in key order.
struct Record {
  std::vector<std::string> members;  // "name", "type", "attrs", "meta", "stuct"
  std::string type;                  // "Host"; none (""): "name" is "" too
  std::vector<std::string> attrs;    // server keys
};

struct Kind {
  std::string type;        // "korvia2_hostgroup"
  std::string collection;  // "hostgroups"
  std::string serverType;  // "Hostgroup"
  std::string word;        // "host group", in messages and advice
  std::string plural;      // the word's plural, where it is not the word and "s"
  std::string title;       // "Hostgroup", in "Failed to Create Hostgroup %s : %s"
  // What the pages call an object, where shorter than the word: "group".
  std::string noun;
  // What lists of the objects that refer to another call it, where the
  // word alone is ambiguous: "runtime downtime".
  std::string referredAs;
  // Stated where a kind's message differs: the create's "%s : %s" message.
  std::string createMessage;
  std::vector<Field> fields;
  // The texts of the ID in the docs: the resource's and the data source's.
  std::string idDoc;
  std::string idReadDoc;
  // Filters of the listing, for its docs: "`host.name == \"web01\"` or ...".
  std::string filterExample;
  bool cascade = false;  // a delete deletes the objects that depend on it
  // Where other objects use the kind's objects (see Reference): what a
  // planned delete's warning and a refused delete's advice say of them.
  struct InUse {
    std::string example;    // the attribute the advice refers by: "user_groups"
    std::string relation;   // "users, user groups or notifications still list in their groups"
    std::string whileUsed;  // "users, user groups or notifications list it"
    std::string firstStep;  // "Take the group out of ... first"
  };
  std::optional<InUse> inUse;
  // A plan that creates an object looks its name up on the server, and
  // warns when it exists.
  bool existingChecked = true;
  // Rules across attributes, checked at validation.
  tfplugin::ConfigCheckFunc configCheck;
  // Rules only a configuration that creates the object must keep, checked
  // when a plan creates or replaces it.
  tfplugin::ConfigCheckFunc createCheck;
  // After an import: warnings about what the state cannot hold.
  std::function<void(tfplugin::ResourceData& d)> imported;

  // Stated exceptions.
  // A reply holding more than one record fails every read with this error
  // (else the last record of the exact name stands).
  std::string moreThanOne;
  // The create body, where the kind's record fixes it; else {"attrs": {...}}
  // with the attributes that hold a value.
  std::optional<Record> record;
  // Checks a get's result entries as the kind's wire record type reads them,
  // so that its errors stay those of the per-kind get.
  std::function<common::MaybeError(const apiclient::json::Value& results)> wireRecords;
  // A name composed of several identity attributes (`H!S`): the server's
  // name, which is the ID, from the data; and for a full read, the identity
  // attributes from the record of `id`, refusing one that does not make it
  // up. Without them the one identity attribute is the name.
  std::function<std::string(const tfplugin::ResourceData& d)> composeName;
  std::function<common::MaybeError(tfplugin::ResourceData& d, const ReadFor& why,
                                   const std::string& id, const apiclient::json::Value& attrs)>
      splitName;
  // Checks the names part by part before a create, refresh, update or
  // delete sends anything, where the kind's errors name each part.
  std::function<common::MaybeError(const tfplugin::ResourceData& d)> checkNames;
  // How messages name the object, where not by its ID.
  std::function<std::string(const tfplugin::ResourceData& d)> label;

  const Field* Find(const std::string& attr) const;
  // "host groups": the word's plural.
  std::string Plural() const { return plural.empty() ? word + "s" : plural; }
  std::string Noun() const { return noun.empty() ? word : noun; }
  // {"runtime downtime", "runtime downtimes"}: as lists of referrers call it.
  std::pair<std::string, std::string> ReferredAs() const {
    if (referredAs.empty()) return {word, Plural()};
    return {referredAs, referredAs + "s"};
  }
  // "korvia2_hostgroups": the listing data source, named for the collection.
  std::string ListingType() const { return "korvia2_" + collection; }
  // The identity field (the first).
  const Field& Identity() const { return fields.front(); }
  // Every identity attribute, in declaration order.
  std::vector<std::string> IdentityAttrs() const;
  // The optional attributes that are part of the name.
  std::vector<std::string> NamingAttrs() const;
};

}  // namespace korvia2
