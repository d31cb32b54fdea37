/*
 * Declare fills in one Kind record for the notification command, and NotificationcommandKind
 * builds it on the first call and then returns the same object. Only the `name` field is written
 * out here. The remaining fields come from CommandFields, and checking the configuration is left
 * to CommandConfigProblems.
 */
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;

Kind Declare() {
  Kind k;
  k.type = "korvia2_notificationcommand";
  k.collection = "notificationcommands";
  k.serverType = "NotificationCommand";
  k.word = "notification command";
  k.title = "Notificationcommand";
  k.noun = "command";
  k.filterExample = "`match(\"mail-*\", notificationcommand.name)`";
  k.fields = {Key("name")
                  .Doc("The notification command's name on the server, also its ID.")
                  .ReadDoc("The notification command's name on the server.")};
  // Moving out of the elements is right only while CommandFields returns a container of its own,
  // not a shared one.
  for (Field& f : CommandFields("plugin-notification-command")) k.fields.push_back(std::move(f));
  k.idDoc = "The notification command name, the same as `name`.";
  k.idReadDoc = "The notification command name.";
  k.inUse = Kind::InUse{"command", "notifications still use as their command",
                        "notifications use it as their command",
                        "Give those notifications another command first"};
  k.configCheck = CommandConfigProblems;
  return k;
}

}  // namespace

const Kind& NotificationcommandKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
