// Objects that are gone from the server already: a delete answered 404
// whose object a read confirms is gone has done what was asked, and with the
// forget_deleted_objects setting a refresh that finds no object drops it.
#pragma once

#include "korvia2/kinds/kind.h"
#include "tfplugin/schema.h"

namespace korvia2 {

// `r` (a declared kind's resource type; `kind` must outlive it) with:
// - its Delete recording deleted an object that the server answered 404 and
//   that a read (Read, as `r` has it) finds gone, with a warning unless a
//   cascading delete that this process sent took it; the cascading deletes of
//   the kind are remembered for that;
// - its Read, with forget_deleted_objects on, removing an object it finds
//   gone from the state, with a warning naming it.
tfplugin::Resource WithGoneObjects(tfplugin::Resource r, const Kind& kind);

}  // namespace korvia2
