// The JSON forms of the six records: how they are written and how results are read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/records.h"

namespace apiclient {
namespace {

using json::Value;

// Uses EXPECT, since ASSERT cannot be used in a function that returns a value. Text that does not
// parse is recorded as a failure and becomes a null value, which then reads as no records, so the
// calling test runs on.
Value MustParse(std::string_view text) {
  auto value = json::Parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : Value();
}

// Records written back as a JSON array, or "error: ...".
template <class Record>
std::string RecordsAsText(const common::Result<std::vector<Record>>& records) {
  // An error starts with "error: " and a success with "[", so a test can tell them apart by the
  // first characters alone.
  if (!records) return "error: " + records.error().message();
  std::string out = "[";
  for (const Record& record : *records) {
    // The size exceeds 1 once a record follows the opening bracket, so the comma goes before every
    // record but the first: no records give "[]".
    if (out.size() > 1) out += ',';
    out += WriteRecord(record);
  }
  return out + "]";
}

// The records read from `results`, written back as a JSON array, or "error: ...".
template <class Record>
std::string ReadValueAsText(const Value& results) {
  // Takes a value already built, so a test can pass one that never went through the parser.
  return RecordsAsText<Record>(ReadRecords<Record>(results));
}

template <class Record>
std::string ReadAsText(std::string_view results) {
  // Reads and writes in one step, so the expected text also shows the defaults of members that the
  // input leaves out.
  return ReadValueAsText<Record>(MustParse(results));
}

// What a user record with nothing set is written as. The stream test inserts a name at offset 9,
// just past the opening quote of the first value, so "name" has to stay the first key or that
// offset must change too.
constexpr const char* kEmptyUser =
    R"({"name":"","type":"","attrs":{"email":""},"meta":{},"stuct":{}})";

// Pins the exact text, key order included: service and notification start with "attrs" and end
// with "name" and "type", while the other kinds start with "name". Unset strings are written as
// "", unset lists and maps as null, and an unset interval as 0.
TEST(ApiRecordsWrite, EmptyRecords) {
  EXPECT_EQ(WriteRecord(HostStruct{}),
            R"({"name":"","type":"","attrs":{"action_url":"","address":"","address6":"",)"
            R"("check_command":"","display_name":"","groups":null,"notes":"","notes_url":"",)"
            R"("templates":null,"vars":null},"meta":{},"stuct":{}})");
  EXPECT_EQ(WriteRecord(HostgroupStruct{}),
            R"({"name":"","type":"","attrs":{"action_url":"","display_name":"","groups":null,)"
            R"("notes":"","notes_url":"","templates":null},"meta":{},"stuct":{}})");
  EXPECT_EQ(WriteRecord(ServiceStruct{}),
            R"({"attrs":{"check_command":"","templates":null,"vars":null},"joins":{},)"
            R"("name":"","type":""})");
  // The one kind that writes both "joins" and "meta", and it has no "stuct".
  EXPECT_EQ(WriteRecord(CheckcommandStruct{}),
            R"({"name":"","type":"","attrs":{"arguments":null,"command":null,"templates":null},)"
            R"("joins":{},"meta":{}})");
  EXPECT_EQ(WriteRecord(NotificationStruct{}),
            R"({"attrs":{"command":"","users":null,"service_name":"","interval":0,"vars":null,)"
            R"("templates":null},"joins":{},"name":"","type":""})");
  EXPECT_EQ(WriteRecord(UserStruct{}), kEmptyUser);
}

TEST(ApiRecordsWrite, ListsMapsAndIntegers) {
  ServiceStruct service;
  // A list that is set but empty is written as [], unlike the null of one never set.
  service.Attrs.Templates = std::vector<std::string>{};
  // Given as b, a but written as a, b, because std::map keeps its keys sorted.
  service.Attrs.Vars = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}};
  EXPECT_EQ(WriteRecord(service),
            R"({"attrs":{"check_command":"","templates":[],"vars":{"a":"1","b":"2"}},)"
            R"("joins":{},"name":"","type":""})");

