// What a kind's declaration gives: its schema and its resource type with the
// create, refresh, update, delete and import callbacks.
#pragma once

#include "korvia2/kind.h"
#include "tfplugin/schema.h"

namespace korvia2 {

// Rules shared by several kinds' fields.
// A string attribute that the server holds as a list: sent as its one
// element, read as the first ("" when there is none).
Field FirstOfList(Field f);
// The templates as the server reports them, without the object's own short
// name (the record's "name", else the ID) that it lists first; none is null,
// or an empty list when `noneIsEmpty`.
Field TemplatesBesideName(Field f, bool noneIsEmpty);

tfplugin::Schema KindSchema(const Kind& kind);

// The resource type; `kind` must outlive it (declarations are static).
tfplugin::Resource KindResource(const Kind& kind);

// The import callback: the full read of the ID the user gave.
tfplugin::ResourceFunc KindImport(const Kind& kind);

}  // namespace korvia2
