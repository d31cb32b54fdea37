/*
 * Converts between the attributes of a resource and the JSON objects and lists the server keeps
 * for them, where one server key feeds two attributes. On the way out, the string map and its
 * nested neighbour are merged into one object; on the way back, each entry goes to one of the two
 * by its JSON type. The command and its command line share a key in the same way, as first element
 * and whole list. The Field builders at the end wrap these helpers as encode and decode functions,
 * and the config checks report the pairs that could not survive that round trip.
 */
#include "korvia2/resource/nested_values.h"

#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/server_numbers.h"

namespace korvia2 {

namespace {

using JSON = apiclient::json::Value;
using tfplugin::Value;

// Null and an empty object say the same: no values of that kind.
bool Empty(const Value& v) {
  return v.isNull() ||
         ((v.kind() == Value::Kind::Object || v.kind() == Value::Kind::Map) && v.entries().empty());
}

}  // namespace

// Compares through JSON because the value types differ for equal content: a held list [22, 80] and
// the tuple ValueOfJSON builds from the server's array both become the same JSON array. Both sides
// must be wholly known, since JSONOfValue turns an unknown into null and it would then equal a
// real null.
bool SameMeaning(const Value& a, const Value& b) {
  if (Empty(a) && Empty(b)) return true;
  // A number the server holds as another is not what it holds.
  return a.isWhollyKnown() && b.isWhollyKnown() && JSONOfValue(a) == JSONOfValue(b) &&
         !HeldExactly("", a);
}

Value ValueOfJSON(const JSON& json) {
  if (json.isBool()) return Value::Bool(json.asBool());
  if (json.isNumber()) return Value::NumberValue(NumberOfDouble(json.asNumber()));
  if (json.isString()) return Value::String(json.asString());
  if (json.isArray()) {
    Value::Elements elems;
    for (const JSON& e : json.asArray()) elems.push_back(ValueOfJSON(e));
    return Value::Tuple(std::move(elems));
  }
  // Yields an object and never a map, as entries may differ in type.
  if (json.isObject()) {
    Value::Entries entries;
    for (const auto& [k, e] : json.asObject()) entries.emplace(k, ValueOfJSON(e));
    return Value::Object(std::move(entries));
  }
  return Value::Null();
}

JSON JSONOfValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Unknown:
      return nullptr;
    case Value::Kind::String:
      return value.str();
    case Value::Kind::Number:
      return DoubleOfNumber(value.number());
    case Value::Kind::Bool:
      return value.boolean();
    case Value::Kind::List:
    case Value::Kind::Set:
    case Value::Kind::Tuple: {
      JSON::Array out;
      for (const Value& e : value.elements()) out.push_back(JSONOfValue(e));
      return out;
    }
    case Value::Kind::Map:
    case Value::Kind::Object: {
      JSON::Object out;
      for (const auto& [k, e] : value.entries()) out.emplace(k, JSONOfValue(e));
      return out;
    }
  }
  return nullptr;
}

JSON MergedObject(const tfplugin::ResourceData& d, const std::string& strings,
                  const std::string& typed) {
  // Strings {a: "1"} with nested {ports: [22, 80]} give {"a": "1", "ports": [22, 80]}. On a name
  // in both, the nested entry overwrites the string; NestedProblems reports such a name in the
  // configuration.
  JSON merged(d.GetMap(strings));
  const Value& nested = d.Get(typed);
  if (nested.kind() != Value::Kind::Object && nested.kind() != Value::Kind::Map) return merged;
  for (const auto& [k, e] : nested.entries()) merged.asObject()[k] = JSONOfValue(e);
  return merged;
}

void SplitObject(tfplugin::ResourceData& d, const std::string& strings, const std::string& typed,
                 const JSON& server, bool emptyIsNull) {
  // Without `emptyIsNull` an empty object goes on to the code below, where the string map becomes
  // empty rather than null unless the data already holds null.
  if (server.isNull() || (emptyIsNull && server.isObject() && server.asObject().empty())) {
    d.SetNull(strings);
    d.SetNull(typed);
    return;
  }
  // Any other JSON type leaves both attributes untouched; the decoder in WithNested turns it into
  // an error before calling here.
  if (!server.isObject()) return;
  std::map<std::string, std::string> plain;
  Value::Entries others;
  for (const auto& [k, e] : server.asObject()) {
    if (e.isString()) {
      plain.emplace(k, e.asString());
    } else {
      others.emplace(k, ValueOfJSON(e));
    }
  }
  // No strings where the data holds none means the same: the null stays.
  if ((emptyIsNull || d.Get(strings).isNull()) && plain.empty()) {
    d.SetNull(strings);
  } else {
    d.Set(strings, plain);
  }
  Value read = others.empty() ? Value::Null() : Value::Object(std::move(others));
  // Storing only on a difference keeps a held empty object when the read found nothing for it,
  // instead of replacing it with null.
  if (!SameMeaning(d.Get(typed), read)) d.SetValue(typed, std::move(read));
}

std::vector<tfplugin::ConfigProblem> NestedProblems(const Value& config, const std::string& strings,
                                                    const std::string& typed) {
  std::vector<tfplugin::ConfigProblem> problems;
  const Value& nested = config.attr(typed);
  // An unknown value has no entries to judge yet, so it passes.
  if (nested.isNull() || nested.isUnknown()) return problems;
  if (nested.kind() != Value::Kind::Object && nested.kind() != Value::Kind::Map) {
    problems.push_back({typed, "`" + typed + "` must be an object of named values, such as " +
                                   "{ ports = [22, 80] }."});
    return problems;
  }
  const Value& plain = config.attr(strings);
  for (const auto& [k, e] : nested.entries()) {
    // The kind test also covers a string map that is null or unknown, which has no names to
    // compare. A string set in both attributes gets this one problem, not the next one as well.
    if (plain.kind() == Value::Kind::Map && plain.entries().count(k) != 0) {
      problems.push_back({typed, "\"" + k + "\" is set in both `" + strings + "` and `" + typed +
                                     "`; the server holds one value per name."});
    } else if (e.kind() == Value::Kind::String) {
      // SplitObject would read such a string back into the string map, so it could not stay where
      // it was configured.
      problems.push_back({typed, "\"" + k + "\" holds a string: set it in `" + strings + "`."});
    }
  }
  return problems;
}