  NotificationStruct notification;
  // Unlike map keys, list elements keep the order given, and an empty string is kept as an
  // element.
  notification.Attrs.Users = std::vector<std::string>{"b", "a", ""};
  // The smallest int64. It is formed by subtraction because 9223372036854775808 does not fit in an
  // int64 literal before the minus sign applies.
  notification.Attrs.Interval = -9223372036854775807 - 1;
  notification.Attrs.Vars = std::map<std::string, std::string>{};
  EXPECT_EQ(WriteRecord(notification),
            R"({"attrs":{"command":"","users":["b","a",""],"service_name":"",)"
            R"("interval":-9223372036854775808,"vars":{},"templates":null},)"
            R"("joins":{},"name":"","type":""})");
}

// A null value, the text null and an empty list each read as success with no records, not as an
// error.
TEST(ApiRecordsRead, NoResults) {
  EXPECT_EQ(ReadValueAsText<HostStruct>(Value()), "[]");
  EXPECT_EQ(ReadAsText<HostStruct>("null"), "[]");
  EXPECT_EQ(ReadAsText<HostStruct>("[]"), "[]");
}

// In "later key wins", "N" (0x4E) sorts before "n" (0x6E), so "upper" is stored first and "lower"
// replaces it, although "lower" comes first in the text. In "attribute blocks merge", the "name"
// inside "attrs" is an unknown attribute and does not reach the record's own name.
TEST(ApiRecordsRead, MatchingKeys) {
  struct Case {
    const char* name;
    const char* results;
    // A std::string, because some expected texts are joined from kEmptyUser at run time.
    std::string want;
  } cases[] = {
      {"null element gives defaults", "[null]", std::string("[") + kEmptyUser + "]"},
      {"order kept", R"([{"name":"b"},{"name":"a"}])",
       R"([{"name":"b","type":"","attrs":{"email":""},"meta":{},"stuct":{}},)"
       R"({"name":"a","type":"","attrs":{"email":""},"meta":{},"stuct":{}}])"},
      {"any letter case", R"([{"NAME":"x","Type":"User","ATTRS":{"Email":"e"}}])",
       R"([{"name":"x","type":"User","attrs":{"email":"e"},"meta":{},"stuct":{}}])"},
      {"unknown keys skipped", R"([{"foo":{"deep":[1]},"name":"x","attrs":{"pager":5}}])",
       R"([{"name":"x","type":"","attrs":{"email":""},"meta":{},"stuct":{}}])"},
      {"null keeps the default", R"([{"name":null,"attrs":null,"meta":null}])",
       std::string("[") + kEmptyUser + "]"},
      // Keys are read in ascending order: "Name" before "name", "Attrs" before "attrs".
      {"later key wins", R"([{"name":"lower","Name":"upper"}])",
       R"([{"name":"lower","type":"","attrs":{"email":""},"meta":{},"stuct":{}}])"},
      {"attribute blocks merge", R"([{"attrs":{"name":"n"},"Attrs":{"email":"e"}}])",
       R"([{"name":"","type":"","attrs":{"email":"e"},"meta":{},"stuct":{}}])"},
      {"meta is read and ignored", R"([{"meta":{"version":3}}])",
       std::string("[") + kEmptyUser + "]"},
      {"joins is skipped for users", R"([{"joins":"anything"}])",
       std::string("[") + kEmptyUser + "]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAsText<UserStruct>(c.results), c.want) << c.name;
  }
}

// "Attrs" is read first and sets the address and groups ["x"]. "attrs" then replaces the groups
// with ["y"] instead of appending, and leaves the address alone because it does not mention it.
TEST(ApiRecordsRead, MergedAttributeBlocksKeepEarlierMembers) {
  auto hosts = ReadRecords<HostStruct>(
      MustParse(R"([{"Attrs":{"address":"a","groups":["x"]},"attrs":{"groups":["y"]}}])"));
  ASSERT_TRUE(hosts.ok());
  // Stops the test here if the count is wrong, since indexing an empty vector below would be
  // undefined.
  ASSERT_EQ(hosts->size(), 1u);
  EXPECT_EQ((*hosts)[0].Attrs.Address, "a");
  EXPECT_EQ((*hosts)[0].Attrs.Groups, std::vector<std::string>{"y"});
}

TEST(ApiRecordsRead, JoinsAndMetaPerKind) {
  // Host, host group and user answer to "stuct", so "joins" is skipped.
  EXPECT_EQ(ReadAsText<HostStruct>(R"([{"joins":"x","meta":{"a":1},"name":"h"}])").rfind("[", 0),
            0u);
  // rfind with position 0 matches only at the very start, so this checks that the read succeeded
  // without pinning the record's text.
  EXPECT_EQ(ReadAsText<HostgroupStruct>(R"([{"joins":1,"name":"g"}])").rfind("[", 0), 0u);
  // "stuct" is held to being an object even though nothing in it is kept.
  EXPECT_EQ(ReadAsText<HostStruct>(R"([{"stuct":"x"}])"),
            "error: json: cannot unmarshal string into field HostStruct.stuct of type struct {}");
  EXPECT_EQ(ReadAsText<HostStruct>(R"([{"meta":"x"}])"),
            "error: json: cannot unmarshal string into field HostStruct.meta of type struct {}");
  // Service and notification have no "meta" but read "joins".
  EXPECT_EQ(ReadAsText<ServiceStruct>(R"([{"meta":"x","name":"h!s"}])"),
            R"([{"attrs":{"check_command":"","templates":null,"vars":null},"joins":{},)"
            R"("name":"h!s","type":""}])");
  EXPECT_EQ(
      ReadAsText<ServiceStruct>(R"([{"joins":"x"}])"),
      "error: json: cannot unmarshal string into field ServiceStruct.joins of type struct {}");
  // The number under "meta" would be a misfit for a kind that reads it; here it is skipped. The
  // "host" inside "joins" is accepted without being stored.
  EXPECT_EQ(ReadAsText<NotificationStruct>(R"([{"meta":5,"joins":{"host":{}}}])").rfind("[", 0),
            0u);
  // An empty array does not pass for an empty object.
  EXPECT_EQ(
      ReadAsText<NotificationStruct>(R"([{"joins":[]}])"),
      "error: json: cannot unmarshal array into field NotificationStruct.joins of type struct {}");
  // Check commands read both.
  EXPECT_EQ(ReadAsText<CheckcommandStruct>(R"([{"joins":{"a":1},"meta":{"b":2}}])"),
            R"([{"name":"","type":"","attrs":{"arguments":null,"command":null,"templates":null},)"
            R"("joins":{},"meta":{}}])");
  // Checks only that the text starts with "error: ", leaving the message open.
  EXPECT_NE(ReadAsText<CheckcommandStruct>(R"([{"meta":true}])").rfind("error: ", 0),
            std::string::npos);
}

// What counts is the number's value, not its notation: 1800.0 and 1.8e3 are whole and fit, while
// 1.5 is refused. The upper limit is tested on both sides: 9223372036854774784 is 2^63 - 1024, the
// largest double below 2^63, and the next double, 2^63 itself, is out of range.
TEST(ApiRecordsRead, Interval) {
  struct Case {
    // Raw JSON pasted into the body, so the string case has to bring its own quotes.
    const char* interval;
    std::string want;  // the interval, or the error
  } cases[] = {
      {"1800", "1800"},
      {"1800.0", "1800"},
      {"1.8e3", "1800"},
      {"-5", "-5"},
      {"0.0", "0"},
      {"null", "0"},
      {"9223372036854774784", "9223372036854774784"},  // a double just below 2^63
      {"1.5",
       "json: cannot unmarshal number 1.5 into field NotificationAttrs.attrs.interval of type "
       "int64"},
      {R"("300")",
       "json: cannot unmarshal string into field NotificationAttrs.attrs.interval of type int64"},
      {"1e21",
       "json: cannot unmarshal number 1e+21 into field NotificationAttrs.attrs.interval of type "
       "int64"},
      {"9223372036854775807",  // becomes 2^63 as a double
       "json: cannot unmarshal number 9223372036854775808 into field "
       "NotificationAttrs.attrs.interval of type int64"},
      {"true",
       "json: cannot unmarshal bool into field NotificationAttrs.attrs.interval of type int64"},
  };
  for (const auto& c : cases) {
    std::string results = std::string(R"([{"attrs":{"interval":)") + c.interval + "}}]";
    auto records = ReadRecords<NotificationStruct>(MustParse(results));
    // The message is taken straight from the error, so the expected texts here lack the "error: "
    // prefix that the text helpers add.
    std::string got =
        records ? std::to_string((*records)[0].Attrs.Interval) : records.error().message();
    EXPECT_EQ(got, c.want) << c.interval;
  }
  // A generic value that holds 1800.0 directly.
  Value results(Value::Array{Value::Object{{"attrs", Value::Object{{"interval", 1800.0}}}}});
  // No parser is involved here, so the reader itself has to turn the double 1800.0 into the
  // integer 1800.
  auto records = ReadRecords<NotificationStruct>(results);
  ASSERT_TRUE(records.ok());
  EXPECT_EQ((*records)[0].Attrs.Interval, 1800);
}

// The message tells how deep the misfit lies. Results that are no list name []HostStruct, a wrong
// element names HostStruct, and a wrong member names its field. For groups, a wrong list names
// []string, while a wrong element, as the 1 in ["a",1], names string.
TEST(ApiRecordsRead, ValuesThatDoNotFit) {
  struct Case {
    const char* results;
    std::string want;
  } cases[] = {
      {R"({"name":"web01"})", "json: cannot unmarshal object into value of type []HostStruct"},
      {R"("web01")", "json: cannot unmarshal string into value of type []HostStruct"},
      {"5", "json: cannot unmarshal number 5 into value of type []HostStruct"},
      {R"(["web01"])", "json: cannot unmarshal string into value of type HostStruct"},
      {R"([[]])", "json: cannot unmarshal array into value of type HostStruct"},
      {R"([{"name":5}])",
       "json: cannot unmarshal number 5 into field HostStruct.name of type string"},
      {R"([{"attrs":[]}])",
       "json: cannot unmarshal array into field HostStruct.attrs of type HostAttrs"},
      {R"([{"attrs":{"groups":["a",1]}}])",
       "json: cannot unmarshal number 1 into field HostAttrs.attrs.groups of type string"},
      {R"([{"attrs":{"groups":"a"}}])",
       "json: cannot unmarshal string into field HostAttrs.attrs.groups of type []string"},
      {R"([{"attrs":{"groups":{}}}])",
       "json: cannot unmarshal object into field HostAttrs.attrs.groups of type []string"},
      // The first misfit is reported, and no record is returned.
      {R"([{"name":"ok"},{"type":true},{"name":[]}])",
       "json: cannot unmarshal bool into field HostStruct.type of type string"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAsText<HostStruct>(c.results), "error: " + c.want) << c.results;
  }
  // A lone string is not taken as a list of one element.
  EXPECT_EQ(
      ReadAsText<CheckcommandStruct>(R"([{"attrs":{"command":"/bin/true"}}])"),
      "error: json: cannot unmarshal string into field CheckcommandAttrs.attrs.command of type "
      "[]string");
}

// Absent and empty lists stay distinct: null or a missing key leaves the list unset, while [] sets
// it to an empty one. A null inside a list is kept as an empty string, so ["a",null] still has two
// elements.
TEST(ApiRecordsRead, ListsAbsentEmptyAndNullElements) {
  auto hosts = ReadRecords<HostStruct>(
      MustParse(R"([{"attrs":{"groups":null,"templates":[]}},{"attrs":{"groups":["a",null]}}])"));
  ASSERT_TRUE(hosts.ok());
  ASSERT_EQ(hosts->size(), 2u);
  EXPECT_FALSE((*hosts)[0].Attrs.Groups.has_value());
  // Has to stop the test on failure, because the next line dereferences the optional.
  ASSERT_TRUE((*hosts)[0].Attrs.Templates.has_value());
  EXPECT_TRUE((*hosts)[0].Attrs.Templates->empty());
  EXPECT_EQ((*hosts)[1].Attrs.Groups, (std::vector<std::string>{"a", ""}));
  EXPECT_FALSE((*hosts)[1].Attrs.Templates.has_value());
}

// "vars" of a host takes a value of whatever shape: an object, a plain string or null. Nested
// parts are kept whole, and numbers compare by value, so 1.5e3 equals 1500.0.
TEST(ApiRecordsRead, AnyValuesHoldWhatTheServerSent) {
  auto hosts = ReadRecords<HostStruct>(MustParse(
      R"([{"attrs":{"vars":{"os":"linux","disks":{"sda":{"size":1.5e3,"ssd":true}},"n":[1,null]}}},)"
      R"({"attrs":{"vars":"text"}},{"attrs":{"vars":null}}])"));
  ASSERT_TRUE(hosts.ok());
  ASSERT_EQ(hosts->size(), 3u);
  EXPECT_EQ((*hosts)[0].Attrs.Vars,
            Value(Value::Object{
                {"os", "linux"},
                {"disks", Value::Object{{"sda", Value::Object{{"size", 1500.0}, {"ssd", true}}}}},
                {"n", Value::Array{1, Value()}}}));
  EXPECT_EQ((*hosts)[1].Attrs.Vars, Value("text"));
  EXPECT_TRUE((*hosts)[2].Attrs.Vars.isNull());

  auto commands = ReadRecords<CheckcommandStruct>(
      MustParse(R"([{"attrs":{"arguments":{"-H":{"value":"$a$"}}}}])"));
  ASSERT_TRUE(commands.ok());
  // Compared as written JSON, which shows that "$a$" is passed through unexpanded.
  EXPECT_EQ(json::Write((*commands)[0].Attrs.Arguments), R"({"-H":{"value":"$a$"}})");
}

}  // namespace
}  // namespace apiclient

