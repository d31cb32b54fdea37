// What a read of an object is for: its errors say it, and each mode reads
// the record by its own rules (a refresh leaves alone what the state holds
// for itself; an import and a data source fill every attribute).
#pragma once

#include <string_view>

namespace korvia2 {

enum class ReadMode {
  Refresh,
  Import,
  DataSource,
};

// The verb of a read's errors: "refresh", "import" or "read".
constexpr std::string_view VerbOf(ReadMode mode) {
  switch (mode) {
    case ReadMode::Refresh:
      return "refresh";
    case ReadMode::Import:
      return "import";
    case ReadMode::DataSource:
      return "read";
  }
  return "read";
}

// A read, as its errors name it: the mode and the resource or data source type.
struct ReadFor {
  ReadMode mode;
  std::string_view typeName;
};

}  // namespace korvia2
