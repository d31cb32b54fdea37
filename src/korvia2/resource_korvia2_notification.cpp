/*
 * Builds the notification resource type and its callbacks. A notification has no name attribute:
 * NotificationName derives one from the host and the optional service, and create, read, update
 * and delete all rebuild it to address the same object, which also makes it the ID. The interval
 * is limited to numbers that survive the trip to the server and back. As with hosts, vars and
 * kTypedVars are merged into one object for sending and split again on read.
 */
#include "korvia2/nested_values.h"
#include "korvia2/reference_check.h"
#include "korvia2/resource_common.h"
#include "korvia2/resources.h"

namespace korvia2 {

using tfplugin::AttrKind;

// For host web1 without a service this gives web1!web1; with service http it gives
// web1!http!web1-http. The callbacks find existing notifications by this exact text, so another
// format would no longer match those already created.
std::string NotificationName(const std::string& hostname, const std::string& servicename) {
  if (servicename.empty()) return hostname + "!" + hostname;
  return hostname + "!" + servicename + "!" + hostname + "-" + servicename;
}

tfplugin::Resource resourceKorvia2Notification() {
  tfplugin::Resource r;
  tfplugin::Attribute interval = InPlace(Optional("interval", AttrKind::Int));
  interval.defaultValue = tfplugin::Value::Int(1800);
  // The server keeps numbers as doubles: beyond 2^53 a value does not read back as sent.
  interval.validate = [](const tfplugin::Value& v) -> common::MaybeError {
    // Both bounds are allowed: 9007199254740992 passes, while 9007199254740993 is refused because
    // a double would round it to the former. A number that ToInt64 cannot convert ends in the same
    // error.
    constexpr int64_t kExact = int64_t{1} << 53;
    int64_t n = 0;
    if (v.number().ToInt64(&n) && n >= -kExact && n <= kExact) return std::nullopt;
    return common::Error(
        "\"interval\" must lie between -2^53 and 2^53 (9007199254740992), "
        "the whole numbers the server stores exactly; got " +
        v.number().ToString() + ".");
  };
  // The interval attribute is copied into this list, so its default and validator have to be set
  // before this point. The hostname and servicename are not wrapped in InPlace because they make
  // up the object's name, and templates is sent by create alone.
  r.schema.attributes = {
      NamingObject(Required("hostname", AttrKind::String)),
      NamingObject(Optional("servicename", AttrKind::String), /*emptyMeansNone=*/true),
      InPlace(Required("command", AttrKind::String)),
      InPlace(Optional("users", AttrKind::ListOfString)),
      InPlace(Optional("vars", AttrKind::MapOfString)),
      InPlace(Optional(kTypedVars, AttrKind::Dynamic)),
      Optional("templates", AttrKind::ListOfString),
      interval,
  };
  // The type name given here is the same one given to UpdateReferenceCheck below; keep the two
  // alike.
  r.Create = CheckedCreate("korvia2_notification", WithServer(resourceKorvia2NotificationCreate));
  r.ConfigCheck = NestedCheck("vars", kTypedVars);
  r.Read = WithServer(resourceKorvia2NotificationRead);
  r.Update = WithServer(resourceKorvia2NotificationUpdate);
  r.Delete = WithServer(resourceKorvia2NotificationDelete);
  r.PlanCheck = NotificationPlanCheck;
  r.PlanCheckUpdate = UpdateReferenceCheck("korvia2_notification");
  return r;
}

common::MaybeError resourceKorvia2NotificationCreate(tfplugin::ResourceData& d,
                                                     apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");
  std::string servicename = d.GetString("servicename");
  std::string command = d.GetString("command");
  int64_t interval = d.GetInt("interval");
  std::string name = NotificationName(hostname, servicename);
  std::vector<std::string> users = d.GetList("users");
  apiclient::json::Value vars = MergedObject(d, "vars", kTypedVars);
  std::vector<std::string> templates = d.GetList("templates");

  // The first four arguments are all strings, in the order name, host, command, service. The
  // compiler would not notice two of them swapped.
  auto notifications = server.CreateNotification(name, hostname, command, servicename, interval,
                                                 users, vars, templates);
  if (!notifications)
    return CreateFailed(d, server, "korvia2_notification", "notifications", name,
                        notifications.error());
  // The reply is searched for the derived name, and the ID is set only when a record carries it.
  if (ForEachNamed(*notifications, name, [&](const auto&) { d.SetId(name); })) {
    return std::nullopt;
  }
  return CreatedButNotFound(d, name, *notifications, "Failed to Create Notification %s!%s : %s",
                            "notification", hostname, servicename);
}

common::MaybeError resourceKorvia2NotificationRead(tfplugin::ResourceData& d,
                                                   apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");
  std::string servicename = d.GetString("servicename");
  std::string name = NotificationName(hostname, servicename);

  auto notifications = server.GetNotification(name);
  if (!notifications) return notifications.error();
  // The hostname is written back from the value used for the lookup, while the service name,
  // command, interval, users and vars come from the server's record. Templates are not written, so
  // the state keeps them as they were.
  bool found = ForEachNamed(*notifications, name, [&](const apiclient::NotificationStruct& n) {
    d.SetId(name);
    d.Set("hostname", hostname);
    d.Set("command", n.Attrs.Command);
    d.Set("servicename", n.Attrs.Servicename);
    d.Set("interval", n.Attrs.Interval);
    SetStringList(d, "users", n.Attrs.Users);
    SplitObject(d, "vars", kTypedVars, n.Attrs.Vars);
  });
  if (found) return std::nullopt;
  return NoRecordError(
      "Failed to Read Notification %s!%s : %s",
      MissingOnRead("notification", name, notifications->Code, notifications->Status), hostname,
      servicename);
}

common::MaybeError resourceKorvia2NotificationDelete(tfplugin::ResourceData& d,
                                                     apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");
  std::string servicename = d.GetString("servicename");
  std::string name = NotificationName(hostname, servicename);
  // The derived name addresses the object, whereas the error message shows host and service as the
  // user configured them.
  if (common::MaybeError err = server.DeleteNotification(name)) {
    return WithDetail(
        common::Format("Failed to Delete Notification %s!%s : %s", hostname, servicename, *err),
        *err);
  }
  return std::nullopt;
}

common::MaybeError resourceKorvia2NotificationUpdate(tfplugin::ResourceData& d,
                                                     apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");
  std::string servicename = d.GetString("servicename");
  std::string name = NotificationName(hostname, servicename);
  apiclient::json::Value::Object attrs;
  if (d.HasChange("command")) attrs["command"] = d.GetString("command");
  // The whole list is sent, not the difference: going from two users to one sends an array of one.
  // An empty list is sent as an empty array instead of being left out, so that removing the last
  // user reaches the server.
  if (d.HasChange("users")) {
    apiclient::json::Value::Array users;
    for (const std::string& user : d.GetList("users")) users.emplace_back(user);
    attrs["users"] = std::move(users);
  }
  // Either attribute changing sends both merged, because they share the server's single vars
  // object.
  if (d.HasChange("vars") || d.HasChange(kTypedVars)) {
    attrs["vars"] = MergedObject(d, "vars", kTypedVars);
  }
  if (d.HasChange("interval")) attrs["interval"] = d.GetInt("interval");
  // SendUpdate gets the read callback as well as the request. The lambda refers to the local name
  // and attrs, so it must run before this function returns.
  return SendUpdate(
      d, server, attrs, [&] { return server.UpdateNotification(name, attrs); },
      resourceKorvia2NotificationRead, "Notification " + hostname + "!" + servicename);
}

}  // namespace korvia2
