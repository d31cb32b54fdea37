/*
 * Builds the field declarations that several kinds share, together with their documentation texts.
 * A builder starts from Attr and chains the rules onto it: whether it is sent, how a change is
 * made, what fills it when left out. Where one server attribute mixes strings with other values,
 * it is declared as two fields under the same server key, one for the strings and one beside it
 * for the rest. CommandFields assembles a whole command from these builders, and
 * CommandConfigProblems checks what spans two fields, which one field's own validation does not
 * see.
 */
#include "korvia2/kinds/shared_fields.h"

#include <set>
#include <utility>

#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/server_numbers.h"

namespace korvia2 {

using tfplugin::AttrKind;

// The number in the text is 2^53 + 1, the first whole number a 64-bit floating-point value cannot
// hold: it would be rounded to 9007199254740992.
const char kTypedVarsDoc[] =
    "Custom variables whose values are not strings: numbers, booleans, lists and objects, nested "
    "to any depth, written as HCL values (no `jsonencode`), for example "
    "`{ disks = { \"/\" = { disk_wfree = \"10%\" } }, ports = [22, 80] }`. The provider sends them "
    "with `vars` as the one object of variables that the server holds, and a read puts each "
    "variable back where its type belongs, so the server keeps their JSON types. A name may not be "
    "in both, and a string value belongs in `vars`. The server holds numbers as 64-bit "
    "floating-point values, so a number it cannot hold exactly (such as 9007199254740993) is "
    "refused. No default.";

// Begins with a space because it is appended to a kind's own sentence.
const char kGroupsDoc[] =
    " The server sorts them and adds the groups whose rules take the object in and the parents "
    "of nested groups: a plan shows no change for those, nor for another order, while a "
    "configured group that the server's list lacks replaces the object.";

const char kCommandReadDoc[] = "The command line: the first element of the server's command list.";
const char kCommandLineReadDoc[] =
    "The server's whole command list when it has more than one element; else null.";
const char kArgumentsReadDoc[] =
    "The command's arguments whose values are strings; null when it has none.";
const char kTypedArgumentsReadDoc[] =
    "The command's arguments in object form (and any other value that is not a string), with "
    "their types; null when there are none.";
// The `60` here repeats the value that CommandFields gives to Filled for `timeout`; the two must
// change together.
const char kTimeoutDoc[] =
    "Seconds the command may run before the server stops it, a whole number up to 2147483647 (the "
    "server drops a fraction). Left out, the server's `60`.";

const char kEnvReadDoc[] = "The command's environment variables; null when it has none.";

namespace {

// The texts of the fields below where the kind leaves them as they are.
constexpr char kZoneDoc[] =
    "The zone the object belongs to; set only by a create (a change replaces the object). Left "
    "out, the server puts the object in its own node's zone, which an import leaves out too.";

constexpr char kAddedTemplatesDoc[] =
    "Names of templates the object imports, in this order; they must exist on the server. Set only "
    "by a create (a change replaces the object). No default.";

constexpr char kVarsDoc[] =
    "Custom variables whose values are strings; see `typed_vars` for the others. No default.";

constexpr char kDisplayNameDoc[] =
    "The name shown for the object; left out, the server shows its `name`.";

constexpr char kCommandDoc[] =
    "The command line, as one string. Without `command_line` it is sent to the server as a list "
    "holding this one string; a read gives back the first element of the server's list.";

constexpr char kCommandLineDoc[] =
    "The command line as the server's list, the command and its words, for example "
    "`[\"/usr/bin/mail\", \"-s\", \"$notification_subject$\"]`; its first element must be "
    "`command`. When set it is sent instead of `command` alone. A read or an import fills it when "
    "the server's list has more than one element.";

constexpr char kArgumentsDoc[] =
    "The command's arguments whose values are strings, from the argument (such as `-s`) to its "
    "value; see `typed_arguments` for arguments written as objects. No default.";

constexpr char kTypedArgumentsDoc[] =
    "Arguments in the server's object form, written as HCL values, for example "
    "`{ \"-H\" = { value = \"$address$\", required = true } }`. Sent with `arguments` as the "
    "one object of arguments that the server holds; a read puts each argument back where its "
    "type belongs. A name may not be in both, and a string value belongs in `arguments`. No "
    "default.";

constexpr char kEnvDoc[] =
    "Environment variables the command runs with, from the name to its value (macros such as "
    "`$host.name$` allowed). No default.";

constexpr char kDsVarsDoc[] =
    "The object's custom variables whose values are strings; null when it has none.";

constexpr char kDsTypedVarsDoc[] =
    "The object's other custom variables (numbers, booleans, lists, objects), with their types; "
    "null when it has none.";

constexpr char kDsTemplatesDoc[] =
    "The templates the object was created from, without its own name, which the server reports "
    "first; null when there are none.";

constexpr char kDsZoneDoc[] = "The zone the object belongs to.";

}  // namespace

std::vector<Field> VarsFields(Updates updates, const std::string& noun) {
  // Applied to both fields of the pair, so `vars` and `typed_vars` follow the same update rule.
  // They are one object on the server, and a change of either sends that object.
  auto changed = [updates](Field f) {
    return updates == Updates::Always ? f.Modifiable() : f.InPlace();
  };
  // The general texts stand unless a noun is given. The text of `typed_vars` in a resource names
  // no object, so it is the same in both cases.
  std::string vars = kVarsDoc, readVars = kDsVarsDoc, readTyped = kDsTypedVarsDoc;
  if (!noun.empty()) {
    vars = "Custom variables of the " + noun +
           " whose values are strings; see `typed_vars` for the others. No default.";
    readVars =
        "The " + noun + "'s custom variables whose values are strings; null when it has none.";
    readTyped = "The " + noun +
                "'s other custom variables (numbers, booleans, lists, objects), with their types; "
                "null when it has none.";
  }
  // The fields are tied by name: the first names kTypedVars as its partner, and the second is
  // declared beside it with `vars` as its server key. Of the server's `{os: "linux", ports: [22,
  // 80]}`, `os` belongs in `vars` and `ports` in `typed_vars`. A renamed key or partner has to be
  // changed in both.
  return {
      WithNested(changed(Attr(AttrKind::MapOfString, Role::Optional, "vars").SentOnlyWhenSet()),
                 kTypedVars,
                 /*emptyImportsNull=*/true)
          .Doc(vars)
          .ReadDoc(readVars),
      Beside(changed(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").SentOnlyWhenSet()))
          .Doc(kTypedVarsDoc)
          .ReadDoc(readTyped),
  };
}

// Not marked modifiable, which is what makes a change replace the object. `builtIn` goes to
// TemplatesBesideName so that a read can leave that template out along with the object's own name.
Field TemplatesField(std::string builtIn) {
  return TemplatesBesideName(
             Attr(AttrKind::ListOfString, Role::Optional, "templates").SentOnlyWhenSet(), false,
             std::move(builtIn))
      .Doc(kAddedTemplatesDoc)
      .ReadDoc(kDsTemplatesDoc);
}

Field ZoneField() {
  // Left unmodifiable like the templates. ZoneKind is handed over as a function, not called here.
  return Attr(AttrKind::String, Role::Optional, "zone")
      .SentOnlyWhenSet()
      .FilledWithNodeZone()
      .Parent(ZoneKind)
      .Doc(kZoneDoc)
      .ReadDoc(kDsZoneDoc);
}

namespace {

// Whether the server's groups hold every group wanted.
bool GroupsHeld(const tfplugin::Value& wanted, const tfplugin::Value& held) {
  // Compares as sets, so order and repeats do not matter: wanted `[b, a]` is held by `[a, b, c]`,
  // while wanted `[a, d]` is not. An empty wanted list is held by any list.
  std::set<std::string> have;
  for (const tfplugin::Value& g : held.elements()) {
    if (g.kind() == tfplugin::Value::Kind::String) have.insert(g.str());
  }
  for (const tfplugin::Value& g : wanted.elements()) {
    // A wanted element that is not a string cannot be matched by name, so it counts as lacking and
    // the difference stays in the plan. On the server's side such an element is merely skipped
    // above.
    if (g.kind() != tfplugin::Value::Kind::String || have.count(g.str()) == 0) return false;
  }
  return true;
}

}  // namespace

// GroupsHeld is one-sided: groups that the server adds are accepted, but a configured group that
// it lacks is not.
Field GroupsField(Field f) { return f.SatisfiedBy(GroupsHeld); }

Field DisplayNameField() {
  return Attr(AttrKind::String, Role::Optional, "display_name")
      .SentOnlyWhenSet()
      .Modifiable()
      .FilledWithName()
      .Doc(kDisplayNameDoc);
}

std::vector<Field> CommandFields(const std::string& builtIn) {
  // `command` and `command_line` share the server key `command`, and `arguments` and
  // `typed_arguments` share `arguments`, in the same pairing as the variables. Apart from
  // `command`, which is required, and `command_line`, the fields are sent only when set.
  std::vector<Field> fields = {
      WithCommandLine(Attr(AttrKind::String, Role::Required, "command").Modifiable())
          .Doc(kCommandDoc)
          .ReadDoc(kCommandReadDoc),
      // Not computed: left out, the command alone is the line.
      Beside(Attr(AttrKind::ListOfString, Role::Optional, kCommandLine, "command").Modifiable())
          .Doc(kCommandLineDoc)
          .ReadDoc(kCommandLineReadDoc),
      WithNested(
          Attr(AttrKind::MapOfString, Role::Optional, "arguments").SentOnlyWhenSet().Modifiable(),
          kTypedArguments, /*emptyImportsNull=*/true)
          .Doc(kArgumentsDoc)
          .ReadDoc(kArgumentsReadDoc),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedArguments, "arguments")
                 .SentOnlyWhenSet()
                 .Modifiable())
          .Doc(kTypedArgumentsDoc)
          .ReadDoc(kTypedArgumentsReadDoc),
      Attr(AttrKind::MapOfString, Role::Optional, "env")
          .SentOnlyWhenSet()
          .Modifiable()
          .Doc(kEnvDoc)
          .ReadDoc(kEnvReadDoc),
      Attr(AttrKind::Number, Role::Optional, "timeout")
          .SentOnlyWhenSet()
          .Modifiable()
          .Filled(tfplugin::Value::Int(60))
          .Validate(WholeSeconds)
          .Doc(kTimeoutDoc)
          .ReadDoc("The seconds the command may run."),
  };
  // Called with the defaults, so a command's variables are modifiable whatever update_in_place
  // says, and their texts name no object.
  for (Field& f : VarsFields()) fields.push_back(std::move(f));
  // The texts are given again here because those of TemplatesField do not mention the built-in
  // template.
  fields.push_back(
      TemplatesField(builtIn)
          .Doc("Names of templates the command imports, in this order; they must exist on the "
               "server. Set only by a create (a change replaces it). The server's built-in `" +
               builtIn + "` is not listed. No default.")
          .ReadDoc("The templates the command was created from, without its own name and the "
                   "server's built-in `" +
                   builtIn + "`; null when there are none."));
  fields.push_back(ZoneField());
  return fields;
}

std::vector<tfplugin::ConfigProblem> CommandConfigProblems(const tfplugin::Value& config) {
  // Problems are collected rather than returned at the first, so one run reports the command line,
  // the arguments and the variables together. The call below adds the pair `vars` and
  // `typed_vars`.
  std::vector<tfplugin::ConfigProblem> problems = CheckcommandProblems(config);
  for (tfplugin::ConfigProblem& p : NestedProblems(config, "vars", kTypedVars)) {
    problems.push_back(std::move(p));
  }
  return problems;
}

}  // namespace korvia2
