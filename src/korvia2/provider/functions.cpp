/*
 * Provides the functions that compose and take apart resource IDs in a configuration. The
 * composing ones check each argument as a name part and join them with "!". parse_id goes the
 * other way: it looks the type up among the declared kinds, derives from the declaration which
 * attributes the ID holds, and returns an object keyed by them. Refusals carry the index of the
 * argument at fault. FunctionRegistry hands all of them out by name.
 */
#include "korvia2/provider/functions.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "apiclient/path.h"
#include "apiclient/redact.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/resources.h"

namespace korvia2 {

namespace {

using tfplugin::FunctionError;
using tfplugin::FunctionParameter;
using tfplugin::FunctionResult;
using tfplugin::Value;

// A part of an ID: the identity attribute that holds it, and its word in messages.
struct Part {
  std::string attr;
  std::string word;
};

// A type whose ID is composed of parts, from its declaration. A service's is
// <host>!<service>, split at the first "!"; the others' <host>!<name> or
// <host>!<service>!<name>.
struct ComposedType {
  std::string type;
  Part host;
  // Its attr stays empty for a type without a service part of its own; ComposedOf derives
  // service_only from that.
  Part service;
  Part name;
  // The expected shape of the ID, used only in error messages.
  std::string form;
  bool service_only = false;  // <host>!<service>: the name part is the service
  // A name as korvia2_notification makes it without one (H!S!H-S, H!H) reads as "".
  bool nameless = false;
};

// An ID names a part by its attribute where that is written in words
// (child_host_name: "child host name"), else by the part's word.
Part PartOf(const Kind& kind, const Field& f) {
  // An underscore in the attribute wins over the declared word: "child_host_name" becomes "child
  // host name", whatever partWord says. An attribute such as "hostname" keeps its partWord, or the
  // kind's word plus " name" when there is none.
  std::string word = f.partWord.empty() ? kind.word + " name" : f.partWord;
  if (f.attr.find('_') != std::string::npos) {
    word = f.attr;
    std::replace(word.begin(), word.end(), '_', ' ');
  }
  return {f.attr, word};
}

// "<child host>" for the part "child host name".
std::string Placeholder(const Part& part) {
  std::string word = part.word;
  // Cuts the 5 characters of " name", so "service name" gives "<service>". A word without that
  // ending is kept whole.
  if (word.ends_with(" name")) word.resize(word.size() - 5);
  return "<" + word + ">";
}

// Reads the shape of a composed ID out of the kind's fields, so parse_id follows the declarations
// without a table of its own. It returns nullopt for a kind whose ID is a single attribute or that
// has no "name" field.
std::optional<ComposedType> ComposedOf(const Kind& kind) {
  if (!kind.composeName) return std::nullopt;
  ComposedType t;
  t.type = kind.type;
  const Field* name = kind.Find("name");
  if (name == nullptr) return std::nullopt;
  t.name = PartOf(kind, *name);
  // Only where the name may be left out can a generated name stand in the ID, which ParseComposed
  // then has to turn back into "".
  t.nameless = name->role == Role::Optional;
  // Apart from "name", the identity field is the host and the optional naming field is the
  // service. Fields that are neither don't appear in the ID.
  for (const Field& f : kind.fields) {
    if (f.attr == "name") continue;
    if (f.role == Role::Identity) t.host = PartOf(kind, f);
    if (f.naming && f.role == Role::Optional) t.service = PartOf(kind, f);
  }
  t.service_only = t.service.attr.empty();
  if (t.service_only) {
    t.form = Placeholder(t.host) + "!" + Placeholder(t.name);
  } else {
    std::string host = Placeholder(t.host);
    // With the parts "child host name" and "child service name" this reads "<child host>!<name> or
    // <child host>!<child service>!<name>".
    t.form = host + "!<name> or " + host + "!" + Placeholder(t.service) + "!<name>";
  }
  return t;
}

// An empty result means either an unknown type or one with a single-attribute ID, so ParseId asks
// FindSingle next before it reports an unknown type.
std::optional<ComposedType> FindComposed(std::string_view type) {
  for (const Kind* kind : DeclaredKinds()) {
    if (kind->type == type) return ComposedOf(*kind);
  }
  return std::nullopt;
}

// A declared kind whose ID is its one identity attribute.
const Kind* FindSingle(std::string_view type) {
  for (const Kind* kind : DeclaredKinds()) {
    if (kind->type == type && !kind->composeName) return kind;
  }
  return nullptr;
}

std::string KnownTypes() {
  // The set sorts the types, so the message does not depend on the order of declaration.
  std::set<std::string> types;
  for (const Kind* kind : DeclaredKinds()) types.insert(kind->type);
  std::string out;
  for (const std::string& t : types) out += (out.empty() ? "" : ", ") + t;
  return out;
}

// The name rules of the resources: no part of an ID may hold "!", at which
// the server splits it.
std::optional<std::string> Refusal(const std::string& word, const std::string& value) {
  if (auto err = apiclient::CheckNamePart(word, value)) return err->message();
  return std::nullopt;
}

// An argument checked as a part of the ID it composes.
std::optional<FunctionError> CheckArgument(const std::vector<Value>& args, size_t index,
                                           const char* word) {
  // The index goes along with the message so that the error is tied to the argument that caused
  // it. The argument must exist; the callers use only the indexes of the parameters they declare.
  if (auto why = Refusal(word, args[index].str())) return FunctionError(*why, index);
  return std::nullopt;
}

FunctionParameter Parameter(const char* name, const char* description) {
  FunctionParameter p;
  p.name = name;
  p.description = description;
  return p;
}

tfplugin::Function ServiceId() {
  tfplugin::Function f;
  f.summary = "The ID of a korvia2_service: <host>!<service>";
  f.description =
      "Composes the ID that korvia2_service and the server name a service by: the host name, "
      "\"!\" and the service name. Each part is checked as the resource checks it; neither may "
      "hold \"!\", at which the server splits the name.";
  f.parameters = {Parameter("host", "The name of the service's host."),
                  Parameter("service", "The service's name on its host.")};
  f.call = [](const std::vector<Value>& args) -> FunctionResult {
    // The arguments are checked in order and the first refusal is returned, so one call reports
    // one fault at a time.
    if (auto refused = CheckArgument(args, 0, "host name")) return *refused;
    if (auto refused = CheckArgument(args, 1, "service name")) return *refused;
    return Value::String(args[0].str() + "!" + args[1].str());
  };
  return f;
}

tfplugin::Function NotificationId() {
  tfplugin::Function f;
  f.summary = "The ID of a notification of a host or of one of its services";
  f.description =
      "Composes a notification's ID from its host, its service (\"\" for a notification of the "
      "host itself) and its name. With name \"\" it is the ID that korvia2_notification gives: "
      "<host>!<service>!<host>-<service>, or <host>!<host> for the host. With a name it is "
      "<host>!<service>!<name>, or <host>!<name>. No part may be \".\" or \"..\" or hold \"!\".";
  f.parameters = {
      Parameter("host", "The name of the notification's host."),
      Parameter("service", "The name of the host's service, or \"\" for the host's own."),
      Parameter("name",
                "The notification's own name, or \"\" for the name that "
                "korvia2_notification gives.")};
  f.call = [](const std::vector<Value>& args) -> FunctionResult {
    const std::string& host = args[0].str();
    const std::string& service = args[1].str();
    const std::string& name = args[2].str();
    if (auto refused = CheckArgument(args, 0, "host name")) return *refused;
    // An empty service stands for the host itself and an empty name for the generated one. Both
    // are meaningful here, so they skip the check instead of going through it.
    if (!service.empty()) {
      if (auto refused = CheckArgument(args, 1, "service name")) return *refused;
    }
    if (!name.empty()) {
      if (auto refused = CheckArgument(args, 2, "notification name")) return *refused;
    }
    // Composes through the same function as the plan check, so both give one name: "web01", "http"
    // and "" make "web01!http!web01-http".
    return Value::String(NotificationName(host, service, name));
  };
  return f;
}

tfplugin::Function DependencyId() {
  tfplugin::Function f;
  f.summary = "The ID of a dependency of a child host or of a child service";
  f.description =
      "Composes a dependency's ID: <child host>!<child service>!<name>, or <child host>!<name> "
      "when child_service is \"\". No part may be \".\" or \"..\" or hold \"!\", and the name "
      "may not be empty.";
  f.parameters = {Parameter("child_host", "The name of the child host."),
                  Parameter("child_service", "The child host's service, or \"\" for the host."),
                  Parameter("name", "The dependency's name.")};
  f.call = [](const std::vector<Value>& args) -> FunctionResult {
    if (auto refused = CheckArgument(args, 0, "child host name")) return *refused;
    bool ofHost = args[1].str().empty();
    if (!ofHost) {
      if (auto refused = CheckArgument(args, 1, "child service name")) return *refused;
    }
    // Checked even when empty, unlike a notification's name: a dependency has no generated name to
    // fall back on.
    if (auto refused = CheckArgument(args, 2, "dependency name")) return *refused;
    // The parentheses are needed because + binds tighter than ?:. "web01", "http" and "db" give
    // "web01!http!db"; with an empty service the middle part and its "!" both go, leaving
    // "web01!db".
    return Value::String(args[0].str() + "!" + (ofHost ? "" : args[1].str() + "!") + args[2].str());
  };
  return f;
}

// Keeps empty parts, so the count is one more than the number of "!": "" gives one empty part, and
// "a!!b" gives "a", "" and "b". ParseComposed relies on this to tell a missing service from an
// empty one.
std::vector<std::string> SplitAtBangs(const std::string& id) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t bang = id.find('!', start);
    // npos as the length takes the rest of the text. After a trailing "!", start equals the size,
    // which substr accepts and answers with "".
    parts.push_back(id.substr(start, bang == std::string::npos ? bang : bang - start));
    if (bang == std::string::npos) return parts;
    start = bang + 1;
  }
}

