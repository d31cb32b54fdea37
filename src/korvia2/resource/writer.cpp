#include "korvia2/resource/writer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/reader.h"

namespace korvia2 {

namespace {

using JSON = apiclient::json::Value;
using tfplugin::AttrKind;
// Members of a JSON object in the order they are written, each as its text.
using Members = std::vector<std::pair<std::string, std::string>>;

std::string Written(const Members& members) {
  std::string out;
  for (const auto& [key, text] : members) {
    out += (out.empty() ? "{" : ",") + apiclient::json::Write(JSON(key)) + ":" + text;
  }
  return out.empty() ? "{}" : out + "}";
}

// What a record holds for a member whose field gives no value: an empty
// string for a string, else null.
JSON RecordDefault(const Kind& kind, const std::string& key) {
  for (const Field& f : kind.fields) {
    if (f.serverKey == key && f.role != Role::Identity) {
      return f.kind == AttrKind::String ? JSON(std::string()) : JSON();
    }
  }
  return JSON();
}

// The record's members in its order, its attributes from `attrs`; with
// `more`, the attributes beyond the record join its own, and every object
// is written in key order.
Members RecordMembers(const Kind& kind, const tfplugin::ResourceData& d, JSON::Object attrs,
                      bool more) {
  const Record& record = *kind.record;
  Members ordered;
  for (const std::string& key : record.attrs) {
    auto it = attrs.find(key);
    JSON value = it != attrs.end() ? std::move(it->second) : RecordDefault(kind, key);
    if (it != attrs.end()) attrs.erase(it);
    if (more) {
      attrs.emplace(key, std::move(value));
    } else {
      ordered.emplace_back(key, apiclient::json::Write(value));
    }
  }
  Members out;
  for (const std::string& member : record.members) {
    if (member == "attrs") {
      out.emplace_back(member,
                       more ? apiclient::json::Write(JSON(std::move(attrs))) : Written(ordered));
    } else if (member == "name") {
      // A record without a type names nothing: the name is the path's alone.
      out.emplace_back(member, apiclient::json::Write(
                                   JSON(record.type.empty() ? std::string() : KindId(kind, d))));
    } else if (member == "type") {
      out.emplace_back(member, apiclient::json::Write(JSON(record.type)));
    } else {
      out.emplace_back(member, "{}");
    }
  }
  if (more) std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

JSON ToServer(const tfplugin::ResourceData& d, const Field& f) {
  if (f.writeOnly) return JSONOfValue(d.Config().attr(f.attr));
  bool null = d.value().attr(f.attr).isNull();
  switch (f.kind) {
    case AttrKind::String:
      return JSON(d.GetString(f.attr));
    case AttrKind::Bool:
      return null ? JSON() : JSON(d.GetBool(f.attr));
    case AttrKind::Int:
      return null ? JSON() : JSON(static_cast<double>(d.GetInt(f.attr)));
    case AttrKind::ListOfString: {
      JSON::Array out;
      for (const std::string& s : d.GetList(f.attr)) out.emplace_back(s);
      return JSON(std::move(out));
    }
    case AttrKind::MapOfString: {
      JSON::Object out;
      for (const auto& [k, v] : d.GetMap(f.attr)) out[k] = JSON(v);
      return JSON(std::move(out));
    }
    case AttrKind::SetOfString: {
      JSON::Array out;
      for (const std::string& s : d.GetSet(f.attr)) out.emplace_back(s);
      return JSON(std::move(out));
    }
    case AttrKind::Number:
    case AttrKind::Dynamic:
      return JSONOfValue(d.value().attr(f.attr));
  }
  return JSON();
}

bool Given(const tfplugin::ResourceData& d, const Field& f) {
  if (f.writeOnly) return !d.Config().attr(f.attr).isNull();
  return HoldsValue(d, f);
}

common::Result<JSON::Object> ServerAttrs(const Kind& kind, const tfplugin::ResourceData& d,
                                         const std::function<bool(const Field&)>& pick) {
  JSON::Object attrs;
  for (const Field& f : kind.fields) {
    if (f.role == Role::Identity || !f.sent || !pick(f)) continue;
    // Without a value in the configuration a write-only one has nothing to send.
    if (f.writeOnly && d.Config().attr(f.attr).isNull()) continue;
    if (f.encode) {
      if (common::MaybeError err = f.encode(d, attrs)) return *err;
      continue;
    }
    attrs[f.serverKey] = ToServer(d, f);
  }
  return attrs;
}

common::Result<std::string> CreateBody(const Kind& kind, const tfplugin::ResourceData& d) {
  // A record's own attributes are always sent; those beyond it when they hold a value.
  auto attrs = ServerAttrs(
      kind, d, [&](const Field& f) { return Given(d, f) || (kind.record && !f.sentOnlyWhenSet); });
  if (!attrs) return attrs.error();
  Members members;
  if (kind.record) {
    bool more = std::any_of(kind.fields.begin(), kind.fields.end(), [&](const Field& f) {
      return f.sentOnlyWhenSet && f.sent && f.role != Role::Identity && Given(d, f);
    });
    members = RecordMembers(kind, d, std::move(*attrs), more);
  } else {
    members.emplace_back("attrs", apiclient::json::Write(JSON(std::move(*attrs))));
  }
  // The templates lead, at the top level, where the server imports them.
  Members top;
  for (const Field& f : kind.fields) {
    if (!f.topLevel) continue;
    std::vector<std::string> names = d.GetList(f.attr);
    if (names.empty()) continue;
    top.emplace_back(f.serverKey,
                     apiclient::json::Write(JSON(JSON::Array(names.begin(), names.end()))));
  }
  members.insert(members.begin(), top.begin(), top.end());
  return Written(members);
}

}  // namespace korvia2
