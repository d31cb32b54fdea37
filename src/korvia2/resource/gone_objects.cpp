/*
 * Wraps a kind's delete and read so that an object already missing from the server need not end in
 * an error. A delete that finds nothing is checked by a read, then recorded as done, with a
 * warning unless a cascading delete of this run accounts for it. The run's memory connects deletes
 * to each other: a cascading one is noted before it is sent and settled afterwards, and another
 * delete looks up its owners there.
 */
#include "korvia2/resource/gone_objects.h"

#include <chrono>
#include <string>
#include <utility>

#include "korvia2/checks/referrers.h"
#include "korvia2/resource/lost_reply.h"
#include "korvia2/resource/reader.h"
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/run_memory.h"
#include "tfplugin/resource_data.h"

namespace korvia2 {

namespace {

// How long a delete answered 404 waits for a cascading delete in flight that
// may have taken its object: longer than any one delete takes.
constexpr std::chrono::minutes kCascadeWait(3);

bool Absent(const common::MaybeError& err) { return err && err->absent(); }

std::string LabelOf(const Kind& kind, const tfplugin::ResourceData& d) {
  return kind.label ? kind.label(d) : KindId(kind, d);
}

std::string Quoted(const Kind& kind, const std::string& id) {
  return "the " + kind.word + " \"" + id + "\"";
}

// The hosts and services whose cascading delete would take the object along.
std::vector<ObjectRef> Owners(const Kind& kind, const tfplugin::ResourceData& d) {
  // Answers each server key that CascadeOwners asks for with the value of the string field stored
  // under it, or "" when the kind has no such field.
  return CascadeOwners(kind.collection, [&](std::string_view key) {
    for (const Field& f : kind.fields) {
      if (f.serverKey == key && f.kind == tfplugin::AttrKind::String) return d.GetString(f.attr);
    }
    return std::string();
  });
}

tfplugin::ResourceFunc GoneDeletes(tfplugin::ResourceFunc del, tfplugin::ResourceFunc read,
                                   const Kind& kind) {
  if (!del || !read) return del;
  return [del, read, &kind](tfplugin::ResourceData& d,
                            const tfplugin::Meta& meta) -> common::MaybeError {
    auto server = ServerOf(meta);
    // Without a server there is nothing to confirm with, so the delete runs unwrapped and its own
    // result stands.
    if (!server) return del(d, meta);
    RunMemory* memory = MemoryOf(meta);
    std::string id = KindId(kind, d);
    ObjectRef self{kind.collection, id};
    bool remembered = kind.cascade && memory != nullptr;
    // Taken before the delete, so that a move to another master during it counts, and the
    // confirming read then allows for replication.
    size_t moves = (*server)->MasterMoves();
    // Noted before sending: the server may remove dependent objects while this call is still
    // running, and a parallel delete of one of them has to find the entry to wait on.
    if (remembered) memory->CascadeSent(self);
    common::MaybeError err = del(d, meta);
    if (remembered) memory->CascadeSettled(self, !err);
    // Success leaves here too, as an empty error is not absent.
    if (!Absent(err)) return err;

    // The read works on a copy: the data keeps the object as it was.
    common::MaybeError found = ReadAllowingReplication(
        **server, moves,
        [&] {
          tfplugin::ResourceData probe(d.schema(), d.value());
          return read(probe, meta);
        },
        [](const common::MaybeError& r) { return !Absent(r); });
    // No error means that the read found the object, which contradicts the 404, so the delete's
    // error is kept.
    if (!found) {
      return WithParagraph(*err, "The server answered the delete with 404, but a read " +
                                     WhereRead(**server) + " finds " + Quoted(kind, id) +
                                     " there, so the state keeps it; run again.");
    }
    if (!Absent(found)) {
      return WithParagraph(*err,
                           "The server answered the delete with 404, but the read that would "
                           "confirm that " +
                               Quoted(kind, id) + " is gone failed (" + found->message() +
                               "), so the state keeps it; the next refresh tells.");
    }
    // Asked once the read has confirmed the absence, so a delete that failed for another reason
    // never spends time waiting here. An owner's cascade explains the loss and needs no warning.
    if (memory != nullptr && memory->CascadeDeletedAny(Owners(kind, d), kCascadeWait)) {
      return std::nullopt;
    }
    d.AddWarning(common::Error(
        kind.title + " " + LabelOf(kind, d) + " was gone already",
        "The server answered its delete with 404, and a read " + WhereRead(**server) +
            " found no " + kind.word + " named exactly \"" + id +
            "\": it was deleted outside this run (by hand, by another tool, or along with an "
            "object it belonged to), so it is recorded as deleted."));
    return std::nullopt;
  };
}

tfplugin::ResourceFunc ForgettingRead(tfplugin::ResourceFunc read, const Kind& kind) {
  if (!read) return read;
  return
      [read, &kind](tfplugin::ResourceData& d, const tfplugin::Meta& meta) -> common::MaybeError {
        common::MaybeError err = read(d, meta);
        // A successful read, an error other than absence and a setting that is off all pass
        // through unchanged.
        if (!Absent(err) || !ForgetDeletedObjects(meta)) return err;
        d.MarkGone();
        d.AddWarning(common::Error(
            kind.title + " " + LabelOf(kind, d) + " was deleted outside Terraform",
            "A refresh found no " + kind.word + " named exactly \"" + KindId(kind, d) +
                "\" on the server, and forget_deleted_objects is on, so it is removed from the "
                "state; the next plan creates it again while the configuration holds it."));
        return std::nullopt;
      };
}

}  // namespace

tfplugin::Resource WithGoneObjects(tfplugin::Resource r, const Kind& kind) {
  // The delete must get the read before it is wrapped. With forget_deleted_objects on, the wrapped
  // read turns absence into success, which GoneDeletes would take as the object still being there.
  r.Delete = GoneDeletes(r.Delete, r.Read, kind);
  r.Read = ForgettingRead(r.Read, kind);
  return r;
}

}  // namespace korvia2