// The zero-based position of `id` among parse_id's parameters; it has to change with their order.
constexpr size_t kIdArgument = 1;

FunctionResult ParseComposed(const ComposedType& t, const std::string& id) {
  std::string about = " (in the " + std::string(t.type) + " ID " + apiclient::Quote(id) + ")";
  auto check = [&](const Part& part, const std::string& value) -> std::optional<FunctionError> {
    if (auto why = Refusal(part.word, value)) {
      return FunctionError(*why + about, kIdArgument);
    }
    return std::nullopt;
  };
  if (t.service_only) {
    // Only the first "!" splits. In "web01!http!x" the name becomes "http!x", and the check of the
    // name part below refuses it for its "!".
    size_t bang = id.find('!');
    if (bang == std::string::npos) {
      return FunctionError("the " + std::string(t.type) + " ID " + apiclient::Quote(id) +
                               " holds no \"!\"; expected " + t.form,
                           kIdArgument);
    }
    std::string host = id.substr(0, bang);
    std::string name = id.substr(bang + 1);
    if (auto refused = check(t.host, host)) return *refused;
    if (auto refused = check(t.name, name)) return *refused;
    return Value::Object({{t.host.attr, Value::String(host)}, {t.name.attr, Value::String(name)}});
  }
  std::vector<std::string> parts = SplitAtBangs(id);
  // Two parts are a host's object and three a service's. No "!" at all, or more than two, fits
  // neither form.
  if (parts.size() < 2 || parts.size() > 3) {
    return FunctionError("the " + std::string(t.type) + " ID " + apiclient::Quote(id) + " has " +
                             std::to_string(parts.size()) +
                             (parts.size() == 1 ? " part" : " parts") + "; expected " + t.form,
                         kIdArgument);
  }
  std::string host = parts.front();
  // Left empty for two parts, so the result has the service key either way.
  std::string service = parts.size() == 3 ? parts[1] : "";
  std::string name = parts.back();
  if (auto refused = check(t.host, host)) return *refused;
  // Asks for the number of parts, not for a non-empty service: in "web01!!x" the empty middle part
  // is written out and must go through the check, not pass as a missing service.
  if (parts.size() == 3) {
    if (auto refused = check(t.service, service)) return *refused;
  }
  if (auto refused = check(t.name, name)) return *refused;
  // Undoes the generated name: "web01!http!web01-http" and "web01!web01" both give name "". A name
  // given explicitly in that same form reads as "" too. It comes after the check, which is meant
  // for the name as the ID holds it.
  if (t.nameless && name == (service.empty() ? host : host + "-" + service)) name.clear();
  return Value::Object({{t.host.attr, Value::String(host)},
                        {t.service.attr, Value::String(service)},
                        {t.name.attr, Value::String(name)}});
}

