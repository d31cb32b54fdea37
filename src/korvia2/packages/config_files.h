// What a configuration package may hold: its name, the paths of its files,
// and the templates and objects that its files declare.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace korvia2 {

// Refuses a package name the server would refuse (it takes letters, digits,
// "_" and "-") and the names of the server's own packages: those starting
// with "_", such as _api (the objects made through the objects API) and _etc
// (its configuration files).
common::MaybeError CheckPackageName(std::string_view name);

// Refuses a file path the server would not load from a package, or that
// leaves it: an absolute path, a ".." or empty part, a control character, or
// a path outside conf.d/ and zones.d/<zone>/.
common::MaybeError CheckFilePath(std::string_view path);

// A template or object that a file declares: `template Host "generic-host"`.
struct Declaration {
  bool isTemplate = false;
  std::string type;  // the server's type name, "Host"
  std::string name;
};

// The templates and objects declared in `text`, in order; comments and
// strings are skipped, and so are names written with escapes.
std::vector<Declaration> Declarations(std::string_view text);

}  // namespace korvia2
