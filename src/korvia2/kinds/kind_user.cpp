/*
 * Builds the user's Kind in Declare and shares it through UserKind. Most fields are written out in
 * one list, and the custom variables are then inserted near its end, so the order of that list
 * matters to later code. Fields marked InPlace can change on an existing user, while groups,
 * templates and zone are set only at creation. The record layout and the reader for UserStruct are
 * attached last.
 */
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/resources.h"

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
  k.filterExample = "`user.name == \"ops\"` or `match(\"*ops*\", user.email)`";
  // `templates` and `zone` have to stay the last two entries, because the insertion after this
  // list counts back from its end. `states` and `types` are sets and not lists, so writing the
  // same values in another order is no difference.
  k.fields = {
      Key("name", "Username")
          .Doc("The user's name on the server, also its ID.")
          .ReadDoc("The user's name on the server."),
      // An import reads none as null, as Terraform writes it in generated
      // configuration; the data sources keep "".
      Attr(AttrKind::String, Role::Optional, "email")
          .InPlace()
          .ImportsEmptyAsNull()
          .Doc("The user's e-mail address. No default (sent as an empty address).")
          .ReadDoc("The user's email address; empty (`\"\"`) when the server holds none."),
      Attr(AttrKind::String, Role::Optional, "display_name")
          .SentOnlyWhenSet()
          .FilledWithName()
          .InPlace()
          .Doc("The name shown for the user. Left out, the server shows the user's name.")
          .ReadDoc("The user's display name (the server reports the name when none was given)."),
      Attr(AttrKind::Bool, Role::Optional, "enable_notifications")
          .SentOnlyWhenSet()
          .Filled(tfplugin::Value::Bool(true))
          .InPlace()
          .Doc("Whether the user is notified at all. Left out, the server's own `true`.")
          .ReadDoc("Whether the user is notified at all."),
      // Create-only: the server refuses to modify groups, templates and zone.
      GroupsField(Attr(AttrKind::ListOfString, Role::Optional, "groups")
                      .SentOnlyWhenSet()
                      .References(UsergroupKind))
          .Doc(std::string("Names of the user groups the user belongs to; they must exist. Set "
                           "only by the create: the server refuses to change them.") +
               kGroupsDoc + " No default.")
          .ReadDoc("The user groups the user belongs to; null when it is in none."),
      Attr(AttrKind::String, Role::Optional, "pager")
          .SentOnlyWhenSet()
          .InPlace()
          .Doc("The user's pager address or number. No default.")
          .ReadDoc("The user's pager address; empty when none."),
      Attr(AttrKind::String, Role::Optional, "period")
          .SentOnlyWhenSet()
          .InPlace()
          .References(TimeperiodKind)
          .Doc("The name of the time period within which the user is notified. Left out, at any "
               "time.")
          .ReadDoc("The time period within which the user is notified; empty when none."),
      Attr(AttrKind::SetOfString, Role::Optional, "states")
          .SentOnlyWhenSet()
          .InPlace()
          .Doc(
              "The states the user is notified of, such as `OK`, `Warning`, `Critical`, `Unknown`, "
              "`Up`, `Down`; the order means nothing. Left out, the server's own choice.")
          .ReadDoc("The states the user is notified of."),
      Attr(AttrKind::SetOfString, Role::Optional, "types")
          .SentOnlyWhenSet()
          .InPlace()
          .Doc("The kinds of event the user is notified of, such as `Problem`, `Recovery`, "
               "`Acknowledgement`, `DowntimeStart`, `DowntimeEnd`, `Custom`; the order means "
               "nothing. Left out, the server's own choice.")
          .ReadDoc("The kinds of event the user is notified of."),
      TemplatesField()
          .Doc("Names of user templates the user imports, in this order; they must exist on the "
               "server. Set only by the create. No default.")
          .ReadDoc("The templates the user was created from, without its own name, which the "
                   "server reports first; null when there are none."),
      ZoneField().ReadDoc("The zone the user belongs to."),
  };
  // Kept in a named vector, unlike the loops in other kinds, because the fields go into the middle
  // of the list and insert needs both ends of one container. The user kind also passes its own
  // update mode and its word, so k.word must be set by now.
  std::vector<Field> vars = VarsFields(Updates::WhenSettingOn, k.word);
  // The list above has 11 entries, so `end() - 2` is index 9, `templates`, and the variables land
  // between `types` and `templates`. A field added after `zone` would shift that place without any
  // error. The elements are copied, which leaves `vars` intact.
  k.fields.insert(k.fields.end() - 2, vars.begin(), vars.end());
  k.idDoc = "The user name, the same as `name`.";
  k.idReadDoc = "The user name.";
  // `users` is the attribute of a notification that names the user, and it appears again in the
  // advice text, so the two should change together.
  k.inUse = Kind::InUse{"users", "notifications still list in their users",
                        "notifications list it in their users",
                        "Take the user out of those notifications' users first"};
  k.configCheck = NestedCheck("vars", kTypedVars);
  // The body is the user record.
  k.record = Record{{"name", "type", "attrs", "meta", "stuct"}, "User", {"email"}};
  // The reader is chosen by the template argument, which has to be the user's record type and not
  // the service's.
  k.wireRecords = ReadsAsRecords<apiclient::UserStruct>;
  return k;
}

}  // namespace

const Kind& UserKind() {
  // Declare runs once, however often this is called, so nothing in it may depend on a particular
  // resource or configuration.
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
