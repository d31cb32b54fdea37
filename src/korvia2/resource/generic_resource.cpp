/*
 * Turns a kind's declaration into a resource type: the schema comes from its fields, and the
 * callbacks are plain functions over the kind, the data and the server. Bound wraps each callback
 * in the same steps: it resolves the server from the meta, collects the secret values, runs the
 * function and masks those values in the error it returns. Create, update and delete put the
 * kind's own refusal of the names ahead of the request. KindResource then adds the plan and
 * reference checks, the latter for kinds that link to others.
 */
#include "korvia2/resource/generic_resource.h"

#include <algorithm>
#include <set>

#include "apiclient/redact.h"
#include "korvia2/checks/delete_refusal.h"
#include "korvia2/checks/plan_check.h"
#include "korvia2/checks/reference_check.h"
#include "korvia2/checks/relations.h"
#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/reader.h"
#include "korvia2/resource/replacement_policy.h"
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/server_numbers.h"
#include "korvia2/resource/writer.h"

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

// Sends the create and takes it as done once the read-back holds a record named as the object.
// Refused names, a failed request and an unreadable record all end in CreateFailed; a reply
// without the record ends in CreatedButNotFound.
common::MaybeError CreateKind(const Kind& kind, tfplugin::ResourceData& d,
                              apiclient::Server& server) {
  std::string id = KindId(kind, d);
  auto body = CreateBody(kind, d);
  if (!body) return body.error();
  // The body is built first, so an error in it is returned before the names are looked at. A
  // refusal then stands in for the server's reply, which skips the request but shares the failure
  // path below.
  common::MaybeError refused = NamesRefused(kind, d);
  auto readBack = refused ? common::Result<apiclient::ObjectReply>(*refused)
                          : server.CreateObject(kind.collection, NameOf(kind), id, *body, [&] {
                              // The read-back of a create is its own GET.
                              return FetchObject(server, kind, id, true, Sent::Alone);
                            });
  if (!readBack) return CreateFailed(d, server, kind.type, kind.collection, id, readBack.error());
  // Two different misses come back here: an error when the reply cannot be read, and a null
  // pointer when it can but holds no record of that name. The create has been accepted by then, so
  // the error goes on as Partial().
  auto record = NamedRecord(kind, *readBack, id);
  if (!record)
    return CreateFailed(d, server, kind.type, kind.collection, id, record.error().Partial());
  if (*record != nullptr) {
    d.SetId(id);
    return std::nullopt;
  }
  // The placeholders are still unfilled: a kind titled "Host" gives "Failed to Create Host %s :
  // %s", and the label goes along as a separate argument. A kind's createMessage replaces the
  // whole text.
  std::string message = kind.createMessage.empty() ? "Failed to Create " + kind.title + " %s : %s"
                                                   : kind.createMessage;
  return CreatedButNotFound(d, id, *readBack, message, kind.word, LabelOf(kind, d, id));
}

common::MaybeError UpdateKind(const Kind& kind, tfplugin::ResourceData& d,
                              apiclient::Server& server) {
  std::string id = KindId(kind, d);
  // Picks the attributes to send: in-place fields that changed, or that have a changed companion.
  // If field a names b as its companion and b alone changed, a is sent too, with its present
  // value.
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
        // The refusal is returned from inside the sending step, so SendUpdate receives it just as
        // it would a failed request.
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
  if (!err) err = server.DeleteObject(kind.collection, NameOf(kind), id, kind.cascade);
  if (!err) return std::nullopt;
  // Refused names and a failed request share this message. Where UsersOf lists any, DeleteFailed
  // is handed the server and the ID as well, to build the error; otherwise the error is attached
  // as detail.
  std::string message =
      common::Format("Failed to Delete " + kind.title + " %s : %s", LabelOf(kind, d, id), *err);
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
    // A value may be present in one of the three and missing in the others: Terraform keeps
    // write-only values out of plan and state, so those are found in the configuration, and a
    // changed secret differs between planned and prior.
    for (const tfplugin::Value* v :
         {&d.value().attr(f.attr), &d.Prior().attr(f.attr), &d.Config().attr(f.attr)}) {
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

// The returned function holds the kind by reference and is called long after this returns, so the
// kind has to stay alive as long as the resource type does.
tfplugin::ResourceFunc Bound(const Kind& kind, KindCallback fn) {
  return [&kind, fn](tfplugin::ResourceData& d, const tfplugin::Meta& meta) -> common::MaybeError {
    auto server = ServerOf(meta);
    if (!server) return server.error();
    // Collected before the callback runs, because the callback may overwrite the data, and a
    // secret replaced there could no longer be found for masking.
    std::set<std::string> secrets = Secrets(kind, d);
    return Masked(secrets, fn(kind, d, **server));
  };
}

}  // namespace

// For example, ["a", null] gives "a" and "", while ["a", 3] gives nullopt as a whole. An empty
// list gives an empty vector, which callers can tell from nullopt.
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

common::Result<std::optional<std::vector<std::string>>> ServerStrings(const JSON& attrs,
                                                                      const std::string& key) {
  const JSON* v = attrs.find(key);
  if (v == nullptr || v->isNull()) return std::optional<std::vector<std::string>>();
  std::optional<std::vector<std::string>> out = StringsOf(*v);
  // Absent and null were returned above, so a nullopt from StringsOf can mean nothing but a value
  // of the wrong shape.
  if (!out) return common::Error("the server's \"" + key + "\" is not a list of strings");
  return out;
}

Field TemplatesBesideName(Field f, bool noneIsEmpty, std::string builtIn) {
  // Copied out of the field because both lambdas outlive this call and capture them by value.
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
        // Has to come before the own name is stripped: for an object "web" holding ["web",
        // "base"], the strip would leave ["base"] and show a change nobody made. A held empty list
        // stays empty here whatever noneIsEmpty says, while a null one goes on so that noneIsEmpty
        // decides.
        if (templates->has_value() && !stored.isNull() && d.GetList(attr) == **templates) {
          return std::nullopt;
        }
        const JSON* name = attrs.find("name");
        std::string own = name != nullptr && name->isString() && !name->asString().empty()
                              ? name->asString()
                              : id;
        std::vector<std::string> out = templates->value_or(std::vector<std::string>{});
        // Looks at the first place alone: for the object "web", ["web", "base", "web"] becomes
        // ["base", "web"], so a template of the same name further down is kept.
        if (!out.empty() && out.front() == own) out.erase(out.begin());
        // The kind's built-in template is the server's, unless the data names it.
        std::vector<std::string> held = d.GetList(attr);
        auto builtin = std::find(out.begin(), out.end(), builtIn);
        // An empty builtIn turns this step off. Otherwise the template is dropped while the data
        // does not list it; once the data does, dropping it would show as a difference on each
        // refresh.
        if (!builtIn.empty() && builtin != out.end() &&
            std::find(held.begin(), held.end(), builtIn) == held.end()) {
          out.erase(builtin);
        }
        if (out.empty() && !noneIsEmpty) {
          d.SetNull(attr);
        } else {
          d.Set(attr, out);
        }
        return std::nullopt;
      });
}

