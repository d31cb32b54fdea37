// What a kind's declaration gives: its schema and its resource type with the
// create, refresh, update, delete and import callbacks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apiclient/records.h"
#include "korvia2/kinds/kind.h"
#include "tfplugin/schema.h"

namespace korvia2 {

// Rules shared by several kinds' fields.
// The templates as the server reports them, without the object's own short
// name (the record's "name", else the ID) that it lists first, and without
// the kind's `builtIn` template unless the data holds it; none is null, or an
// empty list when `noneIsEmpty`. A list equal to the one the data holds is
// kept (the server reads back a list a create sent in "attrs" as sent). A
// create sends them at the body's top level, where the server imports them.
Field TemplatesBesideName(Field f, bool noneIsEmpty, std::string builtIn = "");

// The strings of a server's list, a null element read as ""; nullopt when it
// is no list of strings.
std::optional<std::vector<std::string>> StringsOf(const apiclient::json::Value& v);

// The strings of the list under `key` in a record's attributes (StringsOf):
// nullopt when absent or null, an error reason when it is no list of strings.
common::Result<std::optional<std::vector<std::string>>> ServerStrings(
    const apiclient::json::Value& attrs, const std::string& key);

// A kind's wireRecords: the get's results as the wire record type `Record`
// reads them.
template <class Record>
common::MaybeError ReadsAsRecords(const apiclient::json::Value& results) {
  auto records = apiclient::ReadRecords<Record>(results);
  if (!records) return records.error();
  return std::nullopt;
}

tfplugin::Schema KindSchema(const Kind& kind);

// The resource type; `kind` must outlive it (declarations are static).
tfplugin::Resource KindResource(const Kind& kind);

// The import callback: the full read of the ID the user gave.
tfplugin::ResourceFunc KindImport(const Kind& kind);

}  // namespace korvia2
