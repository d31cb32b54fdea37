/*
 * Turns a Kind, a table of fields with optional hooks, into a schema and the callbacks that
 * create, read, update, delete and import its objects. KindResource builds the schema and passes
 * each operation through Bound, which finds the server, runs the operation and masks secrets in
 * the error it returns. The Field setters each return a changed copy, so that a declaration can
 * chain them. The callbacks hold a reference to the Kind, which must therefore outlive them.
 */
#include "korvia2/generic_resource.h"

#include <algorithm>
#include <set>

#include "apiclient/redact.h"
#include "korvia2/delete_refusal.h"
#include "korvia2/nested_values.h"
#include "korvia2/plan_check.h"
#include "korvia2/reader.h"
#include "korvia2/reference_check.h"
#include "korvia2/relations.h"
#include "korvia2/replacement_policy.h"
#include "korvia2/resource_common.h"
#include "korvia2/server_numbers.h"
#include "korvia2/writer.h"

namespace korvia2 {

namespace {

using JSON = apiclient::json::Value;
using tfplugin::AttrKind;

std::string NameOf(const Kind& kind) { return kind.word + " name"; }

// The object as messages name it.
std::string LabelOf(const Kind& kind, const tfplugin::ResourceData& d, const std::string& id) {
  return kind.label ? kind.label(d) : id;
}

// The kind's own refusal of the names, where it states one.
common::MaybeError NamesRefused(const Kind& kind, const tfplugin::ResourceData& d) {
  return kind.checkNames ? kind.checkNames(d) : std::nullopt;
}

// Sends the create, reads the object back and sets the ID only when the read-back holds a record.
// A body that cannot be built returns at once, before any request is made.
common::MaybeError CreateKind(const Kind& kind, tfplugin::ResourceData& d,
                              apiclient::Server& server) {
  std::string id = KindId(kind, d);
  auto body = CreateBody(kind, d);
  if (!body) return body.error();
  common::MaybeError refused = NamesRefused(kind, d);
  // A refusal of the names stands in for the server's reply: no request is sent, yet the error
  // takes the same path through CreateFailed as one from the server.
  auto readBack = refused ? common::Result<apiclient::ObjectReply>(*refused)
                          : server.CreateObject(kind.collection, NameOf(kind), id, *body, [&] {
                              // The read-back of a create is its own GET.
                              return FetchObject(server, kind, id, true, Sent::Alone);
                            });
  if (!readBack) return CreateFailed(d, server, kind.type, kind.collection, id, readBack.error());
  // Three outcomes: an error means the reply could not be used, a null record means the create
  // went through but the object was not found, and a record means success. The error goes on
  // through Partial() because the create itself did not fail here.
  auto record = NamedRecord(kind, *readBack, id);
  if (!record)
    return CreateFailed(d, server, kind.type, kind.collection, id, record.error().Partial());
  if (*record != nullptr) {
    d.SetId(id);
    return std::nullopt;
  }
  std::string message = kind.createMessage.empty() ? "Failed to Create " + kind.title + " %s : %s"
                                                   : kind.createMessage;
  return CreatedButNotFound(d, id, *readBack, message, kind.word, LabelOf(kind, d, id));
}

// Sends only what changed among the in-place fields. The lambdas passed to SendUpdate refer to
// locals of this function, so they must not be kept beyond the call.
common::MaybeError UpdateKind(const Kind& kind, tfplugin::ResourceData& d,
                              apiclient::Server& server) {
  std::string id = KindId(kind, d);
  // A change of a companion picks the field too. With password_wo and its companion
  // password_wo_version, moving the version from "1" to "2" picks password_wo, even if no change
  // of the password itself is visible.
  auto attrs = ServerAttrs(kind, d, [&](const Field& f) {
    if (!f.inPlace) return false;
    if (d.HasChange(f.attr)) return true;
    for (const std::string& c : f.companions) {
      if (d.HasChange(c)) return true;
    }
    return false;
  });
  if (!attrs) return attrs.error();
  // What the server never shows, no read can confirm.
  std::vector<std::string> unconfirmable;
  for (const Field& f : kind.fields) {
    if (f.hidden && d.HasChange(f.attr)) unconfirmable.push_back(f.attr);
  }
  return SendUpdate(
      d, server, *attrs,
      [&] {
        // Checked inside the send step, so that SendUpdate handles a refusal as it does a failed
        // request.
        if (common::MaybeError refused = NamesRefused(kind, d)) return refused;
        return server.UpdateObject(kind.collection, NameOf(kind), id, *attrs);
      },
      [&kind](tfplugin::ResourceData& data, apiclient::Server& s) {
        return RefreshKind(kind, data, s);
      },
      kind.title + " " + LabelOf(kind, d, id), unconfirmable);
}

common::MaybeError DeleteKind(const Kind& kind, tfplugin::ResourceData& d,
                              apiclient::Server& server) {
  std::string id = KindId(kind, d);
  common::MaybeError err = NamesRefused(kind, d);
  // Skipped when the names were refused; that refusal then gets the same "Failed to Delete"
  // message as a server error.
  if (!err) err = server.DeleteObject(kind.collection, NameOf(kind), id, kind.cascade);
  if (!err) return std::nullopt;
  // The title becomes part of the format string, so it must not contain a percent sign.
  std::string message =
      common::Format("Failed to Delete " + kind.title + " %s : %s", LabelOf(kind, d, id), *err);
  // Where other kinds can refer to this one, DeleteFailed also gets the server and the description
  // of those users; otherwise the error is only added as detail.
  if (!UsersOf(kind).empty()) return DeleteFailed(server, UsedKindOf(kind), id, message, *err);
  return WithDetail(message, *err);
}

using KindCallback = common::MaybeError (*)(const Kind&, tfplugin::ResourceData&,
                                            apiclient::Server&);

// The string values of the kind's sensitive and write-only attributes that
// the data holds, planned, prior or configured.
std::set<std::string> Secrets(const Kind& kind, const tfplugin::ResourceData& d) {
  std::set<std::string> out;
  for (const Field& f : kind.fields) {
    if (!f.sensitive && !f.writeOnly) continue;
    // Terraform keeps write-only values out of plan and state, so those are found in the
    // configuration. The prior value matters when a password changes, as a message may quote the
    // old one.
    for (const tfplugin::Value* v :
         {&d.value().attr(f.attr), &d.Prior().attr(f.attr), &d.Config().attr(f.attr)}) {
      // An empty string is no secret and would match anywhere in a message. Values of other types
      // are not collected.
      if (v->kind() == tfplugin::Value::Kind::String && !v->str().empty()) out.insert(v->str());
    }
  }
  return out;
}

// `err` with the secrets masked, should the server have quoted one.
common::MaybeError Masked(const std::set<std::string>& secrets, common::MaybeError err) {
  if (!err || secrets.empty()) return err;
  std::string message = err->message(), detail = err->detail();
  for (const std::string& secret : secrets) {
    message = apiclient::Mask(std::move(message), secret);
    detail = apiclient::Mask(std::move(detail), secret);
  }
  return err->Retold(std::move(message), std::move(detail));
}

tfplugin::ResourceFunc Bound(const Kind& kind, KindCallback fn) {
  // Captures the kind by reference, not by copy.
  return [&kind, fn](tfplugin::ResourceData& d, const tfplugin::Meta& meta) -> common::MaybeError {
    auto server = ServerOf(meta);
    if (!server) return server.error();
    // Collected before fn runs, because fn may overwrite the values in d. Written as two arguments
    // of one call, the order would be unspecified.
    std::set<std::string> secrets = Secrets(kind, d);
    return Masked(secrets, fn(kind, d, **server));
  };
}

}  // namespace

// A copy of `from` with `change` made to it, for the chained setters.
template <class Change>
Field Changed(const Field& from, Change&& change) {
  // The original stays as it was, so a setter whose result is dropped has no effect.
  Field f = from;
  // Must run exactly once: several setters move their argument into the copy, and a second run
  // would store a moved-from value.
  change(f);
  return f;
}

Field Field::InPlace() const {
  return Changed(*this, [](Field& f) { f.inPlace = true; });
}

Field Field::NotRefreshed() const {
  return Changed(*this, [](Field& f) { f.refreshed = false; });
}

Field Field::NotSent() const {
  return Changed(*this, [](Field& f) { f.sent = false; });
}

Field Field::EmptyReadsNull() const {
  return Changed(*this, [](Field& f) { f.emptyReadsNull = true; });
}

// Sets a different flag from ImportsEmptyAsNull below; neither implies the other.
Field Field::EmptyImportsNull() const {
  return Changed(*this, [](Field& f) { f.emptyImportsNull = true; });
}

Field Field::ImportsEmptyAsNull() const {
  return Changed(*this, [](Field& f) { f.importsEmptyAsNull = true; });
}

Field Field::Naming() const {
  return Changed(*this, [](Field& f) { f.naming = true; });
}

Field Field::Default(tfplugin::Value value) const {
  return Changed(*this, [&value](Field& f) { f.defaultValue = std::move(value); });
}

Field Field::Validate(decltype(validate) check) const {
  return Changed(*this, [&check](Field& f) { f.validate = std::move(check); });
}

Field Field::SatisfiedBy(decltype(satisfiedBy) rule) const {
  return Changed(*this, [&rule](Field& f) { f.satisfiedBy = std::move(rule); });
}

Field Field::Encoded(decltype(encode) to, decltype(decode) from) const {
  return Changed(*this, [&to, &from](Field& f) {
    f.encode = std::move(to);
    f.decode = std::move(from);
  });
}

// Appends, so repeated calls add up, whereas a repeated Default or Describe replaces the earlier
// value.
Field Field::With(std::string companion) const {
  return Changed(*this, [&companion](Field& f) { f.companions.push_back(std::move(companion)); });
}

Field Field::Added() const {
  return Changed(*this, [](Field& f) { f.added = true; });
}

Field Field::Filled(tfplugin::Value value) const {
  return Changed(*this, [&value](Field& f) { f.filled = std::move(value); });
}

Field Field::FilledWithName() const {
  return Changed(*this, [](Field& f) { f.filledWithName = true; });
}

Field Field::FilledWithNodeZone() const {
  return Changed(*this, [](Field& f) { f.filledWithNodeZone = true; });
}

// Sets inPlace as well, because UpdateKind skips fields without it and KindResource installs an
// update callback only if some field has it.
Field Field::Modifiable() const {
  return Changed(*this, [](Field& f) {
    f.modifiable = true;
    f.inPlace = true;
  });
}

Field Field::Sensitive() const {
  return Changed(*this, [](Field& f) { f.sensitive = true; });
}

// Sets neither sensitive nor inPlace. Secrets covers write-only fields anyway, but an update sends
// the field only if the declaration also calls InPlace or Modifiable.
Field Field::WriteOnly(std::string alternative) const {
  return Changed(*this, [&alternative](Field& f) {
    f.writeOnly = true;
    f.alternative = std::move(alternative);
  });
}

Field Field::Hidden() const {
  return Changed(*this, [](Field& f) { f.hidden = true; });
}

Field Field::Describe(std::string text) const {
  return Changed(*this, [&text](Field& f) { f.description = std::move(text); });
}

namespace {

// Stores the accessor without calling it, so declaring one kind does not build the other. Two
// kinds that name each other would otherwise re-enter the initialisation of their static objects.
// The whole reference is replaced, including any host attribute set earlier.
Field Referring(const Field& from, const Kind& (*kind)(), Relation relation) {
  return Changed(from, [&](Field& f) { f.reference = Reference{kind, relation, false, ""}; });
}

}  // namespace

Field Field::References(const Kind& (*kind)()) const {
  return Referring(*this, kind, Relation::Uses);
}

Field Field::Includes(const Kind& (*kind)()) const {
  return Referring(*this, kind, Relation::Includes);
}

Field Field::Parent(const Kind& (*kind)()) const {
  return Referring(*this, kind, Relation::Parent);
}

Field Field::PartOf(const Kind& (*kind)()) const {
  return Referring(*this, kind, Relation::PartOf);
}

// Must follow the setter that creates the reference; without one, the host attribute is silently
// dropped.
Field Field::OfHost(std::string hostAttr) const {
  return Changed(*this, [&hostAttr](Field& f) {
    if (f.reference) f.reference->hostAttr = std::move(hostAttr);
  });
}

// Stores no accessor, so code that follows references must test for templates before it calls one.
Field Field::Templates() const {
  return Changed(*this, [](Field& f) {
    f.reference = Reference{nullptr, Relation::Uses, true, ""};
  });
}

Field Field::Doc(std::string text) const {
  return Changed(*this, [&text](Field& f) { f.doc = std::move(text); });
}

Field Field::ReadDoc(std::string text) const {
  return Changed(*this, [&text](Field& f) { f.readDoc = std::move(text); });
}

Field Field::OnRead(decltype(onRead) rule) const {
  return Changed(*this, [&rule](Field& f) { f.onRead = std::move(rule); });
}

// Companions count as well: a write-only attribute that is null in the plan still counts as held
// while its version attribute is set.
bool HoldsValue(const tfplugin::ResourceData& d, const Field& f) {
  if (!d.value().attr(f.attr).isNull()) return true;
  for (const std::string& c : f.companions) {
    if (!d.value().attr(c).isNull()) return true;
  }
  return false;
}

// The server key is fixed to "name", whatever the attribute is called. KindSchema makes the
// attribute required, since its role is not Optional.
Field Key(std::string attr, std::string description) {
  Field f;
  f.attr = std::move(attr);
  f.serverKey = "name";
  f.role = Role::Identity;
  f.description = std::move(description);
  return f;
}

Field Attr(AttrKind kind, Role role, std::string attr, std::string serverKey) {
  Field f;
  // Must come before attr is moved from on the next line. An empty serverKey means both sides use
  // the same name: "client_cn" alone gives the key "client_cn", while "password_wo" with
  // "password" is sent as "password".
  f.serverKey = serverKey.empty() ? attr : std::move(serverKey);
  f.attr = std::move(attr);
  f.kind = kind;
  f.role = role;
  return f;
}

std::vector<std::string> Kind::IdentityAttrs() const {
  std::vector<std::string> out;
  for (const Field& f : fields) {
    if (f.role == Role::Identity) out.push_back(f.attr);
  }
  return out;
}

// Leaves out identity attributes, which name the object by their role and are listed by
// IdentityAttrs.
std::vector<std::string> Kind::NamingAttrs() const {
  std::vector<std::string> out;
  for (const Field& f : fields) {
    if (f.naming && f.role == Role::Optional) out.push_back(f.attr);
  }
  return out;
}

// The pointer leads into the kind's own fields, so it is valid only while that vector is
// unchanged.
const Field* Kind::Find(const std::string& attr) const {
  for (const Field& f : fields) {
    if (f.attr == attr) return &f;
  }
  return nullptr;
}

// A null element becomes "" so that the others keep their positions: ["a", null] gives "a" and "".
// One element of another type rejects the whole list.
std::optional<std::vector<std::string>> StringsOf(const JSON& v) {
  if (!v.isArray()) return std::nullopt;
  std::vector<std::string> out;
  for (const JSON& e : v.asArray()) {
    if (e.isNull()) {
      out.emplace_back();
    } else if (e.isString()) {
      out.push_back(e.asString());
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Keeps three cases apart: a missing or null key is a success holding no list, an empty array is a
// success holding an empty list, and anything but a list of strings or nulls is an error.
common::Result<std::optional<std::vector<std::string>>> ServerStrings(const JSON& attrs,
                                                                      const std::string& key) {
  const JSON* v = attrs.find(key);
  if (v == nullptr || v->isNull()) return std::optional<std::vector<std::string>>();
  std::optional<std::vector<std::string>> out = StringsOf(*v);
  if (!out) return common::Error("the server's \"" + key + "\" is not a list of strings");
  return out;
}

// Example for an object "web" with the built-in template "base": if the server lists web, base,
// linux and the data holds only linux, the first step drops web, the second drops base, and linux
// is stored.
Field TemplatesBesideName(Field f, bool noneIsEmpty, std::string builtIn) {
  // Copied out because the two functions live on in the returned field, after this parameter is
  // gone.
  std::string attr = f.attr, key = f.serverKey;
  f.topLevel = true;
  f = f.Templates();
  return f.Encoded(
      [attr, key](const tfplugin::ResourceData& d, JSON::Object& attrs) -> common::MaybeError {
        attrs[key] = ToServer(d, Attr(AttrKind::ListOfString, Role::Optional, attr, key));
        return std::nullopt;
      },
      [attr, key, noneIsEmpty, builtIn](tfplugin::ResourceData& d, const JSON& attrs,
                                        const std::string& id) -> std::optional<std::string> {
        auto templates = ServerStrings(attrs, key);
        if (!templates) return templates.error().message();
        // The list the create sent in "attrs" too reads back as sent, also
        // when its first template is named as the object.
        const tfplugin::Value& stored = d.Get(attr);
        if (templates->has_value() && !stored.isNull() && d.GetList(attr) == **templates) {
          return std::nullopt;
        }
        const JSON* name = attrs.find("name");
        std::string own = name != nullptr && name->isString() && !name->asString().empty()
                              ? name->asString()
                              : id;
        std::vector<std::string> out = templates->value_or(std::vector<std::string>{});
        // Only the first entry is the object's own; the same name further down the list stays.
        if (!out.empty() && out.front() == own) out.erase(out.begin());
        // The kind's built-in template is the server's, unless the data names it.
        std::vector<std::string> held = d.GetList(attr);
        // Searched after the erase above, which would have invalidated the iterator.
        auto builtin = std::find(out.begin(), out.end(), builtIn);
        if (!builtIn.empty() && builtin != out.end() &&
            std::find(held.begin(), held.end(), builtIn) == held.end()) {
          out.erase(builtin);
        }
        // A server list of only the object's own name ends up empty here: null by default, or an
        // empty list when noneIsEmpty is set.
        if (out.empty() && !noneIsEmpty) {
          d.SetNull(attr);
        } else {
          d.Set(attr, out);
        }
        return std::nullopt;
      });
}

// Translates each field into an attribute, in declaration order. The helpers take an attribute and
// return an adjusted one, so checks are combined only after the naming helpers have had the chance
// to set theirs.
tfplugin::Schema KindSchema(const Kind& kind) {
  tfplugin::Schema s;
  for (const Field& f : kind.fields) {
    tfplugin::Attribute a = f.role == Role::Optional ? Optional(f.attr, f.kind, f.description)
                                                     : Required(f.attr, f.kind, f.description);
    if (f.role == Role::Identity) a = NamingObject(a);
    if (f.naming && f.role == Role::Optional) a = NamingObject(a, /*emptyMeansNone=*/true);
    if (f.inPlace) a = InPlace(a);
    if (f.modifiable) a = NeverReplaced(a);
    // Optional and computed together let Terraform keep the server's value where the configuration
    // gives none.
    if (f.added) a.computed = true;
    a.sensitive = f.sensitive;
    a.markdownDescription = f.doc;
    if (f.writeOnly) {
      a = NeverReplaced(a);
      a.writeOnly = true;
      a.alternative = f.alternative;
    }
    if (f.defaultValue) a.defaultValue = f.defaultValue;
    if (f.satisfiedBy) {
      a.planModifiers.push_back(tfplugin::KeepsSatisfyingValue(
          f.satisfiedBy, "The value the server holds stands while it gives all that is asked."));
    }
    // A part of the name keeps its own check before the field's; numbers
    // the server would answer with others are refused last.
    std::vector<std::function<common::MaybeError(const tfplugin::Value&)>> checks;
    if (a.validate) checks.push_back(a.validate);
    if (f.validate) checks.push_back(f.validate);
    if (f.kind == AttrKind::Number || f.kind == AttrKind::Dynamic) {
      // The name is copied into the check, so the check does not depend on the field's lifetime.
      checks.push_back([attr = f.attr](const tfplugin::Value& v) { return HeldExactly(attr, v); });
    }
    // A single check is installed directly, several are wrapped to stop at the first error, and
    // with none validate stays empty.
    if (checks.size() == 1) {
      a.validate = checks.front();
    } else if (!checks.empty()) {
      a.validate = [checks](const tfplugin::Value& v) -> common::MaybeError {
        for (const auto& check : checks) {
          if (common::MaybeError err = check(v)) return err;
        }
        return std::nullopt;
      };
    }
    s.attributes.push_back(std::move(a));
  }
  return s;
}

// Assembles the resource type from the kind's schema, bound callbacks and own checks.
tfplugin::Resource KindResource(const Kind& kind) {
  tfplugin::Resource r;
  r.schema = KindSchema(kind);
  r.idMarkdownDescription = kind.idDoc;
  r.Create = Bound(kind, CreateKind);
  r.Read = Bound(kind, RefreshKind);
  bool updatable = false;
  for (const Field& f : kind.fields) updatable = updatable || f.inPlace;
  // With no in-place field there is nothing UpdateKind could send, so Update stays unset.
  if (updatable) r.Update = Bound(kind, UpdateKind);
  r.Delete = Bound(kind, DeleteKind);
  r.PlanCheck = KindPlanCheck(kind);
  r.ConfigCheck = kind.configCheck;
  r.CreateCheck = kind.createCheck;
  // Only kinds that refer to others need these checks. CheckedCreate wraps the callback already in
  // r.Create, so this must come after that is bound.
  if (!LinksFrom(kind).empty()) {
    r.Create = CheckedCreate(kind.type, r.Create);
    r.PlanCheckUpdate = UpdateReferenceCheck(kind.type);
  }
  return r;
}

tfplugin::ResourceFunc KindImport(const Kind& kind) {
  // The lambda must capture nothing, since Bound takes a plain function pointer; the kind
  // therefore arrives as a parameter.
  return Bound(kind, [](const Kind& k, tfplugin::ResourceData& d, apiclient::Server& server) {
    common::MaybeError err = ReadKind(k, d, server, ReadFor{"import", k.type}, d.Id());
    // The hook runs only after a successful read because it may look at what was read, as the API
    // user's does with client_cn.
    if (!err && k.imported) k.imported(d);
    return err;
  });
}

}  // namespace korvia2