tfplugin::ConfigCheckFunc NestedCheck(std::string strings, std::string typed) {
  // The names are moved into the closure, which outlives this call.
  return [strings = std::move(strings), typed = std::move(typed)](const Value& config) {
    return NestedProblems(config, strings, typed);
  };
}

std::vector<std::string> CommandToSend(const tfplugin::ResourceData& d) {
  std::vector<std::string> line = d.GetList(kCommandLine);
  if (line.empty()) return {d.GetString("command")};
  return line;
}

JSON CommandJSON(const tfplugin::ResourceData& d) {
  JSON::Array out;
  for (std::string& s : CommandToSend(d)) out.emplace_back(std::move(s));
  return out;
}

void SetCommand(tfplugin::ResourceData& d, const apiclient::StringList& server) {
  // A record without a command line reads as an empty one.
  d.Set("command", server && !server->empty() ? server->front() : std::string());
  // A one-element list leaves a null `command_line` null, so setting `command` alone reads back
  // unchanged. A held line is replaced even by an empty list; only a missing list clears it.
  if (server && (server->size() > 1 || !d.Get(kCommandLine).isNull())) {
    d.Set(kCommandLine, *server);
  } else if (!server) {
    d.SetNull(kCommandLine);
  }
}

std::vector<tfplugin::ConfigProblem> CommandProblems(const Value& config) {
  const Value& line = config.attr(kCommandLine);
  if (line.kind() != Value::Kind::List) return {};
  // CommandToSend treats an empty line as unset and would send `command` instead.
  if (line.elements().empty()) {
    return {{kCommandLine, "`command_line` must hold at least the command."}};
  }
  const Value& first = line.elements().front();
  const Value& command = config.attr("command");
  // Compared only when both are known strings; a null or unknown one passes.
  if (first.kind() == Value::Kind::String && command.kind() == Value::Kind::String &&
      first.str() != command.str()) {
    return {{kCommandLine, "The first element of `command_line` must be the command, \"" +
                               command.str() + "\"."}};
  }
  return {};
}

std::vector<tfplugin::ConfigProblem> CheckcommandProblems(const Value& config) {
  std::vector<tfplugin::ConfigProblem> problems =
      NestedProblems(config, "arguments", kTypedArguments);
  for (tfplugin::ConfigProblem& p : NestedProblems(config, "vars", kTypedVars)) {
    problems.push_back(std::move(p));
  }
  for (tfplugin::ConfigProblem& p : CommandProblems(config)) problems.push_back(std::move(p));
  return problems;
}

Field WithNested(Field strings, const std::string& typed, bool emptyImportsNull) {
  std::string attr = strings.attr, key = strings.serverKey;
  auto split = [attr, key, typed](bool emptyIsNull) {
    return [attr, key, typed, emptyIsNull](tfplugin::ResourceData& d, const JSON& attrs,
                                           const std::string&) -> std::optional<std::string> {
      const JSON* v = attrs.find(key);
      // Reported here because SplitObject ignores a non-object silently. FillFromRecord puts the
      // returned text into the read's error.
      if (v != nullptr && !v->isNull() && !v->isObject()) {
        return "the server's \"" + key + "\" is not an object";
      }
      SplitObject(d, attr, typed, v != nullptr ? *v : JSON(), emptyIsNull);
      return std::nullopt;
    };
  };
  Field f = strings
                .Encoded(
                    [attr, key, typed](const tfplugin::ResourceData& d,
                                       JSON::Object& attrs) -> common::MaybeError {
                      attrs[key] = MergedObject(d, attr, typed);
                      return std::nullopt;
                    },
                    split(false))
                .With(typed);
  // FillFromRecord prefers `decodeFull` for imports and data sources, while a refresh keeps to the
  // decoder above and so tells an empty map from null.
  if (emptyImportsNull) f.decodeFull = split(true);
  return f;
}

Field WithCommandLine(Field command) {
  std::string key = command.serverKey;
  return command
      .Encoded(
          [key](const tfplugin::ResourceData& d, JSON::Object& attrs) -> common::MaybeError {
            attrs[key] = CommandJSON(d);
            return std::nullopt;
          },
          [key](tfplugin::ResourceData& d, const JSON& attrs,
                const std::string&) -> std::optional<std::string> {
            // A list that ServerStrings cannot read ends the decode with its message, before
            // either attribute is changed.
            auto lines = ServerStrings(attrs, key);
            if (!lines) return lines.error().message();
            SetCommand(d, *lines);
            return std::nullopt;
          })
      .With(kCommandLine);
}

Field Beside(Field attribute) {
  // The decoder does nothing but must exist: FillFromRecord passes over fields with a decoder when
  // it converts plain values. Without one, it would convert the shared server key for this
  // attribute too, and store the whole object, strings included, in the nested attribute.
  return attribute.NotSent().Encoded(nullptr,
                                     [](tfplugin::ResourceData&, const JSON&, const std::string&) {
                                       return std::optional<std::string>();
                                     });
}

}  // namespace korvia2