namespace apiclient {
namespace {

// The records a reply gives when they are read while it is parsed, written back
// as a JSON array, or "error: ..." (the envelope's error first, as a get has it).
template <class Record>
std::string StreamAsText(std::string_view body) {
  // The reader is handed to the decoder by pointer and asked for its records only afterwards, so
  // it has to outlive the decode call.
  RecordReader<Record> reader;
  auto envelope = DecodeAPIResult(body, 200, "200 OK", &reader);
  // Returning here means Finish is not called, so a misfit in the records goes unreported when the
  // envelope fails as well.
  if (!envelope) return "error: " + envelope.error().message();
  return RecordsAsText<Record>(reader.Finish(envelope->Results));
}

// The same through the envelope's generic Results, the form the rules are told in.
template <class Record>
std::string GenericAsText(std::string_view body) {
  // Same code and status line as in StreamAsText, so the reader is the only difference between the
  // two paths.
  auto envelope = DecodeAPIResult(body, 200, "200 OK");
  if (!envelope) return "error: " + envelope.error().message();
  return ReadValueAsText<Record>(envelope->Results);
}

// Read straight from the reply, records come out as through the generic value:
// one entry per key (the last), keys in byte order (so "Name" before "name"),
// numbers by value, the last results entry, and the same errors.
TEST(ApiRecordsStream, ReadsAsTheGenericValueDoes) {
  // Repeated keys and keys differing in case behave differently. Two "attrs" entries are one key,
  // so the last replaces the first whole: address "y" remains and check_command "c" is lost.
  // "attrs" beside "Attrs" are two keys, so both are read and their members merge.
  const char* bodies[] = {
      R"({"results":[{"name":"a","name":"b"}]})",
      R"({"results":[{"name":"a","Name":"b"}]})",
      R"({"results":[{"Name":"b","name":"a","NAME":"c"}]})",
      R"({"results":[{"Name":"b","name":null}]})",
      R"({"results":[{"attrs":{"address":"x"},"Attrs":{"check_command":"y"}}]})",
      R"({"results":[{"attrs":{"address":"x","check_command":"c"},"attrs":{"address":"y"}}]})",
      R"({"results":[{"attrs":{"interval":1800.0,"vars":{"z":-0.0,"a":1,"a":2.5e0,"n":{"b":1,"b":[1e-7]}}}}]})",
      R"({"results":[{"attrs":{"interval":1.8e3}},{"attrs":{"interval":-9223372036854775808}}]})",
      R"({"results":[{"attrs":{"interval":9007199254740993}}]})",
      R"({"results":[{"attrs":{"interval":1e19}}]})",
      R"({"results":[{"attrs":{"interval":-0.0}}]})",
      R"({"results":[{"attrs":{"interval":1.5e0}}]})",
      R"({"results":[{"attrs":{"groups":[1.0e0]}}]})",
      R"({"results":[{"attrs":{"users":["u",null]},"Attrs":{"users":[2.50]}}]})",
      R"({"results":[{"name":"a"}],"results":[{"name":"b"}]})",
      R"({"results":[{"name":"a"}],"Results":null})",
      R"({"results":[7],"results":[{"name":"ok"}]})",
      R"({"results":[{"name":"ok"}],"RESULTS":[7]})",
      R"({"results":[null,{"name":"b"}]})",
      R"({"results":["x",{"name":1}]})",
      R"({"results":[[1]]})",
      R"({"results":{"a":1}})",
      R"({"results":1.50})",
      R"({"results":"x"})",
      R"({"results":true})",
      R"({"results":null})",
      R"({"results":[]})",
      R"({})",
      R"(null)",
      R"({"results":[{"attrs":{"vars":{"results":[1,2]}}}]})",
      R"({"Code":1.5,"results":[{"name":"a"}]})",
      R"({"results":[{"name":"a"}],"Code":"x"})",
      R"({"results":[{"name":1}],"Code":1.5})",
      R"({"results":[{"name":"a"}],)",
      R"([{"results":[{"name":"a"}]}])",
      R"({"results":[{"name":"a"}]} trailing text)",
      R"({"status":"x","results":[{"joins":"j","meta":{},"stuct":"s"}]})",
  };
  // Each body is read as two kinds because a misfit for one may be an unknown key to the other:
  // "interval" and "users" matter only to notifications. In the last body the host skips "joins"
  // and fails on "stuct", while the notification fails on "joins".
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_EQ(StreamAsText<HostStruct>(body), GenericAsText<HostStruct>(body));
    EXPECT_EQ(StreamAsText<NotificationStruct>(body), GenericAsText<NotificationStruct>(body));
  }
  // A few results pinned, so that both paths cannot drift together.
  EXPECT_EQ(StreamAsText<UserStruct>(R"({"results":[{"name":"a","Name":"b"}]})"),
            "[" + std::string(kEmptyUser).replace(9, 0, "a") + "]");
  // 1e19 is above the int64 range, and the message spells it out in plain digits, whereas 1e21 in
  // the interval test is reported as 1e+21.
  EXPECT_EQ(StreamAsText<NotificationStruct>(R"({"results":[{"attrs":{"interval":1e19}}]})"),
            "error: json: cannot unmarshal number 10000000000000000000 into field "
            "NotificationAttrs.attrs.interval of type int64");
}

}  // namespace
}  // namespace apiclient
