/*
 * Builds the user resource type and its callbacks, with the user's name as request key and ID. The
 * email is the only other attribute and can change in place. A failed delete takes a path of its
 * own, through DeleteFailed, which is also given the server.
 */
#include "korvia2/delete_refusal.h"
#include "korvia2/resource_common.h"
#include "korvia2/resources.h"

namespace korvia2 {

using tfplugin::AttrKind;

tfplugin::Resource resourceKorvia2User() {
  tfplugin::Resource r;
  r.schema.attributes = {
      NamingObject(Required("name", AttrKind::String, "Username")),
      InPlace(Optional("email", AttrKind::String)),
  };
  r.Create = WithServer(resourceKorvia2UserCreate);
  r.Read = WithServer(resourceKorvia2UserRead);
  r.Update = WithServer(resourceKorvia2UserUpdate);
  r.Delete = WithServer(resourceKorvia2UserDelete);
  r.PlanCheck = UserPlanCheck;
  return r;
}

common::MaybeError resourceKorvia2UserCreate(tfplugin::ResourceData& d, apiclient::Server& server) {
  std::string name = d.GetString("name");
  std::string email = d.GetString("email");

  auto users = server.CreateUser(name, email);
  if (!users) return CreateFailed(d, server, "korvia2_user", "users", name, users.error());
  // The ID is set only if the reply holds a user of this name; otherwise the create ends in
  // CreatedButNotFound.
  if (ForEachNamed(*users, name, [&](const auto&) { d.SetId(name); })) return std::nullopt;
  return CreatedButNotFound(d, name, *users, "Failed to Create User %s : %s", "user", name);
}

common::MaybeError resourceKorvia2UserRead(tfplugin::ResourceData& d, apiclient::Server& server) {
  std::string name = d.GetString("name");

  auto users = server.GetUser(name);
  if (!users) return users.error();
  // Runs for the record that matches the name; if there is none, the reply's code and status go
  // into the error below.
  bool found = ForEachNamed(*users, name, [&](const apiclient::UserStruct& user) {
    d.SetId(name);
    d.Set("name", user.Name);
    d.Set("email", user.Attrs.Email);
  });
  if (found) return std::nullopt;
  return NoRecordError("Failed to Read User %s : %s",
                       MissingOnRead("user", name, users->Code, users->Status), name);
}

common::MaybeError resourceKorvia2UserDelete(tfplugin::ResourceData& d, apiclient::Server& server) {
  std::string name = d.GetString("name");
  if (common::MaybeError err = server.DeleteUser(name)) {
    // Besides the message and the detail, DeleteFailed receives the server, kUserUse and the
    // user's name, where the host, host group, service and notification deletes simply attach the
    // detail with WithDetail.
    return DeleteFailed(server, kUserUse, name,
                        common::Format("Failed to Delete User %s : %s", name, *err), *err);
  }
  return std::nullopt;
}

common::MaybeError resourceKorvia2UserUpdate(tfplugin::ResourceData& d, apiclient::Server& server) {
  std::string name = d.GetString("name");
  apiclient::json::Value::Object attrs;
  // The attribute is added only when it changed, so attrs can be empty when it reaches SendUpdate.
  if (d.HasChange("email")) attrs["email"] = d.GetString("email");
  return SendUpdate(
      d, server, attrs, [&] { return server.UpdateUser(name, attrs); }, resourceKorvia2UserRead,
      "User " + name);
}

}  // namespace korvia2
