/*
 * Settles creates and deletes whose request went out but got no answer, by reading the object
 * back. Resolving notes the master's move count and the data before the write, then passes a
 * failure on with both. Depending on the read, the write is recorded as done with a warning,
 * marked unconfirmed, reported as failed, or sent one more time. A create that was answered gets a
 * similar second try when its object is absent after a move to another master.
 */
#include "korvia2/resource/lost_reply.h"

#include <memory>
#include <utility>

#include "korvia2/resource/resource_common.h"
#include "tfplugin/resource_data.h"

namespace korvia2 {

// Reads once, then once more per wait for as long as the outcome is unsettled, so three waits
// would mean four reads at most. The result is that of the last read, settled or not.
common::MaybeError ReadAllowingReplication(
    const apiclient::Server& server, size_t movesBefore,
    const std::function<common::MaybeError()>& read,
    const std::function<bool(const common::MaybeError&)>& settled) {
  common::MaybeError outcome = read();
  for (std::chrono::milliseconds wait : apiclient::kReplicationWaits) {
    // Without a move there is no replication to wait for, so the first outcome stands. The count
    // is compared anew in each round because a read may itself move requests to another master.
    if (settled(outcome) || server.MasterMoves() == movesBefore) break;
    if (!server.Wait(wait)) break;
    outcome = read();
  }
  return outcome;
}

std::string LostReply(const common::Error& err) {
  if (err.keptConnectionClosed()) {
    return "The request went out on a kept connection that closed without a reply (" +
           err.message() + ").";
  }
  return "The request reached the server, but no reply came (" + err.message() + ").";
}

// The wording is also the decision: callers send again when it is not empty and end it with a full
// stop. A move is looked at first, so it gives the reason when the kept connection closed as well.
std::string SendAgain(const apiclient::Server& server, size_t movesBefore,
                      const common::Error& err) {
  if (server.MasterMoves() != movesBefore) return "there again";
  if (err.keptConnectionClosed()) return "again on a new connection";
  return "";
}

std::string WhereRead(const apiclient::Server& server) {
  if (!server.HasFailover()) return "on the server";
  // This text ends up in warnings and errors shown to the user, hence the password is masked in
  // it.
  return "on master " + apiclient::Redact(server.MasterInUse(), server.Password);
}

namespace {

bool Absent(const common::MaybeError& read) { return read && read->absent(); }

// `err` with a paragraph added to its detail.
common::Error Explained(const common::Error& err, const std::string& paragraph) {
  std::string detail = err.detail();
  if (!detail.empty()) detail += "\n\n";
  return err.Retold(err.message(), detail + paragraph);
}

// What the resolvers share for one write. It holds references to locals of the wrapper in
// Resolving, so it must not be kept beyond that call.
struct Call {
  tfplugin::ResourceData& d;
  const tfplugin::Meta& meta;
  apiclient::Server& server;
  const std::string& word;
  const tfplugin::Value& planned;  // the data before the write
};

// Reads the object into the data; where the server agrees with the planned
// values, the data keeps them, as a refresh keeps the stored ones.
common::MaybeError ReadBack(const Call& c, const tfplugin::ResourceFunc& read) {
  common::MaybeError err = read(c.d, c.meta);
  if (!err) c.d.KeepEquivalent(c.planned);
  return err;
}

// Sends the create again, `sentAgain` telling why; it may fail because the
// first one arrived all the same, late, which a read then shows.
common::MaybeError CreateAgain(const Call& c, const tfplugin::ResourceFunc& create,
                               const tfplugin::ResourceFunc& read, const std::string& title,
                               const std::string& sentAgain) {
  common::MaybeError again = create(c.d, c.meta);
  if (!again) {
    c.d.AddWarning(common::Error(title, sentAgain + ", and it succeeded."));
    return std::nullopt;
  }
  // No error from ReadBack means that the object exists. Any other outcome falls through to the
  // second create's error, since that tells more than the failed read.
  if (!ReadBack(c, read)) {
    c.d.AddWarning(common::Error(title, sentAgain + "; then a read found the " + c.word +
                                            ", so it is recorded as created."));
    return std::nullopt;
  }
  return Explained(*again, sentAgain + ", and that failed too.");
}

common::MaybeError LostCreate(const Call& c, const tfplugin::ResourceFunc& create,
                              const tfplugin::ResourceFunc& read, const common::Error& err,
                              size_t moves) {
  // Copied now, as the ID in the data is cleared further down while the messages still need it.
  std::string id = c.d.Id();
  std::string what = c.word + " \"" + id + "\"";
  auto readBack = [&] { return ReadBack(c, read); };
  common::MaybeError found =
      ReadAllowingReplication(c.server, moves, readBack, [](const auto& r) { return !Absent(r); });
  common::Error warning("The reply to the create of " + what + " was lost");
  if (!found) {
    c.d.AddWarning(common::Error(warning.message(),
                                 LostReply(err) + " A read " + WhereRead(c.server) + " found the " +
                                     c.word + ", so it is recorded as created."));
    return std::nullopt;
  }
  // An error other than absence proves neither outcome, so the create is not repeated; it might
  // exist already.
  if (!Absent(found)) {
    c.d.MarkUnconfirmed();
    return Explained(
        err, LostReply(err) + " The " + c.word +
                 " could not be read to find out whether it was created (" + found->message() +
                 "). The outcome is unknown: the state holds the " + c.word +
                 " as tainted. A refresh (the next plan) reads it: if it exists, Terraform "
                 "replaces it; if not, it is dropped from the state and the next "
                 "plan creates it.");
  }
  // The read showed that there is no object, so the data must not carry an ID, which would put one
  // in the state. This comes before both the error return and the second create.
  c.d.SetId("");
  std::string how = SendAgain(c.server, moves, err);
  if (how.empty()) {
    return Explained(err, LostReply(err) + " A read " + WhereRead(c.server) + " found no " + what +
                              ", so it was not created; the next apply creates it.");
  }
  return CreateAgain(c, create, read, warning.message(),
                     LostReply(err) + " A read " + WhereRead(c.server) + " found no " + what +
                         ", so the create was sent " + how);
}

// A create accepted by a master that then stopped answering, whose
// read-back on the master now in use found no such object after the
// replication allowance: that master stopped before it passed the object
// on, so the create is sent to the new one, as one whose reply was lost.
common::MaybeError CreateOnNewMaster(const Call& c, const tfplugin::ResourceFunc& create,
                                     const tfplugin::ResourceFunc& read, const common::Error& err,
                                     size_t moves) {
  // Both conditions are needed: the object is absent and requests have moved since the create
  // began. Any other answered error is returned as it is.
  if (!err.absent() || c.server.MasterMoves() == moves) return err;
  // Built before the ID is cleared on the next line, or the messages would name an empty ID.
  std::string what = c.word + " \"" + c.d.Id() + "\"";
  c.d.SetId("");
  return CreateAgain(
      c, create, read,
      "The master that accepted the create of " + what + " stopped before passing it on",
      "The create was accepted, then requests moved to another master. A read " +
          WhereRead(c.server) + " found no " + what +
          " after waiting for replication, so the create was sent there again");
}

common::MaybeError LostDelete(const Call& c, const tfplugin::ResourceFunc& del,
                              const tfplugin::ResourceFunc& read, const common::Error& err,
                              size_t moves) {
  std::string what = c.word + " \"" + c.d.Id() + "\"";
  auto readBack = [&] { return read(c.d, c.meta); };
  // The reverse of the create's condition: any error settles it, absence included, and finding the
  // object leads to another read, as a new master may still hold what the old one deleted.
  common::MaybeError found = ReadAllowingReplication(c.server, moves, readBack,
                                                     [](const auto& r) { return r.has_value(); });
  common::Error warning("The reply to the delete of " + what + " was lost");
  if (Absent(found)) {
    c.d.AddWarning(common::Error(
        warning.message(), LostReply(err) + " A read " + WhereRead(c.server) + " found no " + what +
                               " any more, so it is recorded as deleted."));
    return std::nullopt;
  }
  // Absence was handled above, so this is a read that failed, and the state keeps the object until
  // a later refresh can tell.
  if (found) {
    c.d.MarkUnconfirmed();
    return Explained(err, LostReply(err) + " The " + c.word +
                              " could not be read to find out whether it was deleted (" +
                              found->message() + "). The outcome is unknown: the state keeps the " +
                              c.word +
                              ". A refresh (the next plan) reads it: if it is gone, it is dropped "
                              "from the state; if not, the next apply deletes it.");
  }
  // From here on the object is known to be there still. Without a move or a closed kept connection
  // the delete is not repeated in this run.
  std::string how = SendAgain(c.server, moves, err);
  if (how.empty()) {
    return Explained(err, LostReply(err) + " A read " + WhereRead(c.server) + " found the " +
                              c.word +
                              " still there, so the state keeps it; the next apply deletes it "
                              "again.");
  }
  std::string sentAgain = LostReply(err) + " A read " + WhereRead(c.server) + " found the " +
                          c.word + " still there, so the delete was sent " + how;
  common::MaybeError again = del(c.d, c.meta);
  if (!again) {
    c.d.AddWarning(common::Error(warning.message(), sentAgain + ", and it succeeded."));
    return std::nullopt;
  }
  // The second delete may fail because the first one took effect late, so one more read decides.
  // Unless it finds the object absent, the second delete's error is reported.
  if (Absent(read(c.d, c.meta))) {
    c.d.AddWarning(common::Error(
        warning.message(),
        sentAgain + "; then a read found no " + what + " any more, so it is recorded as deleted."));
    return std::nullopt;
  }
  return Explained(*again, sentAgain + ", and that failed too.");
}

using Resolver = common::MaybeError (*)(const Call&, const tfplugin::ResourceFunc&,
                                        const tfplugin::ResourceFunc&, const common::Error&,
                                        size_t);

// `write` with its unanswered errors resolved by `lost`, and its answered
// ones, when given, by `answered`.
tfplugin::ResourceFunc Resolving(tfplugin::ResourceFunc write, tfplugin::ResourceFunc read,
                                 std::string word, Resolver lost, Resolver answered = nullptr) {
  // Without a write there is nothing to wrap, and without a read nothing could be resolved, so the
  // callback is returned as it came.
  if (!write || !read) return write;
  return [write, read, word = std::move(word), lost, answered](
             tfplugin::ResourceData& d, const tfplugin::Meta& meta) -> common::MaybeError {
    auto server = ServerOf(meta);
    if (!server) return write(d, meta);
    size_t moves = (*server)->MasterMoves();
    // A copy taken before the write, since the write and the reads after it change the data, and
    // ReadBack needs the planned values to compare with.
    tfplugin::Value planned = d.value();
    common::MaybeError err = write(d, meta);
    if (!err) return err;
    Call c{d, meta, **server, word, planned};
    // Unanswered errors go to the lost-reply resolver and the rest to the other one. Deletes have
    // no second resolver, so their answered errors are returned unchanged.
    if (err->unanswered()) return lost(c, write, read, *err, moves);
    return answered ? answered(c, write, read, *err, moves) : err;
  };
}

}  // namespace

// Relies on r.Read reporting a missing object as an absent error; a read that hid it would make a
// lost create look successful. The word is copied for Create and moved for Delete, so swapping the
// two lines would need the move swapped too.
tfplugin::Resource WithLostReplies(tfplugin::Resource r, std::string word) {
  r.Create = Resolving(r.Create, r.Read, word, LostCreate, CreateOnNewMaster);
  r.Delete = Resolving(r.Delete, r.Read, std::move(word), LostDelete);
  return r;
}

}  // namespace korvia2
