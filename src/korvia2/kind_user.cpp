/*
 * Declares the user kind: a name as its key and an optional email that may change in place. The
 * kind is built once, on the first call of the accessor, and the Terraform resource is derived
 * from it.
 */
#include "korvia2/delete_refusal.h"
#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"
#include "korvia2/resources.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;

Kind Declare() {
  Kind k;
  k.type = "korvia2_user";
  k.collection = "users";
  k.serverType = "User";
  k.word = "user";
  k.title = "User";
  k.fields = {
      Key("name", "Username"),
      Attr(AttrKind::String, Role::Optional, "email").InPlace(),
  };
  // Cascade stays false here, so the server may refuse to delete a user still in use; this entry
  // lets the error name the objects that use it.
  k.usedBy = &kUserUse;
  k.planCheck = UserPlanCheck;
  // Stated: the body is the UserStruct record.
  k.wireBody = [](const tfplugin::ResourceData& d) {
    apiclient::UserStruct user;
    user.Name = d.GetString("name");
    user.Type = "User";
    user.Attrs.Email = d.GetString("email");
    return apiclient::WriteRecord(user);
  };
  k.wireRecords = ReadsAsRecords<apiclient::UserStruct>;
  return k;
}

}  // namespace

const Kind& UserKind() {
  static const Kind kind = Declare();
  return kind;
}

tfplugin::Resource resourceKorvia2User() { return KindResource(UserKind()); }

}  // namespace korvia2
