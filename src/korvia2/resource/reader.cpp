#include "korvia2/resource/reader.h"

#include <cmath>
#include <map>
#include <vector>

#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/resource_common.h"

namespace korvia2 {

namespace {

using JSON = apiclient::json::Value;
using tfplugin::AttrKind;

constexpr char kUnreadable[] = "The server answered with a record this provider cannot read.";

// The keys of a result entry, and of its attributes those the kind reads.
constexpr std::string_view kEntryKeys[] = {"attrs", "joins", "meta", "name", "type"};

std::vector<std::string_view> AttrKeys(const Kind& kind) {
  std::vector<std::string_view> keys = {"name"};
  for (const Field& f : kind.fields) keys.push_back(f.serverKey);
  return keys;
}

// Each result entry and its attributes under the keys they are read by, so
// that "NAME" or "Attrs" fills "name" or "attrs" as in the records of the API
// client.
void ToReadKeys(const Kind& kind, JSON& results) {
  if (!results.isArray()) return;
  std::vector<std::string_view> attrKeys = AttrKeys(kind);
  for (JSON& entry : results.asArray()) {
    if (!entry.isObject()) continue;
    apiclient::json::ToMemberKeys(entry.asObject(), kEntryKeys);
    auto attrs = entry.asObject().find("attrs");
    if (attrs != entry.asObject().end() && attrs->second.isObject()) {
      apiclient::json::ToMemberKeys(attrs->second.asObject(), attrKeys);
    }
  }
}

// A value of the server's as an attribute holds it.
struct ServerValue {
  bool null = false;
  std::string text;
  bool flag = false;
  int64_t number = 0;
  std::vector<std::string> list;
  std::map<std::string, std::string> map;
  tfplugin::Value value;  // a number, a set or a dynamic value
};

// The attribute's value from the server's, or nullopt when it does not fit
// the attribute's kind. Absent or null gives "" for a string (as the server's
// records hold it) and null for the others.
std::optional<ServerValue> FromServer(AttrKind kind, const JSON* v) {
  ServerValue out;
  if (v == nullptr || v->isNull()) {
    out.null = kind != AttrKind::String;
    return out;
  }
  switch (kind) {
    case AttrKind::String:
      if (!v->isString()) return std::nullopt;
      out.text = v->asString();
      return out;
    case AttrKind::Bool:
      if (v->isBool()) {
        out.flag = v->asBool();
      } else if (v->isNumber()) {
        out.flag = v->asNumber() != 0;
      } else {
        return std::nullopt;
      }
      return out;
    case AttrKind::Int: {
      if (!v->isNumber()) return std::nullopt;
      double x = v->asNumber();
      if (std::trunc(x) != x || std::fabs(x) >= 9.2e18) return std::nullopt;
      out.number = static_cast<int64_t>(x);
      return out;
    }
    case AttrKind::ListOfString: {
      std::optional<std::vector<std::string>> list = StringsOf(*v);
      if (!list) return std::nullopt;
      out.list = std::move(*list);
      return out;
    }
    case AttrKind::MapOfString:
      // A value that is no string has no place in a map of strings.
      if (!v->isObject()) return std::nullopt;
      for (const auto& [k, e] : v->asObject()) {
        if (!e.isString()) return std::nullopt;
        out.map[k] = e.asString();
      }
      return out;
    case AttrKind::SetOfString: {
      std::optional<std::vector<std::string>> list = StringsOf(*v);
      if (!list) return std::nullopt;
      std::vector<tfplugin::Value> elements;
      for (std::string& s : *list) elements.push_back(tfplugin::Value::String(std::move(s)));
      out.value = tfplugin::Value::Set(std::move(elements));
      return out;
    }
    case AttrKind::Number:
      if (!v->isNumber()) return std::nullopt;
      out.value = ValueOfJSON(*v);
      return out;
    case AttrKind::Dynamic:
      out.value = ValueOfJSON(*v);
      return out;
  }
  return std::nullopt;
}

void Store(tfplugin::ResourceData& d, const Field& f, const ServerValue& v) {
  // A nested value held that means the same stays, with the types it has.
  if (f.kind == AttrKind::Dynamic && SameMeaning(d.Get(f.attr), v.value)) return;
  if (v.null) {
    d.SetNull(f.attr);
    return;
  }
  switch (f.kind) {
    case AttrKind::String:
      d.Set(f.attr, v.text);
      break;
    case AttrKind::Bool:
      d.Set(f.attr, v.flag);
      break;
    case AttrKind::Int:
      d.Set(f.attr, v.number);
      break;
    case AttrKind::ListOfString:
      d.Set(f.attr, v.list);
      break;
    case AttrKind::MapOfString:
      d.Set(f.attr, v.map);
      break;
    case AttrKind::SetOfString:
    case AttrKind::Number:
    case AttrKind::Dynamic:
      d.SetValue(f.attr, v.value);
      break;
  }
}

// Whether the value is the one the server fills in when a create leaves the
// attribute out (or no value at all), which an import leaves out.
bool FilledByServer(const Field& f, const ServerValue& v, const std::string& shortName) {
  if (v.null) return true;
  switch (f.kind) {
    case AttrKind::String:
      if (v.text.empty() || (f.filledWithName && v.text == shortName)) return true;
      return f.filled && f.filled->kind() == tfplugin::Value::Kind::String &&
             f.filled->str() == v.text;
    case AttrKind::Bool:
      return f.filled && f.filled->kind() == tfplugin::Value::Kind::Bool &&
             f.filled->boolean() == v.flag;
    case AttrKind::Int:
      return f.filled && f.filled->kind() == tfplugin::Value::Kind::Number &&
             f.filled->number() == tfplugin::Number(v.number);
    case AttrKind::ListOfString:
      return v.list.empty();
    case AttrKind::MapOfString:
      return v.map.empty();
    case AttrKind::SetOfString:
    case AttrKind::Number:
    case AttrKind::Dynamic:
      return v.value.isNull() || v.value.isEmptyLike() || (f.filled && *f.filled == v.value);
  }
  return false;
}

const char* Wanted(AttrKind kind) {
  switch (kind) {
    case AttrKind::String:
      return "a string";
    case AttrKind::Bool:
      return "a boolean";
    case AttrKind::Int:
      return "a whole number";
    case AttrKind::ListOfString:
      return "a list of strings";
    case AttrKind::MapOfString:
      return "an object of strings";
    case AttrKind::SetOfString:
      return "a list of strings";
    case AttrKind::Number:
      return "a number";
    default:
      return "of a kind this provider reads";
  }
}

}  // namespace

common::Error ReadFailed(const ReadFor& why, const std::string& id, const std::string& reason,
                         std::string detail) {
  return common::Error("Cannot " + std::string(VerbOf(why.mode)) + " " + std::string(why.typeName) +
                           " \"" + id + "\": " + reason,
                       std::move(detail));
}

common::Result<apiclient::ObjectReply> FetchObject(apiclient::Server& server, const Kind& kind,
                                                   const std::string& id, bool asWireRecords,
                                                   Sent sent) {
  std::string what = kind.word + " name";
  auto reply = sent == Sent::Alone ? server.GetObject(kind.collection, what, id)
                                   : server.ReadObject(kind.collection, what, id);
  if (!reply) return reply.error();
  if (asWireRecords && kind.wireRecords) {
    if (common::MaybeError err = kind.wireRecords(reply->results)) {
      return common::Error(apiclient::Shorten(server.MaskSecrets(err->message())));
    }
  }
  if (!kind.moreThanOne.empty() && reply->results.isArray() &&
      reply->results.asArray().size() > 1) {
    return common::Error(kind.moreThanOne);
  }
  ToReadKeys(kind, reply->results);
  return reply;
}

common::Result<const JSON*> NamedRecord(const Kind& kind, const apiclient::ObjectReply& reply,
                                        const std::string& id) {
  if (reply.results.isNull()) return static_cast<const JSON*>(nullptr);
  std::string about = "the reply for " + kind.collection;
  if (!reply.results.isArray()) return common::Error(about + " holds results that are not a list");
  const JSON* found = nullptr;
  for (const JSON& entry : reply.results.asArray()) {
    // A null entry is a record of defaults: it names no object.
    if (entry.isNull()) continue;
    if (!entry.isObject()) return common::Error(about + " holds a result that is not an object");
    const JSON* name = entry.find("name");
    if (name != nullptr && name->isString() && name->asString() == id) found = &entry;
  }
  return found;
}

common::MaybeError FillFromRecord(const Kind& kind, tfplugin::ResourceData& d, const ReadFor& why,
                                  const std::string& id, const JSON& attrs) {
  std::vector<std::pair<const Field*, ServerValue>> values;
  bool refresh = why.mode == ReadMode::Refresh;
  bool importing = why.mode == ReadMode::Import;
  const JSON* shortName = attrs.find("name");
  std::string own = shortName != nullptr && shortName->isString() ? shortName->asString() : id;
  // What the server never shows is never read: a refresh keeps the stored
  // value, a full read leaves it null. An attribute sent only when set that the state
  // holds no value for is not the configuration's: a refresh leaves it out.
  auto skipped = [&](const Field& f) {
    return f.hidden || f.writeOnly || (refresh && !f.refreshed) ||
           (refresh && f.sentOnlyWhenSet && !HoldsValue(d, f));
  };
  for (const Field& f : kind.fields) {
    if (f.role == Role::Identity || skipped(f) || f.decode) continue;
    std::optional<ServerValue> v = FromServer(f.kind, attrs.find(f.serverKey));
    if (!v) {
      return ReadFailed(why, id, "the server's \"" + f.serverKey + "\" is not " + Wanted(f.kind),
                        kUnreadable);
    }
    if (f.onRead) v->text = f.onRead(d.value().attr(f.attr), v->text, id);
    // The server shows an empty display name as the object's name.
    if (f.filledWithName && f.kind == AttrKind::String && v->text == own) {
      const tfplugin::Value& stored = d.value().attr(f.attr);
      if (stored.kind() == tfplugin::Value::Kind::String && stored.str().empty()) v->text.clear();
    }
    if (importing && f.sentOnlyWhenSet && FilledByServer(f, *v, own)) v->null = true;
    bool empty = (f.kind == AttrKind::ListOfString && v->list.empty()) ||
                 (f.kind == AttrKind::MapOfString && v->map.empty());
    if (f.emptyReadsNull && empty) v->null = true;
    bool emptyNull = f.emptyImportsNull || (importing && f.importsEmptyAsNull);
    if (!refresh && emptyNull && (empty || (f.kind == AttrKind::String && v->text.empty())))
      v->null = true;
    values.emplace_back(&f, std::move(*v));
  }
  d.SetId(id);
  // One identity attribute holds the whole ID; a composed name's parts are
  // the data's own on a refresh and split from the record on a full read.
  if (!kind.composeName) d.Set(kind.Identity().attr, id);
  for (const auto& [f, v] : values) Store(d, *f, v);
  for (const Field& f : kind.fields) {
    if (!f.decode || skipped(f)) continue;
    const auto& decode = !refresh && f.decodeFull ? f.decodeFull : f.decode;
    if (std::optional<std::string> reason = decode(d, attrs, id)) {
      return ReadFailed(why, id, *reason, kUnreadable);
    }
  }
  if (!refresh && kind.splitName) return kind.splitName(d, why, id, attrs);
  return std::nullopt;
}

common::Result<std::string> RecordString(const ReadFor& why, const std::string& id,
                                         const JSON& attrs, const std::string& key) {
  const JSON* v = attrs.find(key);
  if (v == nullptr || v->isNull()) return std::string();
  if (!v->isString()) {
    return ReadFailed(why, id, "the server's \"" + key + "\" is not a string", kUnreadable);
  }
  return v->asString();
}

std::string KindId(const Kind& kind, const tfplugin::ResourceData& d) {
  if (kind.composeName) return kind.composeName(d);
  return d.GetString(kind.Identity().attr);
}

namespace {

// Whether `zone` is the node's own zone, which the server gives an object
// created without one: a top-level, non-global zone of its configuration
// files. A failed look-up tells nothing: the zone is kept.
bool IsNodeZone(apiclient::Server& server, const std::string& zone) {
  auto entries = server.GetObjectEntries("zones", zone, {"package", "parent", "global"});
  if (!entries || entries->size() != 1) return false;
  const JSON* attrs = entries->front().find("attrs");
  if (attrs == nullptr || !attrs->isObject()) return false;
  const JSON* package = attrs->find("package");
  const JSON* parent = attrs->find("parent");
  const JSON* global = attrs->find("global");
  bool configured = package != nullptr && package->isString() && package->asString() != "_api";
  bool topLevel =
      parent == nullptr || parent->isNull() || (parent->isString() && parent->asString().empty());
  bool isGlobal = global != nullptr && global->isBool() && global->asBool();
  return configured && topLevel && !isGlobal;
}

}  // namespace

common::MaybeError ReadKind(const Kind& kind, tfplugin::ResourceData& d, apiclient::Server& server,
                            const ReadFor& why, const std::string& id) {
  auto reply = FetchObject(server, kind, id, false);
  if (!reply) return ReadFailed(why, id, reply.error().message(), reply.error().detail());
  auto record = NamedRecord(kind, *reply, id);
  if (!record) return ReadFailed(why, id, record.error().message());
  if (*record == nullptr) {
    if (reply->refusal)
      return ReadFailed(why, id, reply->refusal->message(), reply->refusal->detail());
    return ReadFailed(why, id, "the server has no " + kind.word + " named exactly \"" + id + "\"",
                      "Names are compared byte for byte, letter case included.");
  }
  const JSON* attrs = (*record)->find("attrs");
  if (attrs == nullptr || !attrs->isObject()) {
    return ReadFailed(why, id, "the server's record holds no attributes");
  }
  if (common::MaybeError err = FillFromRecord(kind, d, why, id, *attrs)) return err;
  if (why.mode != ReadMode::Import) return std::nullopt;
  for (const Field& f : kind.fields) {
    if (!f.filledWithNodeZone) continue;
    const tfplugin::Value& zone = d.value().attr(f.attr);
    if (zone.kind() == tfplugin::Value::Kind::String && !zone.str().empty() &&
        IsNodeZone(server, zone.str())) {
      d.SetNull(f.attr);
    }
  }
  return std::nullopt;
}

common::MaybeError RefreshKind(const Kind& kind, tfplugin::ResourceData& d,
                               apiclient::Server& server) {
  if (kind.checkNames) {
    if (common::MaybeError err = kind.checkNames(d)) return err;
  }
  std::string id = KindId(kind, d);
  auto reply = FetchObject(server, kind, id, true);
  if (!reply) return reply.error();
  auto record = NamedRecord(kind, *reply, id);
  if (!record) return record.error();
  if (*record == nullptr) {
    return NoRecordError("Failed to Read " + kind.title + " %s : %s",
                         MissingOnRead(kind.word, id, reply->Code, reply->Status),
                         kind.label ? kind.label(d) : id);
  }
  static const JSON kNone = JSON::Object{};
  const JSON* attrs = (*record)->find("attrs");
  if (attrs == nullptr || !attrs->isObject()) attrs = &kNone;
  return FillFromRecord(kind, d, ReadFor{ReadMode::Refresh, kind.type}, id, *attrs);
}

}  // namespace korvia2
