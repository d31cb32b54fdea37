/*
 * Describes the notification type and holds the rules for its name, which is not an attribute on
 * the server but is put together from host, service and an own name. NotificationName builds it
 * and SplitNotificationName takes it apart again, so the two must follow the same form. The other
 * helpers check a configuration before it is sent (somebody to notify, `times` in seconds, an
 * exact interval) or translate `interval` both ways. Declare wires them all into one Kind, which
 * NotificationKind keeps.
 */
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "apiclient/path.h"
#include "apiclient/redact.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/owned_name.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/reader.h"
#include "korvia2/resource/resources.h"

namespace korvia2 {

// Four forms come out of this: `web01`, `ping`, `mail` give `web01!ping!mail`; without the
// service, `web01!mail`; without the own name, `web01!ping!web01-ping`; with the host alone,
// `web01!web01`. It does not look for a `!` inside the parts: checkNames does that for a
// configuration and RecordPartsRefused is asked about those of a record.
std::string NotificationName(const std::string& hostname, const std::string& servicename,
                             const std::string& own) {
  // The service brings its own `!` along, so an empty one leaves no double `!!` in the name.
  std::string prefix = hostname + "!" + (servicename.empty() ? "" : servicename + "!");
  if (!own.empty()) return prefix + own;
  if (servicename.empty()) return hostname + "!" + hostname;
  return prefix + hostname + "-" + servicename;
}

namespace {

using JSON = apiclient::json::Value;
using tfplugin::AttrKind;

// The name as the resource's data gives it; checkNames and label call it too, so they judge and
// show the same name that composeName yields.
std::string ComposedName(const tfplugin::ResourceData& d) {
  return NotificationName(d.GetString("hostname"), d.GetString("servicename"), d.GetString("name"));
}

// This resource knows a notification by the name it builds from the host,
// the service and its own name; a notification named otherwise is not its to
// manage.
common::MaybeError SplitNotificationName(tfplugin::ResourceData& d, const ReadFor& why,
                                         const std::string& id, const JSON& attrs) {
  // Host and service come from the record's attributes, not from cutting up the ID; the ID is then
  // compared with what they would make. Each error is returned at once, before anything is written
  // to `d`.
  auto hostname = RecordString(why, id, attrs, "host_name");
  if (!hostname) return hostname.error();
  auto servicename = RecordString(why, id, attrs, "service_name");
  if (!servicename) return servicename.error();
  // An empty host would make the prefix a bare `!`, and no ID could be matched against it
  // sensibly. An empty service is fine: it means the host's own notification.
  if (hostname->empty()) {
    return ReadFailed(why, id, "the server's record names no host",
                      "Expected a \"host_name\" attribute.");
  }
  if (auto refused =
          RecordPartsRefused(why, id, {{"host name", *hostname}, {"service name", *servicename}})) {
    return refused;
  }
  // For host `web01` and service `ping`, `nameless` is `web01!ping!web01-ping` and `prefix` is
  // `web01!ping!`. The ID `web01!ping!mail` then leaves `mail` as the own name.
  std::string nameless = NotificationName(*hostname, *servicename);
  std::string prefix = *hostname + "!" + (servicename->empty() ? "" : *servicename + "!");
  // Empty both when the ID lacks the prefix and when nothing follows it; either way the ID is
  // refused below unless it equals `nameless`.
  std::string own = id.starts_with(prefix) ? id.substr(prefix.size()) : std::string();
  // Tested before the own name, because this form also starts with the prefix:
  // `web01!ping!web01-ping` would otherwise be read as having the own name `web01-ping`.
  if (id == nameless) {
    // An own name that makes up the same name (a data source's key) stays.
    const tfplugin::Value& held = d.value().attr("name");
    // For that ID a held `name` of "" or `web01-ping` is kept as it is, since both compose the
    // same name. A null, an unknown or a different text ends up as null.
    bool same = held.kind() == tfplugin::Value::Kind::String &&
                (held.str().empty() || prefix + held.str() == id);
    if (!same) d.SetNull("name");
  } else if (!own.empty() && own.find('!') == std::string::npos) {
    // The rest after the prefix must hold no `!`; with the prefix `web01!`, the ID `web01!a!b`
    // leaves `a!b` and goes to the refusal.
    d.Set("name", own);
  } else {
    std::string of = "host \"" + *hostname + "\"" +
                     (servicename->empty() ? "" : " and service \"" + *servicename + "\"");
    return ReadFailed(
        why, id, "the name does not follow the form that korvia2_notification manages",
        "A korvia2_notification with its own `name` N is named <host>!<service>!N for a "
        "service, or <host>!N for a host, N holding no \"!\"; without one it is named "
        "<host>!<service>!<host>-<service> for a service, or <host>!<host> for a host. This "
        "notification of " +
            of + " would be named \"" + nameless + "\" or \"" + prefix +
            "<name>\", so this resource cannot manage it.");
  }
  // Written only after the last refusal, as is `name`, so a failed split leaves `d` as it was.
  d.Set("hostname", *hostname);
  return std::nullopt;
}

// The server refuses a notification that notifies nobody, and keeps the
// refused name from being created again until it restarts.
std::vector<tfplugin::ConfigProblem> NotifiesSomebody(const tfplugin::Value& config) {
  // An unknown value counts as present: it may come from a resource that is not created yet, and
  // refusing it now would block a valid plan. Null and empty-like values count as nobody.
  auto none = [](const tfplugin::Value& v) {
    if (v.isNull()) return true;
    if (v.isUnknown()) return false;
    return v.isEmptyLike();
  };
  // One of the two is enough. When both are empty the problem is reported on `users`, though
  // filling `user_groups` would settle it as well.
  if (!none(config.attr("users")) || !none(config.attr("user_groups"))) return {};
  return {{"users",
           "A notification needs `users` or `user_groups` with at least one name: the server "
           "refuses one that notifies nobody, and then refuses its name until it restarts."}};
}

// The seconds that a duration written as text stands for, where it is a
// number of seconds, minutes, hours or days ("300", "5m", "1.5h", "2d").
std::optional<double> SecondsOf(const std::string& text) {
  static const std::pair<char, double> kUnits[] = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
  std::string digits = text;
  double unit = 1;
  // At most one letter can match the last character, so the loop needs no break. Without a letter
  // the unit stays 1: `300` gives 300, while `1.5h` keeps `1.5` with the unit 3600. For `5ms` only
  // the `s` is taken off, and the `m` left behind is refused below.
  for (const auto& [letter, seconds] : kUnits) {
    if (!text.empty() && text.back() == letter) {
      digits = text.substr(0, text.size() - 1);
      unit = seconds;
    }
  }
  bool point = false;
  // The test for empty comes first, since front() and back() need at least one character; a lone
  // `h` ends here. A point needs a digit on both sides, so `.5m` and `5.` are refused too.
  if (digits.empty() || digits.front() == '.' || digits.back() == '.') return std::nullopt;
  for (char c : digits) {
    // Only the first point is taken here. A second one falls through to the next test, where it is
    // no digit, so `1.2.3` gives nothing; so do signs and spaces.
    if (c == '.' && !point) {
      point = true;
    } else if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  // By now the text is digits with at most one point inside, so strtod reads all of it: `1.5`
  // times 3600 gives 5400.
  return std::strtod(digits.c_str(), nullptr) * unit;
}

// The server takes the beginning and the end in `times` as numbers of
// seconds, refusing any other value (and then the name until it restarts).
common::MaybeError TimesInSeconds(const tfplugin::Value& v) {
  // Both kinds are accepted because a value with `begin` and `end` may arrive as either one, and
  // entries() is read from it just below.
  if (v.kind() != tfplugin::Value::Kind::Object && v.kind() != tfplugin::Value::Kind::Map) {
    return common::Error(
        "\"times\" must be an object of numbers of seconds, such as { begin = 300, end = 3600 }.");
  }
  // Both ends are optional, and one that is absent or null is passed over. `begin` is looked at
  // first, and the first wrong value ends the check, so one message comes out even if both are
  // wrong.
  for (const char* key : {"begin", "end"}) {
    auto it = v.entries().find(key);
    if (it == v.entries().end() || it->second.isNull()) continue;
    const tfplugin::Value& e = it->second;
    if (e.kind() == tfplugin::Value::Kind::Number) continue;
    // The general advice, kept when the value cannot be read as a duration. For `end = "1h"` it
    // becomes `end = 3600` with the original text behind it, so the message names the number to
    // write.
    std::string form = std::string(key) + " = 300";
    if (e.kind() == tfplugin::Value::Kind::String) {
      if (std::optional<double> seconds = SecondsOf(e.str())) {
        form = std::string(key) + " = " + apiclient::json::FormatNumber(*seconds) + " for " +
               apiclient::Quote(e.str());
      }
    }
    return common::Error("\"" + std::string(key) +
                         "\" in \"times\" must be a number of seconds, which is all the server "
                         "takes there: write " +
                         form + ".");
  }
  return std::nullopt;
}

// The server keeps numbers as doubles: beyond 2^53 a value does not read back as sent.
common::MaybeError ExactInterval(const tfplugin::Value& v) {
  // The shift is done on an int64_t because 1 as a plain int is too narrow for it on the usual
  // platforms.
  constexpr int64_t kExact = int64_t{1} << 53;
  int64_t n = 0;
  // `n` is compared only after ToInt64 has succeeded. Both limits are allowed: 9007199254740992
  // passes and 9007199254740993 is refused.
  if (v.number().ToInt64(&n) && n >= -kExact && n <= kExact) return std::nullopt;
  return common::Error(
      "\"interval\" must lie between -2^53 and 2^53 (9007199254740992), "
      "the whole numbers the server stores exactly; got " +
      v.number().ToString() + ".");
}

// An absent interval refreshes as the record reads it (0) and
// imports as the default (1800).
Field Interval(Field f) {
  // Makes a decoder for a given fallback. The fallback is captured by value because the decoder is
  // kept in the field and used long after this call has returned.
  auto read = [](int64_t absent) {
    return [absent](tfplugin::ResourceData& d, const JSON& attrs,
                    const std::string&) -> std::optional<std::string> {
      const JSON* v = attrs.find("interval");
      if (v == nullptr || v->isNull()) {
        d.Set("interval", absent);
        return std::nullopt;
      }
      // A value that is no number becomes 0.5, which fails the whole-number test below, so one
      // message serves both cases.
      double x = v->isNumber() ? v->asNumber() : 0.5;
      // The limit lies just under 2^63 (about 9.22e18), past which the cast below would be
      // undefined. NaN is stopped by the first test, as it equals nothing, and infinity by the
      // second.
      if (std::trunc(x) != x || std::fabs(x) >= 9.2e18) {
        return std::string("the server's \"interval\" is not a whole number");
      }
      d.Set("interval", static_cast<int64_t>(x));
      return std::nullopt;
    };
  };
  f = f.Encoded(
      [](const tfplugin::ResourceData& d, JSON::Object& attrs) -> common::MaybeError {
        attrs["interval"] = d.GetInt("interval");
        return std::nullopt;
      },
      read(0));
  // The same 1800 as the Default of `interval` in Declare. They have to change together, or an
  // import of a record without an interval would differ from a configuration that leaves it out.
  f.decodeFull = read(1800);
  return f;
}

Kind Declare() {
  Kind k;
  k.type = "korvia2_notification";
  k.collection = "notifications";
  k.serverType = "Notification";
  k.word = "notification";
  k.title = "Notification";
  k.filterExample = "`host.name == \"web01\"` or `service.name == \"ping\"`";
  // `hostname`, `servicename` and `name` are looked up by these exact strings in ComposedName,
  // checkNames and label, so a rename has to reach them all. `users` and `user_groups` are both
  // optional here because the rule that one of them must be filled spans two attributes;
  // NotifiesSomebody applies it to the whole configuration.
  k.fields = {
      NamePart(Attr(AttrKind::String, Role::Identity, "hostname", "host_name").PartOf(HostKind),
               "host name")
          .Doc("The name of the host the notification is about; the host must exist.")
          .ReadDoc("The name of the host."),
      NamePart(Attr(AttrKind::String, Role::Optional, "servicename", "service_name")
                   .Naming()
                   .EmptyImportsNull()
                   .PartOf(ServiceKind)
                   .OfHost("hostname"),
               "service name")
          .Doc("The name of the host's service the notification is about; the service must exist. "
               "Leave it out (or set it to `\"\"`) for a notification of the host itself.")
          .ReadDoc("The name of the host's service; leave it out for the notification of the host "
                   "itself."),
      // Its own name: only in the path, split from the server's name by a
      // full read and kept as the state holds it by a refresh.
      NamePart(Attr(AttrKind::String, Role::Optional, "name"), "notification name")
          .Naming()
          .NotSent()
          .Encoded(nullptr, [](tfplugin::ResourceData&, const JSON&,
                               const std::string&) { return std::optional<std::string>(); })
          .Doc("The notification's own name, so that a host or service can have several "
               "notifications (say a mail and a pager one): the server names it "
               "`<hostname>!<servicename>!<name>`, or `<hostname>!<name>` for a host. It must not "
               "hold `!`. Left out, the name is built from the host and the service: "
               "`<hostname>!<servicename>!<hostname>-<servicename>`, or `<hostname>!<hostname>`.")
          .ReadDoc("The notification's own name: looked up as `<hostname>!<servicename>!<name>` "
                   "(or `<hostname>!<name>`). Leave it out for the name built from the host and "
                   "the service."),
      Attr(AttrKind::String, Role::Required, "command")
          .InPlace()
          .References(NotificationcommandKind)
          .Doc("The name of the notification command that delivers it.")
          .ReadDoc("The notification command."),
      Attr(AttrKind::ListOfString, Role::Optional, "users")
          .InPlace()
          .EmptyImportsNull()
          .References(UserKind)
          .Doc("Names of the users to notify, in this order. A notification needs `users` or "
               "`user_groups` with at least one name: the server refuses one that notifies nobody. "
               "No default.")
          .ReadDoc("The users notified; null when there are none."),
      // An import reads empty variables as null.
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "vars").InPlace(), kTypedVars,
                 /*emptyImportsNull=*/true)
          .Doc("Custom variables of the notification whose values are strings; see `typed_vars` "
               "for the others. No default.")
          .ReadDoc("The notification's custom variables whose values are strings; null when it has "
                   "none."),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").InPlace())
          .Doc(kTypedVarsDoc)
          .ReadDoc("The notification's other custom variables (numbers, booleans, lists, objects), "
                   "with their types; null when it has none."),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates").NotRefreshed(),
                          false)
          .Doc("Names of templates the notification imports, in this order; they must exist on the "
               "server. No default.")
          .ReadDoc("The templates the notification was created from, without its own short name, "
                   "which the server reports first; null when there are none."),
      Interval(Attr(AttrKind::Int, Role::Optional, "interval")
                   .InPlace()
                   .Default(tfplugin::Value::Int(1800))
                   .Validate(ExactInterval))
          .Doc("Seconds between repeated notifications, a whole number. Defaults to `1800`.")
          .ReadDoc("The notification interval in seconds."),
      Attr(AttrKind::String, Role::Optional, "command_endpoint")
          .SentOnlyWhenSet()
          .InPlace()
          .References(EndpointKind)
          .Doc("The endpoint that runs the notification command, for a command run on another "
               "node. No default.")
          .ReadDoc("The endpoint that runs the command; empty when none."),
      Attr(AttrKind::String, Role::Optional, "period")
          .SentOnlyWhenSet()
          .InPlace()
          .References(TimeperiodKind)
          .Doc("The name of the time period within which notifications are sent. Left out, at any "
               "time.")
          .ReadDoc("The time period within which it notifies; empty when none."),
      Attr(AttrKind::SetOfString, Role::Optional, "states")
          .SentOnlyWhenSet()
          .InPlace()
          .Doc("The states that are notified, such as `OK`, `Warning`, `Critical`, `Unknown` (a "
               "service's) or `Up`, `Down` (a host's); the order means nothing. Left out, the "
               "server's own choice.")
          .ReadDoc("The states notified."),
      Attr(AttrKind::SetOfString, Role::Optional, "types")
          .SentOnlyWhenSet()
          .InPlace()
          .Doc("The kinds of event that are notified, such as `Problem`, `Recovery`, "
               "`Acknowledgement`, `DowntimeStart`, `DowntimeEnd`, `FlappingStart`, `Custom`; the "
               "order means nothing. Left out, the server's own choice.")
          .ReadDoc("The kinds of event notified."),
      Attr(AttrKind::Dynamic, Role::Optional, "times")
          .SentOnlyWhenSet()
          .InPlace()
          .Validate(TimesInSeconds)
          .Doc("When, after a problem began, notifications are sent, as an HCL object with `begin` "
               "and `end`, each a number of seconds, for example `{ begin = 300, end = 3600 }` "
               "(from five minutes to an hour). The server takes no text there: a duration such as "
               "`\"5m\"` is refused at validation with the seconds to write. No default.")
          .ReadDoc("When notifications begin and end, as the server holds it; null when unset."),
      Attr(AttrKind::ListOfString, Role::Optional, "user_groups")
          .SentOnlyWhenSet()
          .InPlace()
          .References(UsergroupKind)
          .Doc("Names of the user groups to notify, in this order. A notification needs `users` or "
               "`user_groups` with at least one name: the server refuses one that notifies nobody. "
               "No default.")
          .ReadDoc("The user groups notified; null when there are none."),
      ZoneField().ReadDoc("The zone the notification belongs to."),
  };
  k.idDoc = "The notification name.";
  k.idReadDoc = "The notification's name on the server.";
  k.cascade = true;
  // The nested check is made once and kept inside the lambda. Its problems come first and those of
  // NotifiesSomebody are added, so a configuration with both kinds of mistake gets them in one go.
  k.configCheck = [nested = NestedCheck("vars", kTypedVars)](const tfplugin::Value& config) {
    std::vector<tfplugin::ConfigProblem> problems = nested(config);
    for (tfplugin::ConfigProblem& p : NotifiesSomebody(config)) problems.push_back(std::move(p));
    return problems;
  };
  // The name is composed from host, service and its own name (H!S!N
  // or H!N; without one H!S!H-S, or H!H for the host's own), and messages
  // name it by that name when it has its own, else as host!service.
  k.composeName = ComposedName;
  // The counterpart of composeName: it must accept each name that composeName makes from parts
  // without a `!`, or a created notification could not be read back by its ID.
  k.splitName = SplitNotificationName;
  // The composed name is checked as a whole, then each part for a `!`. Without the second check
  // the host `a!b` with the name `c` would compose `a!b!c`, the same as the host `a` with the
  // service `b` and the name `c`.
  k.checkNames = [](const tfplugin::ResourceData& d) -> common::MaybeError {
    if (auto refused = apiclient::CheckNameParts("notification name", ComposedName(d))) {
      return refused;
    }
    std::pair<const char*, const char*> parts[] = {
        {"hostname", "host name"}, {"servicename", "service name"}, {"name", "notification name"}};
    for (const auto& [attr, word] : parts) {
      if (auto refused = apiclient::CheckNoBang(word, d.GetString(attr))) return refused;
    }
    return std::nullopt;
  };
  // With an own name the label is the full name, such as `web01!ping!mail`. Without one it is the
  // short `web01!ping`, not the composed `web01!ping!web01-ping`.
  k.label = [](const tfplugin::ResourceData& d) {
    if (!d.GetString("name").empty()) return ComposedName(d);
    return d.GetString("hostname") + "!" + d.GetString("servicename");
  };
  // The body is the notification record.
  k.record = Record{{"attrs", "joins", "name", "type"},
                    "Notification",
                    {"command", "users", "service_name", "interval", "vars", "templates"}};
  k.wireRecords = ReadsAsRecords<apiclient::NotificationStruct>;
  return k;
}

}  // namespace

// The description is made on the first call and shared by later ones. It is const, so data about a
// single notification belongs in the ResourceData handed to its functions.
const Kind& NotificationKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