tfplugin::Function ParseId() {
  tfplugin::Function f;
  f.summary = "The parts of a resource's ID, by the names of its attributes";
  f.description =
      "Splits the ID of a resource of the given type into an object of its parts, keyed by the "
      "attributes that hold them: korvia2_service {hostname, name}; korvia2_notification "
      "{hostname, servicename, name}, name \"\" for the name korvia2_notification gives; "
      "korvia2_dependency {child_host_name, child_service_name, name}; "
      "korvia2_scheduleddowntime {host_name, service_name, name}; any other type its one "
      "identity attribute, such as korvia2_host {hostname}. A missing service is \"\". Each "
      "part is checked as an import checks it.";
  f.parameters = {Parameter("type", "The resource type, such as korvia2_service."),
                  Parameter("id", "The ID, such as \"web01!http\".")};
  // Dynamic because the keys of the returned object depend on the type argument.
  f.returns = tfplugin::AttrKind::Dynamic;
  f.call = [](const std::vector<Value>& args) -> FunctionResult {
    const std::string& type = args[0].str();
    const std::string& id = args[1].str();
    // Composed types are tried before single ones. The two look-ups exclude each other through
    // composeName, so no type can be read both ways.
    if (std::optional<ComposedType> t = FindComposed(type)) return ParseComposed(*t, id);
    if (const Kind* kind = FindSingle(type)) {
      // The whole ID is one name here and is not split, hence CheckName in place of the check for
      // a part.
      if (auto refused = apiclient::CheckName(kind->word + " name", id)) {
        return FunctionError(refused->message(), kIdArgument);
      }
      // The key is the kind's own identity attribute, so korvia2_host with "web01" gives
      // {hostname: "web01"}.
      return Value::Object({{kind->Identity().attr, Value::String(id)}});
    }
    // Index 0 ties the error to `type`, since the ID has not been looked at yet.
    return FunctionError(
        "unknown resource type " + apiclient::Quote(type) + "; parse_id takes " + KnownTypes(), 0);
  };
  return f;
}

}  // namespace

// The keys are the names under which the functions are offered. Each call builds the functions
// anew, and their lambdas capture nothing.
std::map<std::string, tfplugin::Function> FunctionRegistry() {
  return {
      {"service_id", ServiceId()},
      {"notification_id", NotificationId()},
      {"dependency_id", DependencyId()},
      {"parse_id", ParseId()},
  };
}

}  // namespace korvia2
