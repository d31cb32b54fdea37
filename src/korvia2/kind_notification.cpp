/*
 * Declares the notification kind, whose name is not an attribute of its own but is composed from a
 * host and an optional service. The same composition serves the create body, the name check and
 * the full read, which rebuilds the name from the server's record and refuses a record that does
 * not match its ID. The interval has its own decoding, because an absent value means one thing on
 * a refresh and another on an import. The rest is plain declaration, built once on first use.
 */
#include <cmath>

#include "apiclient/path.h"
#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"
#include "korvia2/nested_values.h"
#include "korvia2/reader.h"
#include "korvia2/resources.h"

namespace korvia2 {

// Host "web1" with service "http" gives "web1!http!web1-http"; with an empty service it gives
// "web1!web1". The result is the object's ID, so changing this form would orphan notifications
// already held in a state.
std::string NotificationName(const std::string& hostname, const std::string& servicename) {
  if (servicename.empty()) return hostname + "!" + hostname;
  return hostname + "!" + servicename + "!" + hostname + "-" + servicename;
}

namespace {

using JSON = apiclient::json::Value;
using tfplugin::AttrKind;

std::string ComposedName(const tfplugin::ResourceData& d) {
  return NotificationName(d.GetString("hostname"), d.GetString("servicename"));
}

// This resource knows a notification only by the name it builds from the
// host and the service; a notification named otherwise is not its to manage.
common::MaybeError SplitNotificationName(tfplugin::ResourceData& d, const ReadFor& why,
                                         const std::string& id, const JSON& attrs) {
  // The parts are read from the record, not cut out of the ID, since a "!" inside a host or
  // service name would make the cut ambiguous.
  auto hostname = RecordString(why, id, attrs, "host_name");
  if (!hostname) return hostname.error();
  auto servicename = RecordString(why, id, attrs, "service_name");
  if (!servicename) return servicename.error();
  if (hostname->empty()) {
    return ReadFailed(why, id, "the server's record names no host",
                      "Expected a \"host_name\" attribute.");
  }
  // Rebuilding the name and comparing it is the whole test of form: a record of host "web1" and
  // service "http" under the ID "web1!mail" is refused, and the message shows the name it would
  // need.
  std::string expected = NotificationName(*hostname, *servicename);
  if (expected != id) {
    return ReadFailed(
        why, id, "the name does not follow the form that korvia2_notification manages",
        "A korvia2_notification is named <host>!<service>!<host>-<service> for a service, or "
        "<host>!<host> for a host. This notification of host \"" +
            *hostname + "\"" +
            (servicename->empty() ? "" : " and service \"" + *servicename + "\"") +
            " would be named \"" + expected + "\", so this resource cannot manage it.");
  }
  // Reached only when the record makes up the ID, so a refused record leaves the data as it was.
  // The service name is not set here; it is declared as a field with its own server key.
  d.Set("hostname", *hostname);
  return std::nullopt;
}

// The server keeps numbers as doubles: beyond 2^53 a value does not read back as sent.
common::MaybeError ExactInterval(const tfplugin::Value& v) {
  // A double has a 53-bit significand, so 2^53 + 1 would be rounded to 2^53. Both bounds
  // themselves are accepted.
  constexpr int64_t kExact = int64_t{1} << 53;
  int64_t n = 0;
  if (v.number().ToInt64(&n) && n >= -kExact && n <= kExact) return std::nullopt;
  return common::Error(
      "\"interval\" must lie between -2^53 and 2^53 (9007199254740992), "
      "the whole numbers the server stores exactly; got " +
      v.number().ToString() + ".");
}

// Stated: an absent interval refreshes as the record reads it (0) and
// imports as the default (1800).
Field Interval(Field f) {
  // Makes a decoder that differs only in the value used for a missing or null interval, so the
  // refresh and the full read share the same checks on a value that is present.
  auto read = [](int64_t absent) {
    return [absent](tfplugin::ResourceData& d, const JSON& attrs,
                    const std::string&) -> std::optional<std::string> {
      const JSON* v = attrs.find("interval");
      if (v == nullptr || v->isNull()) {
        d.Set("interval", absent);
        return std::nullopt;
      }
      // A value that is not a number is replaced by 0.5, which fails the whole-number test below
      // and so gets the same error. NaN fails it too, as it never equals itself. The limit of
      // 9.2e18 lies just under 2^63, which keeps the cast to int64_t defined.
      double x = v->isNumber() ? v->asNumber() : 0.5;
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
  // Encoded takes only the ordinary decoder, so the one for full reads is set afterwards.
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
  k.fields = {
      Attr(AttrKind::String, Role::Identity, "hostname", "host_name"),
      Attr(AttrKind::String, Role::Optional, "servicename", "service_name")
          .Naming()
          .EmptyImportsNull(),
      Attr(AttrKind::String, Role::Required, "command").InPlace(),
      Attr(AttrKind::ListOfString, Role::Optional, "users").InPlace().EmptyImportsNull(),
      // An import reads empty variables as null.
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "vars").InPlace(), kTypedVars,
                 /*emptyImportsNull=*/true),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").InPlace()),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates").NotRefreshed(),
                          false),
      Interval(Attr(AttrKind::Int, Role::Optional, "interval")
                   .InPlace()
                   .Default(tfplugin::Value::Int(1800))
                   .Validate(ExactInterval)),
  };
  k.cascade = true;
  k.referencesChecked = true;
  k.planCheck = NotificationPlanCheck;
  k.configCheck = NestedCheck("vars", kTypedVars);
  // Stated: the name is composed from host and service (H!S!H-S, or H!H for
  // the host's own), and messages name it as host!service.
  k.composeName = ComposedName;
  k.splitName = SplitNotificationName;
  // The check runs on the composed name, so it covers the very string that is sent as the object's
  // name.
  k.checkNames = [](const tfplugin::ResourceData& d) {
    return apiclient::CheckNameParts("notification name", ComposedName(d));
  };
  k.label = [](const tfplugin::ResourceData& d) {
    return d.GetString("hostname") + "!" + d.GetString("servicename");
  };
  // Stated: the body is the NotificationStruct record.
  k.wireBody = [](const tfplugin::ResourceData& d) {
    apiclient::NotificationStruct notification;
    // The host travels only inside this name; the service is also sent as an attribute.
    notification.Name = ComposedName(d);
    notification.Type = "Notification";
    notification.Attrs.Command = d.GetString("command");
    notification.Attrs.Users = d.GetList("users");
    notification.Attrs.Servicename = d.GetString("servicename");
    notification.Attrs.Interval = d.GetInt("interval");
    notification.Attrs.Vars = MergedObject(d, "vars", kTypedVars);
    notification.Attrs.Templates = d.GetList("templates");
    return apiclient::WriteRecord(notification);
  };
  k.wireRecords = ReadsAsRecords<apiclient::NotificationStruct>;
  return k;
}

}  // namespace

const Kind& NotificationKind() {
  static const Kind kind = Declare();
  return kind;
}

tfplugin::Resource resourceKorvia2Notification() { return KindResource(NotificationKind()); }

}  // namespace korvia2
