// What the six resource types share: attribute declarations, the API
// connection from the meta value, and texts for a missing record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/client.h"
#include "common/format.h"
#include "common/result.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"

namespace korvia2 {

// An attribute whose change replaces the object (every attribute here).
tfplugin::Attribute Required(const std::string& name, tfplugin::AttrKind kind,
                             const std::string& description = "");
tfplugin::Attribute Optional(const std::string& name, tfplugin::AttrKind kind,
                             const std::string& description = "");

// An attribute declared by Required or Optional whose change is made in
// place when the provider's update_in_place setting is on.
tfplugin::Attribute InPlace(tfplugin::Attribute attribute);

class RunMemory;

// What the configure step returns: the API connection, the settings that
// callbacks and planning need, and what the process remembers between calls.
struct Connection {
  std::shared_ptr<apiclient::Server> server;
  bool updateInPlace = false;
  bool checkReferences = false;
  bool forgetDeletedObjects = false;
  std::shared_ptr<RunMemory> memory = nullptr;
};

// `a` refusing, at validation and planning, a name that addresses no object
// (empty, "." or ".."); with `emptyMeansNone` an empty value stays allowed.
tfplugin::Attribute NamingObject(tfplugin::Attribute a, bool emptyMeansNone = false);

// The API connection the configure step returned.
common::Result<std::shared_ptr<apiclient::Server>> ServerOf(const tfplugin::Meta& meta);
// Whether the update_in_place setting is on.
bool UpdateInPlace(const tfplugin::Meta& meta);
// Whether the check_references setting is on.
bool CheckReferences(const tfplugin::Meta& meta);
// Whether the forget_deleted_objects setting is on.
bool ForgetDeletedObjects(const tfplugin::Meta& meta);
// What the process remembers between calls; null for a meta value without it.
RunMemory* MemoryOf(const tfplugin::Meta& meta);

// A callback that works on the API connection.
using ServerCallback = common::MaybeError (*)(tfplugin::ResourceData&, apiclient::Server&);
// The same, as any function: a reader bound to its kind, say.
using ReadCallback = std::function<common::MaybeError(tfplugin::ResourceData&, apiclient::Server&)>;

// The framework's callback for `fn`: takes the API connection out of the meta
// value, once, in this one place.
tfplugin::ResourceFunc WithServer(ServerCallback fn);

// Stands in for the absent error in the messages of a create or read that
// found no record with the expected name: a short reason for the summary
// and what to do about it for the detail. `code` and `status` are those of
// the get's reply: only a 200 or a 404 means that no such object exists;
// any other code means the server refused to answer, and the reason is its
// status.
struct MissingRecord {
  std::string reason;
  std::string advice;
  bool absent = false;  // the server answered that there is no such object
};
MissingRecord MissingAfterCreate(std::string_view kind, std::string_view name, int64_t code,
                                 std::string_view status);
MissingRecord MissingOnRead(std::string_view kind, std::string_view name, int64_t code,
                            std::string_view status);

// The status of a reply as the user reads it, led by its code:
// "401 Unauthorized. Please check your user credentials.".
std::string ReplyStatus(int64_t code, std::string_view status);

// The error of a create or read that found no record: `format`'s "%s"
// take the names, then the reason.
template <class... Names>
common::Error NoRecordError(std::string_view format, const MissingRecord& why,
                            const Names&... names) {
  common::Error error(common::Format(format, names..., why.reason), why.advice);
  return why.absent ? error.Absent() : error;
}

// Calls `onMatch` for every record, in order, whose Name is exactly `name`;
// the walk never stops early. Returns whether any matched.
template <class Records, class Fn>
bool ForEachNamed(const Records& records, const std::string& name, Fn&& onMatch) {
  bool found = false;
  for (const auto& record : records) {
    if (record.Name != name) continue;
    onMatch(record);
    found = true;
  }
  return found;
}

// The error of a create operation, unchanged. When the object was created
// all the same (its read-back failed), the ID is set first, so that
// Terraform keeps track of the object (as tainted) instead of losing it; so
// it is when the reply never came, until a read tells whether it exists.
// Such an object is in doubt: a refresh that finds no such object drops it.
// A refusal because the object already exists gets advice on adopting it
// with `terraform import` as `type` with the ID `id`. A refusal as
// "re-defined" while one get of `collection` finds no such object is the
// server keeping an earlier refused create of the name: the detail says so.
common::Error CreateFailed(tfplugin::ResourceData& d, apiclient::Server& server,
                           std::string_view type, std::string_view collection,
                           const std::string& id, const common::Error& error);

// What to do about an object of the name `id` that exists on the server but
// not in the state: import it as `type`, or delete it, or choose another name.
std::string ImportAdvice(std::string_view type, const std::string& id);

// The error of a create whose read-back held no record with the name: the
// object was created under that name, so it keeps the ID, as above.
// The object is in doubt: a refresh that finds no such object drops it.
template <class Records, class... Names>
common::Error CreatedButNotFound(tfplugin::ResourceData& d, const std::string& id,
                                 const Records& readBack, std::string_view format,
                                 std::string_view kind, const Names&... names) {
  d.SetId(id);
  d.MarkUnconfirmed();
  return NoRecordError(format, MissingAfterCreate(kind, id, readBack.Code, readBack.Status),
                       names...);
}

// Sends an update with `send` when `attrs` holds anything. When it fails,
// `read` reads the object back so that the data records what the server
// holds (a refused update may be partial), or the prior object when that
// fails too; the error is "Failed to Update <title> : ...". The changed
// attributes in `unconfirmable` are values the server never shows (a
// password): only a reply records them as made; otherwise they keep their
// prior values, so that the next apply sends them again.
common::MaybeError SendUpdate(tfplugin::ResourceData& d, apiclient::Server& server,
                              const apiclient::json::Value::Object& attrs,
                              const std::function<common::MaybeError()>& send,
                              const ReadCallback& read, const std::string& title,
                              const std::vector<std::string>& unconfirmable = {});

// An error whose message is `message`, keeping the detail of `cause`.
common::Error WithDetail(std::string message, const common::Error& cause);

// `err` with a paragraph added to its detail.
common::Error WithParagraph(const common::Error& err, const std::string& paragraph);

}  // namespace korvia2
