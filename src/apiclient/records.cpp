/*
 * Ties the API's JSON records to C++ structs, for writing and for reading. Each Fields
 * specialization pairs JSON keys with member pointers, and the function templates further down
 * leave the work on a record type to the json functions. Records are read either from a finished
 * value, by ReadRecords, or one by one through RecordReader, whose Begin comes first, then Item
 * for each entry, then Finish. The macro at the end instantiates these templates for the top-level
 * records.
 */
#include "apiclient/records.h"

#include <tuple>

namespace apiclient {

using json::Field;

// Like the other specializations, this one must stand before the instantiations at the end: C++
// wants a specialization declared before the first use that would instantiate the general
// template. A new attribute needs its pair here as well as its member in the struct.
template <>
struct json::Fields<HostAttrs> {
  static constexpr std::string_view kName = "HostAttrs";
  // A tuple lets pairs for members of different types stand in one table, which an array could
  // not.
  static constexpr std::tuple kMembers{
      Field{"action_url", &HostAttrs::ActionURL},
      Field{"address", &HostAttrs::Address},
      Field{"address6", &HostAttrs::Address6},
      Field{"check_command", &HostAttrs::CheckCommand},
      Field{"display_name", &HostAttrs::DisplayName},
      Field{"groups", &HostAttrs::Groups},
      Field{"notes", &HostAttrs::Notes},
      Field{"notes_url", &HostAttrs::NotesURL},
      Field{"templates", &HostAttrs::Templates},
      Field{"vars", &HostAttrs::Vars},
  };
};

template <>
struct json::Fields<HostStruct> {
  static constexpr std::string_view kName = "HostStruct";
  static constexpr std::tuple kMembers{
      Field{"name", &HostStruct::Name},   Field{"type", &HostStruct::Type},
      Field{"attrs", &HostStruct::Attrs}, Field{"meta", &HostStruct::Meta},
      Field{"stuct", &HostStruct::Joins},
  };
};

// Several keys are the same as for hosts, but the table cannot be shared, since a member pointer
// belongs to one struct.
template <>
struct json::Fields<HostgroupAttrs> {
  static constexpr std::string_view kName = "HostgroupAttrs";
  static constexpr std::tuple kMembers{
      Field{"action_url", &HostgroupAttrs::ActionURL},
      Field{"display_name", &HostgroupAttrs::DisplayName},
      Field{"groups", &HostgroupAttrs::Groups},
      Field{"notes", &HostgroupAttrs::Notes},
      Field{"notes_url", &HostgroupAttrs::NotesURL},
      Field{"templates", &HostgroupAttrs::Templates},
  };
};

template <>
struct json::Fields<HostgroupStruct> {
  static constexpr std::string_view kName = "HostgroupStruct";
  static constexpr std::tuple kMembers{
      Field{"name", &HostgroupStruct::Name},   Field{"type", &HostgroupStruct::Type},
      Field{"attrs", &HostgroupStruct::Attrs}, Field{"meta", &HostgroupStruct::Meta},
      Field{"stuct", &HostgroupStruct::Joins},
  };
};

// Three attributes are tied to members; others, such as the "display_name" that hosts have, get no
// pair for services.
template <>
struct json::Fields<ServiceAttrs> {
  static constexpr std::string_view kName = "ServiceAttrs";
  static constexpr std::tuple kMembers{
      Field{"check_command", &ServiceAttrs::CheckCommand},
      Field{"templates", &ServiceAttrs::Templates},
      Field{"vars", &ServiceAttrs::Vars},
  };
};

template <>
struct json::Fields<ServiceStruct> {
  static constexpr std::string_view kName = "ServiceStruct";
  static constexpr std::tuple kMembers{
      Field{"attrs", &ServiceStruct::Attrs},
      Field{"joins", &ServiceStruct::Joins},
      Field{"name", &ServiceStruct::Name},
      Field{"type", &ServiceStruct::Type},
  };
};

template <>
struct json::Fields<CheckcommandAttrs> {
  static constexpr std::string_view kName = "CheckcommandAttrs";
  static constexpr std::tuple kMembers{
      Field{"arguments", &CheckcommandAttrs::Arguments},
      Field{"command", &CheckcommandAttrs::Command},
      Field{"templates", &CheckcommandAttrs::Templates},
  };
};

template <>
struct json::Fields<CheckcommandStruct> {
  static constexpr std::string_view kName = "CheckcommandStruct";
  static constexpr std::tuple kMembers{
      Field{"name", &CheckcommandStruct::Name},   Field{"type", &CheckcommandStruct::Type},
      Field{"attrs", &CheckcommandStruct::Attrs}, Field{"joins", &CheckcommandStruct::Joins},
      Field{"meta", &CheckcommandStruct::Meta},
  };
};

// Key and member need not be spelled alike: "service_name" goes to Servicename here, but to
// ServiceName in DowntimeAttrs.
template <>
struct json::Fields<NotificationAttrs> {
  static constexpr std::string_view kName = "NotificationAttrs";
  static constexpr std::tuple kMembers{
      Field{"command", &NotificationAttrs::Command},
      Field{"users", &NotificationAttrs::Users},
      Field{"service_name", &NotificationAttrs::Servicename},
      Field{"interval", &NotificationAttrs::Interval},
      Field{"vars", &NotificationAttrs::Vars},
      Field{"templates", &NotificationAttrs::Templates},
  };
};

template <>
struct json::Fields<NotificationStruct> {
  static constexpr std::string_view kName = "NotificationStruct";
  static constexpr std::tuple kMembers{
      Field{"attrs", &NotificationStruct::Attrs},
      Field{"joins", &NotificationStruct::Joins},
      Field{"name", &NotificationStruct::Name},
      Field{"type", &NotificationStruct::Type},
  };
};

// With a single pair, the type deduced is a tuple of one element, so the table has the same form
// as the longer ones.
template <>
struct json::Fields<UserAttrs> {
  static constexpr std::string_view kName = "UserAttrs";
  static constexpr std::tuple kMembers{
      Field{"email", &UserAttrs::Email},
  };
};

template <>
struct json::Fields<UserStruct> {
  static constexpr std::string_view kName = "UserStruct";
  static constexpr std::tuple kMembers{
      Field{"name", &UserStruct::Name},   Field{"type", &UserStruct::Type},
      Field{"attrs", &UserStruct::Attrs}, Field{"meta", &UserStruct::Meta},
      Field{"stuct", &UserStruct::Joins},
  };
};

template <>
struct json::Fields<DowntimeAttrs> {
  static constexpr std::string_view kName = "DowntimeAttrs";
  static constexpr std::tuple kMembers{
      Field{"author", &DowntimeAttrs::Author},
      Field{"comment", &DowntimeAttrs::Comment},
      Field{"duration", &DowntimeAttrs::Duration},
      Field{"end_time", &DowntimeAttrs::EndTime},
      Field{"fixed", &DowntimeAttrs::Fixed},
      Field{"host_name", &DowntimeAttrs::HostName},
      Field{"parent", &DowntimeAttrs::Parent},
      Field{"service_name", &DowntimeAttrs::ServiceName},
      Field{"start_time", &DowntimeAttrs::StartTime},
  };
};

template <>
struct json::Fields<DowntimeStruct> {
  static constexpr std::string_view kName = "DowntimeStruct";
  static constexpr std::tuple kMembers{
      Field{"name", &DowntimeStruct::Name},   Field{"type", &DowntimeStruct::Type},
      Field{"attrs", &DowntimeStruct::Attrs}, Field{"joins", &DowntimeStruct::Joins},
      Field{"meta", &DowntimeStruct::Meta},
  };
};

template <class Record>
std::string WriteRecord(const Record& record) {
  // The qualifier matters: it names the json function, where a plain WriteRecord would find this
  // template itself and could recurse.
  return json::WriteRecord(record);
}

// The generic value holds numbers as doubles and one entry per key, which is
// how kAsValue reads the text it is written as.
template <class Record>
common::Result<std::vector<Record>> ReadRecords(const json::Value& results) {
  // Binding works on a json::Node tree, not on a json::Value, so the results are written out as
  // text and parsed again. RecordReader avoids this detour by taking nodes directly.
  common::Result<json::Node> tree = json::ParseFirst(json::Write(results));
  if (!tree) return tree.error();
  return json::BindList<Record, json::Reading::kAsValue>(*tree);
}

template <class Record>
void RecordReader<Record>::Begin() {
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<Record>().swap(records_);
  // Without this, an error from an earlier reply would make Item skip every entry of the next one.
  error_.reset();
}

template <class Record>
void RecordReader<Record>::Item(json::Node&& item) {
  // Moved into a local before the error test, so that the memory of skipped items is released too.
  json::Node node = std::move(item);  // released here, once read
  // The first error stands; later items neither replace it nor add records.
  if (error_) return;
  // The record is filled in place at the end of records_. If binding fails, the half-filled record
  // is dropped together with those before it, so records_ never holds part of a refused list.
  Record& record = records_.emplace_back();
  if (auto err = json::BindObject<Record, json::Reading::kAsValue>(node, record)) {
    error_ = std::move(*err);
    std::vector<Record>().swap(records_);
  }
}

// Takes what the reply still holds as results once its items have gone to Item. Null gives an
// empty list, any other value that is not a list gives an error, and a list gives the first item's
// error or else the collected records.
template <class Record>
common::Result<std::vector<Record>> RecordReader<Record>::Finish(const json::Value& results) {
  // Has to come before the list test, which null would fail.
  if (results.isNull()) return std::vector<Record>{};
  if (!results.isArray()) {
    // Only the kind and a number's value reach the message.
    json::Node found;
    // Null and lists were dealt with above, so whatever is not a boolean, number or string must be
    // an object. Results of 3 give a node of kind kNumber with the number 3.
    found.kind = results.isBool()     ? json::Node::Kind::kBool
                 : results.isNumber() ? json::Node::Kind::kNumber
                 : results.isString() ? json::Node::Kind::kString
                                      : json::Node::Kind::kObject;
    if (results.isNumber()) found.number = results.asNumber();
    return json::NotAList<Record, json::Reading::kAsValue>(found);
  }
  if (error_) return *error_;
  // A member is not moved by a plain return, hence the explicit move. It hands the records over,
  // so the reader needs Begin before it is used again.
  return std::move(records_);
}

// The template bodies are defined here and not in the header, so other source files can link only
// to the instantiations made by this macro.
#define APICLIENT_RECORD(R)                                                   \
  template std::string WriteRecord<R>(const R&);                              \
  template common::Result<std::vector<R>> ReadRecords<R>(const json::Value&); \
  template class RecordReader<R>;

// A new record type needs a line here besides its Fields table, or callers that use it from other
// source files fail to link.
APICLIENT_RECORD(HostStruct)
APICLIENT_RECORD(HostgroupStruct)
APICLIENT_RECORD(ServiceStruct)
APICLIENT_RECORD(CheckcommandStruct)
APICLIENT_RECORD(NotificationStruct)
APICLIENT_RECORD(UserStruct)
APICLIENT_RECORD(DowntimeStruct)

#undef APICLIENT_RECORD

}  // namespace apiclient
