// The six object records and their attribute blocks. Members are in wire order;
// the JSON keys are in the member tables in records.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apiclient/json.h"
#include "common/result.h"

namespace apiclient {

struct HostAttrs {
  std::string ActionURL;
  std::string Address;
  std::string Address6;
  std::string CheckCommand;
  std::string DisplayName;
  StringList Groups;
  std::string Notes;
  std::string NotesURL;
  StringList Templates;
  json::Value Vars;  // null = absent
};

struct HostStruct {
  std::string Name;
  std::string Type;
  HostAttrs Attrs;
  EmptyRecord Meta;
  EmptyRecord Joins;  // key "stuct"
};

struct HostgroupAttrs {
  std::string ActionURL;
  std::string DisplayName;
  StringList Groups;
  std::string Notes;
  std::string NotesURL;
  StringList Templates;
};

struct HostgroupStruct {
  std::string Name;
  std::string Type;
  HostgroupAttrs Attrs;
  EmptyRecord Meta;
  EmptyRecord Joins;  // key "stuct"
};

struct ServiceAttrs {
  std::string CheckCommand;
  StringList Templates;
  json::Value Vars;  // null = absent
};

struct ServiceStruct {
  ServiceAttrs Attrs;
  EmptyRecord Joins;
  std::string Name;
  std::string Type;
};

struct CheckcommandAttrs {
  json::Value Arguments;  // null = absent
  StringList Command;
  StringList Templates;
};

struct CheckcommandStruct {
  std::string Name;
  std::string Type;
  CheckcommandAttrs Attrs;
  EmptyRecord Joins;
  EmptyRecord Meta;
};

struct NotificationAttrs {
  std::string Command;
  StringList Users;
  std::string Servicename;
  int64_t Interval = 0;
  json::Value Vars;  // null = absent
  StringList Templates;
};

struct NotificationStruct {
  NotificationAttrs Attrs;
  EmptyRecord Joins;
  std::string Name;
  std::string Type;
};

struct UserAttrs {
  std::string Email;
};

struct UserStruct {
  std::string Name;
  std::string Type;
  UserAttrs Attrs;
  EmptyRecord Meta;
  EmptyRecord Joins;  // key "stuct"
};

// A runtime downtime, as a read of /objects/downtimes answers. Times are Unix
// seconds; `fixed` is a boolean (older servers may write a number).
struct DowntimeAttrs {
  std::string Author;
  std::string Comment;
  double Duration = 0;
  double EndTime = 0;
  json::Value Fixed;  // null = absent
  std::string HostName;
  std::string Parent;
  std::string ServiceName;
  double StartTime = 0;
};

// Whether the downtime is fixed; one without the attribute is.
inline bool DowntimeIsFixed(const DowntimeAttrs& a) {
  return a.Fixed.isBool() ? a.Fixed.asBool() : !a.Fixed.isNumber() || a.Fixed.asNumber() != 0;
}

struct DowntimeStruct {
  std::string Name;
  std::string Type;
  DowntimeAttrs Attrs;
  EmptyRecord Joins;
  EmptyRecord Meta;
};

// The records a get (or a create's read-back) returned, with the code and status of
// the reply that held them: no records and an error code mean the server refused to
// answer, not that no such object exists.
template <class Record>
struct RecordList : std::vector<Record> {
  using std::vector<Record>::vector;
  RecordList() = default;
  explicit RecordList(std::vector<Record> records) : std::vector<Record>(std::move(records)) {}

  int64_t Code = 0;    // the envelope's Code
  std::string Status;  // the envelope's Status, e.g. "404 Not Found" or the server's text
};

// The JSON text of a record (one of the *Struct types). Cannot fail.
template <class Record>
std::string WriteRecord(const Record& record);

// The records held by a reply's results: absent or null results give none, an array
// gives one record per element. Results of any other shape, or a value that does not
// fit its member, fail with a type-mismatch error and no records.
template <class Record>
common::Result<std::vector<Record>> ReadRecords(const json::Value& results);

// Reads the records straight from a reply while it is parsed (handed the
// elements of its results arrays, see NewAPIRequest), by the same rules as
// ReadRecords, so that only one element's tree is held at a time. A later
// array of results replaces an earlier one, as in the generic value.
template <class Record>
class RecordReader : public json::ItemSink {
 public:
  void Begin() override;
  void Item(json::Node&& item) override;
  // The records, given the envelope's Results (with the array left empty).
  common::Result<std::vector<Record>> Finish(const json::Value& results);

 private:
  std::vector<Record> records_;
  std::optional<common::Error> error_;  // the first element that did not fit
};

}  // namespace apiclient
