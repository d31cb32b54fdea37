// Values of any shape in the server's objects: custom variables and command
// arguments split between a string map and a nested attribute beside it, and
// the check command's whole command line.
#pragma once

#include <string>
#include <vector>

#include "apiclient/json.h"
#include "apiclient/records.h"
#include "korvia2/kinds/kind.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"
#include "tfplugin/value.h"

namespace korvia2 {

// The nested attributes beside `vars`, `arguments` and `command`.
inline constexpr const char* kTypedVars = "typed_vars";
inline constexpr const char* kTypedArguments = "typed_arguments";
inline constexpr const char* kCommandLine = "command_line";

// A value with the types HCL gives the same literal: an object for a JSON
// object, a tuple for an array; numbers exact where a double holds them.
tfplugin::Value ValueOfJSON(const apiclient::json::Value& json);
// The JSON of a known value (unknown parts become null).
apiclient::json::Value JSONOfValue(const tfplugin::Value& value);

// Whether two nested values mean the same to the server: the same JSON with
// every number of `a` one the server holds exactly, or both null or an empty
// object. A read keeps the value held then, with its types.
bool SameMeaning(const tfplugin::Value& a, const tfplugin::Value& b);

// The server's object made of the string map `strings` and the nested
// attribute `typed` beside it: without `typed` it is the string map exactly
// as it was always sent.
apiclient::json::Value MergedObject(const tfplugin::ResourceData& d, const std::string& strings,
                                    const std::string& typed);

// Reads the server's object into the two attributes: string values into the
// string map, every other value into the nested attribute (null when there are
// none). Null sets both null; with `emptyIsNull` so does an empty object (as an
// import reads it). A nested value the data holds already that means the same
// is kept as it is, with its types, and so is a string map the data holds as
// null while the server's has no strings.
void SplitObject(tfplugin::ResourceData& d, const std::string& strings, const std::string& typed,
                 const apiclient::json::Value& server, bool emptyIsNull = false);

// What a configuration gets wrong in a pair: a name in both, a nested
// attribute that is no object, or a string value in it (which belongs in the
// string map).
std::vector<tfplugin::ConfigProblem> NestedProblems(const tfplugin::Value& config,
                                                    const std::string& strings,
                                                    const std::string& typed);

// The resource's ConfigCheck for a pair (NestedProblems).
tfplugin::ConfigCheckFunc NestedCheck(std::string strings, std::string typed);

// The command line to send: `command_line` when set, else `command` alone.
std::vector<std::string> CommandToSend(const tfplugin::ResourceData& d);
// The same as the JSON array an update sends.
apiclient::json::Value CommandJSON(const tfplugin::ResourceData& d);
// Reads the server's command list: its first element into `command`, the
// whole list into `command_line` when it holds more than one element or the
// data holds one already.
void SetCommand(tfplugin::ResourceData& d, const apiclient::StringList& server);
// `command_line` must begin with `command`.
std::vector<tfplugin::ConfigProblem> CommandProblems(const tfplugin::Value& config);
// The check command's ConfigCheck: its arguments and vars pairs and its command line.
std::vector<tfplugin::ConfigProblem> CheckcommandProblems(const tfplugin::Value& config);

// The declaration of a string map `strings` that holds, in its server key,
// one object with the nested attribute `typed` beside it: sent merged, read
// split; with `emptyImportsNull` a full read gives null for an empty object.
Field WithNested(Field strings, const std::string& typed, bool emptyImportsNull = false);
// The check command's `command` with `command_line` beside it: sent as the
// whole line, read as its first element and the line.
Field WithCommandLine(Field command);
// The declaration of an attribute that the field beside it, under the same
// server key, sends and reads.
Field Beside(Field attribute);

}  // namespace korvia2
