/*
 * Describes a user as a Kind, along with the record its request body follows. Most fields are
 * declared in one list, and the variable fields are then put in before the last two. UserKind
 * builds the value on first use and shares it, and resourceKorvia2User makes the Terraform
 * resource from that same value.
 */
#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"
#include "korvia2/nested_values.h"
#include "korvia2/resources.h"
#include "korvia2/shared_fields.h"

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
      // An import reads none as null, as Terraform writes it in generated
      // configuration; the data sources keep "".
      Attr(AttrKind::String, Role::Optional, "email").InPlace().ImportsEmptyAsNull(),
      Attr(AttrKind::String, Role::Optional, "display_name").Added().FilledWithName().InPlace(),
      Attr(AttrKind::Bool, Role::Optional, "enable_notifications")
          .Added()
          .Filled(tfplugin::Value::Bool(true))
          .InPlace(),
      // Create-only: the server refuses to modify groups, templates and zone.
      GroupsField(
          Attr(AttrKind::ListOfString, Role::Optional, "groups").Added().References(UsergroupKind)),
      Attr(AttrKind::String, Role::Optional, "pager").Added().InPlace(),
      Attr(AttrKind::String, Role::Optional, "period").Added().InPlace().References(TimeperiodKind),
      Attr(AttrKind::SetOfString, Role::Optional, "states").Added().InPlace(),
      Attr(AttrKind::SetOfString, Role::Optional, "types").Added().InPlace(),
      TemplatesField(),
      ZoneField(),
  };
  // Kept in a named vector because the insert needs begin and end of the same object; two calls to
  // VarsFields would give iterators into two different vectors.
  std::vector<Field> vars = VarsFields(Updates::WhenSettingOn);
  // Counts back from the end, so templates and zone must stay the last two fields. With the 11
  // fields above, the variables go in at index 9, after types, and templates and zone still close
  // the list. A field added after the zone would shift that place.
  k.fields.insert(k.fields.end() - 2, vars.begin(), vars.end());
  k.inUse = Kind::InUse{"users", "notifications still list in their users",
                        "notifications list it in their users",
                        "Take the user out of those notifications' users first"};
  k.configCheck = NestedCheck("vars", kTypedVars);
  // The body is the user record.
  k.record = Record{{"name", "type", "attrs", "meta", "stuct"}, "User", {"email"}};
  // The reader is tied to UserStruct and only stored here, not run.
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
