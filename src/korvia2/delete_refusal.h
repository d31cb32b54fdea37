// The error of a delete that the server refused because other objects still
// use the object: what uses it, looked up, and how to proceed.
#pragma once

#include <string>
#include <string_view>

#include "apiclient/client.h"
#include "common/result.h"

namespace korvia2 {

// A kind that other objects only use, and how they refer to one of its objects.
struct UsedKind {
  std::string_view collection;  // "checkcommands"
  std::string_view what;        // "check command"
  std::string_view type;        // "korvia2_checkcommand"
  std::string_view reference;   // "check_command = korvia2_checkcommand.<name>.name"
  std::string_view users;       // "hosts and services"
};

inline constexpr UsedKind kCheckcommandUse = {
    "checkcommands", "check command", "korvia2_checkcommand",
    "check_command = korvia2_checkcommand.<name>.name", "hosts and services"};
inline constexpr UsedKind kUserUse = {"users", "user", "korvia2_user",
                                      "users = [korvia2_user.<name>.name]", "notifications"};
inline constexpr UsedKind kHostgroupUse = {"hostgroups", "host group", "korvia2_hostgroup",
                                           "groups = [korvia2_hostgroup.<name>.name]",
                                           "hosts and host groups"};
inline constexpr UsedKind kServicegroupUse = {
    "servicegroups", "service group", "korvia2_servicegroup",
    "groups = [korvia2_servicegroup.<name>.name]", "services and service groups"};
inline constexpr UsedKind kUsergroupUse = {"usergroups", "user group", "korvia2_usergroup",
                                           "user_groups = [korvia2_usergroup.<name>.name]",
                                           "users, user groups and notifications"};
inline constexpr UsedKind kTimeperiodUse = {
    "timeperiods", "time period", "korvia2_timeperiod", "period = korvia2_timeperiod.<name>.name",
    "hosts, services, users, notifications, dependencies and time periods"};
inline constexpr UsedKind kNotificationcommandUse = {
    "notificationcommands", "notification command", "korvia2_notificationcommand",
    "command = korvia2_notificationcommand.<name>.name", "notifications"};
inline constexpr UsedKind kEventcommandUse = {
    "eventcommands", "event command", "korvia2_eventcommand",
    "event_command = korvia2_eventcommand.<name>.name", "hosts and services"};
inline constexpr UsedKind kZoneUse = {"zones", "zone", "korvia2_zone",
                                      "zone = korvia2_zone.<name>.name", "objects and zones"};

// Whether `err` is the server's refusal of a delete without cascade while
// other objects depend on the object.
bool RefusedAsUsed(const common::Error& err);

// The error of the failed delete of `name`: `summary`, with the detail of
// `err`; when the server refused because other objects use the object, the
// detail names them (looked up on the server) and says how to proceed.
common::Error DeleteFailed(apiclient::Server& server, const UsedKind& kind, const std::string& name,
                           std::string summary, const common::Error& err);

}  // namespace korvia2
