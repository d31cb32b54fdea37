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
                          true)
          .NotSent(),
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
  k.inUse = Kind::InUse{"check_command", "hosts or services still use as their check command",
                        "hosts or services use it as their check command",
                        "Give those hosts and services another check command first"};
  k.configCheck = CheckcommandProblems;
  // The create's message in its own letter case, and the body the check
  // command record, its own templates null.
  k.createMessage = "Failed to create Checkcommand %s : %s";
  k.record = Record{{"name", "type", "attrs", "joins", "meta"},
                    "CheckCommand",
                    {"arguments", "command", "templates"}};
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
