/*
 * Declares the check command kind: its fields, texts, checks and the fixed shape of its create
 * body. The server holds the command line and the arguments under one key each, while Terraform
 * sees two attributes for each of them, so the fields of a pair have to be changed together.
 * Templates are kept out of the ordinary attributes and go to the body's top level. The custom
 * variable fields come from a shared helper and are put in after the list is written.
 */
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/resources.h"
#include "korvia2/resource/server_numbers.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;

Kind Declare() {
  Kind k;
  k.type = "korvia2_checkcommand";
  // ListingType() puts "korvia2_" before this, so it also names the listing data source,
  // "korvia2_checkcommands".
  k.collection = "checkcommands";
  k.serverType = "CheckCommand";
  // `plural` and `noun` stay empty, so Plural() gives "check commands" and Noun() gives this word.
  k.word = "check command";
  k.title = "Checkcommand";
  k.filterExample = "`checkcommand.name == \"my-ping\"` or `match(\"my-*\", checkcommand.name)`";
  // The name comes first for Identity(), and the zone last for the insertion below. For timeout,
  // 60 is the value the server fills in, so an import that reads 60 stores null and one that reads
  // 90 stores 90.
  k.fields = {
      Key("name", "Name")
          .Doc("The check command's name on the server, also its ID.")
          .ReadDoc("The check command's name on the server."),
      WithCommandLine(Attr(AttrKind::String, Role::Required, "command").InPlace())
          .Doc("The command line, as one string. Without `command_line` it is sent to the server "
               "as a list holding this one string; a refresh reads back the first element of the "
               "server's list.")
          .ReadDoc(kCommandReadDoc),
      Beside(Attr(AttrKind::ListOfString, Role::Optional, kCommandLine, "command").InPlace())
          .Doc("The command line as the server's list, the command and its words, for example "
               "`[\"/usr/lib/plugins/check_http\", \"-4\"]`; its first element must be `command`. "
               "When set it is sent instead of `command` alone, so a list of more than one element "
               "survives updates and replacements. A read or an import fills it when the server's "
               "list has more than one element. No default.")
          .ReadDoc(kCommandLineReadDoc),
      // Sent at the body's top level alone, where the server imports them
      // (the record's own list stays null); read by an import alone.
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Required, "templates").NotRefreshed(),
                          true)
          .NotSent()
          .Doc("Names of templates the check command imports, in this order; they must exist on "
               "the server. Set only by a create (a change replaces the check command). Required: "
               "write `templates = []` when you have none.")
          .ReadDoc("The templates the server reports for the check command, without its own name, "
                   "which it reports first: its built-in `plugin-check-command` and any the check "
                   "command was created from; an empty list when there are none."),
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "arguments").InPlace(),
                 kTypedArguments)
          .Doc("The command's arguments whose values are strings, from the argument (such as `-w`) "
               "to its value; see `typed_arguments` for arguments written as objects. No default.")
          .ReadDoc(kArgumentsReadDoc),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedArguments, "arguments").InPlace())
          .Doc("Arguments in the server's object form, written as HCL values, for example `{ "
               "\"-H\" = { value = \"$address$\", required = true, order = -1 } }` (with `value`, "
               "`required`, `skip_key`, `set_if`, `order`, `description`, `repeat_key`, `key`). "
               "The provider sends them with `arguments` as the one object of arguments that the "
               "server holds, and a read puts each argument back where its type belongs. A name "
               "may not be in both, and a string value belongs in `arguments`. No default.")
          .ReadDoc(kTypedArgumentsReadDoc),
      Attr(AttrKind::MapOfString, Role::Optional, "env")
          .SentOnlyWhenSet()
          .InPlace()
          .Doc("Environment variables the command runs with, from the variable's name to its "
               "value, which may hold macros such as `$host.name$`. No default.")
          .ReadDoc(kEnvReadDoc),
      Attr(AttrKind::Number, Role::Optional, "timeout")
          .SentOnlyWhenSet()
          .Filled(tfplugin::Value::NumberValue(tfplugin::Number(int64_t{60})))
          .InPlace()
          .Validate(WholeSeconds)
          .Doc(kTimeoutDoc)
          .ReadDoc("Seconds the command may run (the server's `60` unless set)."),
      ZoneField().ReadDoc("The zone the check command belongs to."),
  };
  // Reads `k.word`, so it has to come after the word is assigned.
  std::vector<Field> vars = VarsFields(Updates::WhenSettingOn, k.word);
  // Inserts before the last field, which keeps the zone at the end: timeout, zone becomes timeout,
  // the variables, zone. A field added after the zone would end up behind it with the variables
  // between timeout and zone no longer last but one, so add new fields ahead of the zone.
  k.fields.insert(k.fields.end() - 1, vars.begin(), vars.end());
  k.idDoc = "The check command name, the same as `name`.";
  k.idReadDoc = "The check command name.";
  // The four texts are matched by position (example, relation, whileUsed, firstStep), and swapping
  // two of them still compiles.
  k.inUse = Kind::InUse{"check_command", "hosts or services still use as their check command",
                        "hosts or services use it as their check command",
                        "Give those hosts and services another check command first"};
  // Rules that compare attributes belong here, since a field's own `validate` is given one value
  // only.
  k.configCheck = CheckcommandProblems;
  // The create's message in its own letter case, and the body the check
  // command record, its own templates null.
  k.createMessage = "Failed to create Checkcommand %s : %s";
  // "arguments" and "command" take their values from the fields, but the templates field is not
  // sent, so its key here is written as null. "joins" and "meta" become empty objects. env and
  // timeout are not listed, so they join "attrs" only once they hold a value.
  k.record = Record{{"name", "type", "attrs", "joins", "meta"},
                    "CheckCommand",
                    {"arguments", "command", "templates"}};
  k.wireRecords = ReadsAsRecords<apiclient::CheckcommandStruct>;
  return k;
}

}  // namespace

const Kind& CheckcommandKind() {
  // Declare runs once, on the first call. The function fits what Field::References takes, so
  // another kind can refer to check commands without building this one.
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
