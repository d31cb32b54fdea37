// Fields that several kinds declare alike: custom variables, templates, the
// zone, a display name, and a command's line, arguments and environment.
#pragma once

#include <string>
#include <vector>

#include "korvia2/kinds/kind.h"
#include "tfplugin/schema.h"

namespace korvia2 {

// Texts of the docs that several kinds' fields share.
extern const char kTypedVarsDoc[];
// The end of a groups attribute's text: what the server does with them.
extern const char kGroupsDoc[];
extern const char kTimeoutDoc[];
// A command's attributes in a data source.
extern const char kCommandReadDoc[];
extern const char kCommandLineReadDoc[];
extern const char kArgumentsReadDoc[];
extern const char kTypedArgumentsReadDoc[];
extern const char kEnvReadDoc[];

// How a change of the fields is made: in place whatever update_in_place
// says, or in place only when it is on (the first six kinds' rule).
enum class Updates { Always, WhenSettingOn };

// `vars` with `typed_vars` beside it, optional and sent only when set; empty ones import
// as null. With `noun` their texts name the object ("the host's").
std::vector<Field> VarsFields(Updates updates = Updates::Always, const std::string& noun = "");

// `templates`, set only by a create, read without the object's own name and
// the kind's `builtIn` template (none when empty).
Field TemplatesField(std::string builtIn = "");

// `zone`, set only by a create.
Field ZoneField();

// `f` as a list of groups: the server sorts the groups a create gives and
// adds those whose rules take the object in and the parents of nested
// groups, and no update changes them. Groups that the server's list holds
// every one of, in any order, plan no change; one it lacks still does.
Field GroupsField(Field f);

// `display_name`, modifiable; the server shows the object's name when none
// was given.
Field DisplayNameField();

// A notification or event command's fields after its name: `command` with
// `command_line`, `arguments` with `typed_arguments`, `env`, `timeout`, the
// custom variables, the templates (without `builtIn`) and the zone.
std::vector<Field> CommandFields(const std::string& builtIn);

// What a command's configuration gets wrong: its command line and its
// arguments and variables pairs.
std::vector<tfplugin::ConfigProblem> CommandConfigProblems(const tfplugin::Value& config);

}  // namespace korvia2
