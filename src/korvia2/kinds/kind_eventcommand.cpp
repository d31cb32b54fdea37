/*
 * Describes the event command type: a key of its own, then the attributes that CommandFields
 * supplies, with CommandConfigProblems as the check of its configuration. EventcommandKind builds
 * the description on its first call and returns the same object afterwards.
 */
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;

Kind Declare() {
  Kind k;
  k.type = "korvia2_eventcommand";
  k.collection = "eventcommands";
  k.serverType = "EventCommand";
  k.word = "event command";
  k.title = "Eventcommand";
  k.noun = "command";
  k.filterExample = "`match(\"restart-*\", eventcommand.name)`";
  k.fields = {Key("name")
                  .Doc("The event command's name on the server, also its ID.")
                  .ReadDoc("The event command's name on the server.")};
  // The key is already in the list, so it stays first. The returned fields belong to a temporary,
  // so they can be moved out.
  for (Field& f : CommandFields("plugin-event-command")) k.fields.push_back(std::move(f));
  k.idDoc = "The event command name, the same as `name`.";
  k.idReadDoc = "The event command name.";
  k.inUse = Kind::InUse{"event_command", "hosts or services still use as their event command",
                        "hosts or services use it as their event command",
                        "Give those hosts and services another event command first"};
  k.configCheck = CommandConfigProblems;
  return k;
}

}  // namespace

const Kind& EventcommandKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