// Builds each attribute in steps that depend on their order: the helpers return an adjusted copy,
// later assignments override what they set, and the checks are gathered last, when the attribute's
// own one is final.
tfplugin::Schema KindSchema(const Kind& kind) {
  tfplugin::Schema s;
  for (const Field& f : kind.fields) {
    // Each role other than Optional is required in the configuration, Identity included.
    tfplugin::Attribute a = f.role == Role::Optional ? Optional(f.attr, f.kind, f.description)
                                                     : Required(f.attr, f.kind, f.description);
    if (f.role == Role::Identity) a = NamingObject(a);
    if (f.naming && f.role == Role::Optional) a = NamingObject(a, /*emptyMeansNone=*/true);
    if (f.inPlace) a = InPlace(a);
    if (f.modifiable) a = NeverReplaced(a);
    // An optional attribute that is also computed may take the server's value when the
    // configuration leaves it out; without this, Terraform would reject that value as not matching
    // the plan.
    if (f.sentOnlyWhenSet) a.computed = true;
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
    // Taken over before a.validate is assigned below, which would otherwise drop the check that
    // the helpers left on the attribute.
    if (a.validate) checks.push_back(a.validate);
    if (f.validate) checks.push_back(f.validate);
    if (f.kind == AttrKind::Number || f.kind == AttrKind::Dynamic) {
      checks.push_back([attr = f.attr](const tfplugin::Value& v) { return HeldExactly(attr, v); });
    }
    if (checks.size() == 1) {
      a.validate = checks.front();
    } else if (!checks.empty()) {
      // Runs the checks in the order they were added and stops at the first error. A number with a
      // range check of its own reports the range first, and HeldExactly sees the values that
      // passed.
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

tfplugin::Resource KindResource(const Kind& kind) {
  tfplugin::Resource r;
  r.schema = KindSchema(kind);
  r.idMarkdownDescription = kind.idDoc;
  r.Create = Bound(kind, CreateKind);
  r.Read = Bound(kind, RefreshKind);
  bool updatable = false;
  for (const Field& f : kind.fields) updatable = updatable || f.inPlace;
  // A kind without any in-place field gets no Update callback at all.
  if (updatable) r.Update = Bound(kind, UpdateKind);
  r.Delete = Bound(kind, DeleteKind);
  r.PlanCheck = KindPlanCheck(kind);
  r.ConfigCheck = kind.configCheck;
  r.CreateCheck = kind.createCheck;
  // Wraps the Create bound above, so it must follow that assignment. Kinds without links keep the
  // plain callback and get no reference check on update.
  if (!LinksFrom(kind).empty()) {
    r.Create = CheckedCreate(kind.type, r.Create);
    r.PlanCheckUpdate = UpdateReferenceCheck(kind.type);
  }
  return r;
}

tfplugin::ResourceFunc KindImport(const Kind& kind) {
  // The lambda captures nothing, which lets it convert to the function pointer Bound takes. It
  // reads by the ID the data arrives with, where create, update and delete derive theirs through
  // KindId, and the kind's imported hook runs after a successful read.
  return Bound(kind, [](const Kind& k, tfplugin::ResourceData& d, apiclient::Server& server) {
    common::MaybeError err = ReadKind(k, d, server, ReadFor{ReadMode::Import, k.type}, d.Id());
    if (!err && k.imported) k.imported(d);
    return err;
  });
}

}  // namespace korvia2
