#include "korvia2/delete_refusal.h"
#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"
#include "korvia2/nested_values.h"
#include "korvia2/resources.h"
#include "korvia2/server_numbers.h"
#include "korvia2/shared_fields.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;

Kind Declare() {
  Kind k;
  k.type = "korvia2_checkcommand";
  k.collection = "checkcommands";
  k.serverType = "CheckCommand";
  k.word = "check command";
  k.title = "Checkcommand";
  k.fields = {
      Key("name", "Name"),
      WithCommandLine(Attr(AttrKind::String, Role::Required, "command").InPlace()),
      Beside(Attr(AttrKind::ListOfString, Role::Optional, kCommandLine, "command").InPlace()),
      // Sent at the body's top level alone, where the server imports them
      // (the record's own list stays null); read by an import alone.
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Required, "templates").NotRefreshed(),
                          true),
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "arguments").InPlace(),
                 kTypedArguments),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedArguments, "arguments").InPlace()),
      Attr(AttrKind::MapOfString, Role::Optional, "env").Added().InPlace(),
      Attr(AttrKind::Number, Role::Optional, "timeout")
          .Added()
          .Filled(tfplugin::Value::NumberValue(tfplugin::Number(int64_t{60})))
          .InPlace()
          .Validate(WholeSeconds),
      ZoneField(),
  };
  std::vector<Field> vars = VarsFields(Updates::WhenSettingOn);
  k.fields.insert(k.fields.end() - 1, vars.begin(), vars.end());
  k.usedBy = &kCheckcommandUse;
  k.planCheck = CheckcommandPlanCheck;
  k.referencesChecked = true;
  k.configCheck = CheckcommandProblems;
  // Stated: the create's message in its own letter case, and the body the
  // CheckcommandStruct record with the command line as its one element.
  k.createMessage = "Failed to create Checkcommand %s : %s";
  k.wireBody = [](const tfplugin::ResourceData& d) {
    apiclient::CheckcommandStruct command;
    command.Name = d.GetString("name");
    command.Type = "CheckCommand";
    command.Attrs.Command = CommandToSend(d);
    command.Attrs.Arguments = MergedObject(d, "arguments", kTypedArguments);
    return apiclient::WriteRecord(command);
  };
  k.wireRecords = ReadsAsRecords<apiclient::CheckcommandStruct>;
  return k;
}

}  // namespace

const Kind& CheckcommandKind() {
  static const Kind kind = Declare();
  return kind;
}

tfplugin::Resource resourceKorvia2Checkcommand() { return KindResource(CheckcommandKind()); }

}  // namespace korvia2
