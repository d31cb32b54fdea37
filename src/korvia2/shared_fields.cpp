/*
 * Builds the field definitions that several kinds have in common, so that they behave alike
 * wherever they are used. Some attributes come as a pair, a plain one and a typed or list one
 * beside it, and both halves name each other and must be kept in step. The command fields are put
 * together from the smaller builders here.
 */
#include "korvia2/shared_fields.h"

#include <set>
#include <utility>

#include "korvia2/generic_resource.h"
#include "korvia2/nested_values.h"
#include "korvia2/server_numbers.h"

namespace korvia2 {

using tfplugin::AttrKind;

// Both fields get the same update behaviour through `changed`: Modifiable for Updates::Always,
// InPlace otherwise.
std::vector<Field> VarsFields(Updates updates) {
  auto changed = [updates](Field f) {
    return updates == Updates::Always ? f.Modifiable() : f.InPlace();
  };
  return {
      WithNested(changed(Attr(AttrKind::MapOfString, Role::Optional, "vars").Added()), kTypedVars,
                 /*emptyImportsNull=*/true),
      Beside(changed(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").Added())),
  };
}

Field TemplatesField(std::string builtIn) {
  return TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates").Added(),
                             false, std::move(builtIn));
}

Field ZoneField() {
  return Attr(AttrKind::String, Role::Optional, "zone").Added().FilledWithNodeZone();
}

namespace {

// Whether the server's groups hold every group wanted.
bool GroupsHeld(const tfplugin::Value& wanted, const tfplugin::Value& held) {
  // Order, duplicates and extra groups on the server do not matter: wanted a is held by a and b,
  // but wanted a and c is not. An empty wanted list is always held.
  std::set<std::string> have;
  for (const tfplugin::Value& g : held.elements()) {
    if (g.kind() == tfplugin::Value::Kind::String) have.insert(g.str());
  }
  for (const tfplugin::Value& g : wanted.elements()) {
    // A wanted element that is not a string cannot be matched, so the groups count as not held.
    if (g.kind() != tfplugin::Value::Kind::String || have.count(g.str()) == 0) return false;
  }
  return true;
}

}  // namespace

// Lets GroupsHeld decide whether the server's groups satisfy the configured ones, instead of
// demanding equality.
Field GroupsField(Field f) { return f.SatisfiedBy(GroupsHeld); }

Field DisplayNameField() {
  return Attr(AttrKind::String, Role::Optional, "display_name")
      .Added()
      .Modifiable()
      .FilledWithName();
}

// `builtIn` is only passed on to the templates field. The timeout is a Number, which admits
// fractions, so WholeSeconds has to refuse them.
std::vector<Field> CommandFields(const std::string& builtIn) {
  std::vector<Field> fields = {
      WithCommandLine(Attr(AttrKind::String, Role::Required, "command").Modifiable()),
      // Not computed: left out, the command alone is the line.
      Beside(Attr(AttrKind::ListOfString, Role::Optional, kCommandLine, "command").Modifiable()),
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "arguments").Added().Modifiable(),
                 kTypedArguments, /*emptyImportsNull=*/true),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedArguments, "arguments")
                 .Added()
                 .Modifiable()),
      Attr(AttrKind::MapOfString, Role::Optional, "env").Added().Modifiable(),
      Attr(AttrKind::Number, Role::Optional, "timeout")
          .Added()
          .Modifiable()
          .Filled(tfplugin::Value::Int(60))
          .Validate(WholeSeconds),
  };
  for (Field& f : VarsFields()) fields.push_back(std::move(f));
  fields.push_back(TemplatesField(builtIn));
  fields.push_back(ZoneField());
  return fields;
}

// Joins the problems of the command with those of the vars pair, so one validation reports both.
std::vector<tfplugin::ConfigProblem> CommandConfigProblems(const tfplugin::Value& config) {
  std::vector<tfplugin::ConfigProblem> problems = CheckcommandProblems(config);
  for (tfplugin::ConfigProblem& p : NestedProblems(config, "vars", kTypedVars)) {
    problems.push_back(std::move(p));
  }
  return problems;
}

}  // namespace korvia2
