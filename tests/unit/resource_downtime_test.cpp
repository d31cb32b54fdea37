// korvia2_downtime: the RFC 3339 times, the schedule request's filter, and
// the callbacks against the fake server, above all what a refresh does with
// a downtime that is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "apiclient/client.h"
#include "korvia2/resource/resources.h"
#include "korvia2/resource/rfc3339.h"
#include "unit/resource_test_support.h"

namespace {

using ::testing::HasSubstr;
using tfplugin::Value;

TEST(RFC3339, ParsesWhatUsersAndTimeFunctionsWrite) {
  // Four rows are the same instant written differently: 18:46:40 at +01:00 and 12:16:40 at -05:30
  // both come to 17:46:40 UTC, since the offset is subtracted from the local time. Lower-case `t`
  // and `z` are accepted, fractions are kept, and times before 1970 are negative.
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2030-03-17T17:46:40Z", 1900000000},
      {"2030-03-17T18:46:40+01:00", 1900000000},
      {"2030-03-17T12:16:40-05:30", 1900000000},
      {"2030-03-17t17:46:40z", 1900000000},
      {"2030-03-17T17:46:40.25Z", 1900000000.25},
      {"2024-02-29T00:00:00Z", 1709164800},  // a leap day
      {"1969-12-31T23:59:59Z", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = korvia2::ParseRFC3339(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_DOUBLE_EQ(*parsed, c.seconds);
  }
}

TEST(RFC3339, RefusesWhatIsNoTimeSayingWhy) {
  // The parser reads from left to right, and the reason names the first part that does not fit.
  // Seconds and an offset are mandatory, an offset needs its colon, and a trailing space is
  // refused rather than trimmed. Well-formed text can still fail on its values: 2023 has no
  // February 29, April no 31st, and hour 24 is out of range.
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "expected a date as YYYY-MM-DD"},
      {"tomorrow", "expected a date as YYYY-MM-DD"},
      {"2030-03-17", "expected \"T\" after the date"},
      {"2030-03-17 17:46:40Z", "expected \"T\" after the date"},
      {"2030-03-17T17:46Z", "expected a time of day as hh:mm:ss"},
      {"2030-03-17T17:46:40", "expected \"Z\" or an offset"},
      {"2030-03-17T17:46:40+0100", "expected an offset as +hh:mm or -hh:mm"},
      {"2030-03-17T17:46:40.Z", "expected digits after the decimal point"},
      {"2030-03-17T17:46:40Z ", "unexpected text after the offset"},
      {"2030-13-01T00:00:00Z", "no such date"},
      {"2023-02-29T00:00:00Z", "no such date"},
      {"2030-04-31T00:00:00Z", "no such date"},
      {"2030-03-17T24:00:00Z", "no such time of day"},
      {"2030-03-17T23:60:00Z", "no such time of day"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = korvia2::ParseRFC3339(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_THAT(parsed.error().message(), HasSubstr(c.why));
    EXPECT_THAT(parsed.error().message(), HasSubstr("is not an RFC 3339 time"));
  }
}

// A whole second is written without a decimal point and a half as `.5`, with no padding zeros. The
// round trip covers the epoch, the leap days of 2000 and 2024, the first day of 2100 and a time
// before 1970; whole seconds of this size are exact in a double, hence the plain equality.
TEST(RFC3339, FormatsInUTCAndReadsBackTheSameInstant) {
  EXPECT_EQ(korvia2::FormatRFC3339(1900000000), "2030-03-17T17:46:40Z");
  EXPECT_EQ(korvia2::FormatRFC3339(1900000000.5), "2030-03-17T17:46:40.5Z");
  EXPECT_EQ(korvia2::FormatRFC3339(-1), "1969-12-31T23:59:59Z");
  for (double s : {0.0, 951782400.0, 1709164800.0, 4102444800.0, -86401.0}) {
    auto back = korvia2::ParseRFC3339(korvia2::FormatRFC3339(s));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
  }
}

TEST(DowntimeRequest, TheFilterNamesExactlyTheHostAndServiceAsLiterals) {
  // An empty service leaves the service clause out. Names are escaped twice, first for the
  // filter's string literal and then for JSON: `x"y` becomes `x\"y` in the filter and `x\\\"y` in
  // the body, and the single backslash of `c:\dir` ends up as four.
  struct Case {
    const char* host;
    const char* service;
    const char* filter;  // as the JSON body holds it
  } cases[] = {
      {"web01", "", R"(host.name==\"web01\")"},
      {"web01", "http", R"(host.name==\"web01\" && service.name==\"http\")"},
      // A quote or backslash in a name cannot end the literal or widen the filter.
      {R"(a" || host.name!="b)", "", R"(host.name==\"a\\\" || host.name!=\\\"b\")"},
      {R"(c:\dir)", R"(x"y)", R"(host.name==\"c:\\\\dir\" && service.name==\"x\\\"y\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    apiclient::DowntimeRequest r;
    r.HostName = c.host;
    r.ServiceName = c.service;
    // The expected text includes the quotes around the filter value, so a clause added before or
    // after it would fail the match.
    EXPECT_THAT(apiclient::DowntimeRequestBody(r),
                HasSubstr(std::string(R"("filter":")") + c.filter + "\""));
  }
}

class ResourceDowntime : public resourcetest::ResourceTest {
 protected:
  ResourceDowntime() : ResourceTest("korvia2_downtime") {}
  // The host's name, a `!` and a unique part. It serves as both the `name` attribute and the id,
  // and as the last part of the object's path on the server.
  static constexpr const char* kName = "web01!6e3a59c1-55f9-41ea-8779-a642b37d77e7";

  // A stored host downtime of `kName` whose window is `start` to `end`.
  Value Stored(const std::string& start, const std::string& end) const {
    // A fixed downtime, so `duration` is left unset; tests that need a flexible one set `fixed` to
    // false and add a duration. The times are kept as the text passed in, which lets a test tell
    // kept text from reformatted text.
    return WithId(Object({{"host_name", Value::String("web01")},
                          {"all_services", Value::Bool(false)},
                          {"start_time", Value::String(start)},
                          {"end_time", Value::String(end)},
                          {"fixed", Value::Bool(true)},
                          {"child_options", Value::String("DowntimeNoChildren")},
                          {"author", Value::String("ops")},
                          {"comment", Value::String("deploy")},
                          {"name", Value::String(kName)}}),
                  kName);
  }
};

TEST_F(ResourceDowntime, CreateSchedulesOneDowntimeAndTakesTheGeneratedName) {
  fake_->plantObject("hosts", "web01", R"({"check_command":"hostalive"})");
  // Both times read 01:00:00, but the start is at +01:00. That makes it 4102444800 and the end
  // 4102448400, a window of 3600 seconds; ignoring the offset would leave an empty window.
  Value planned = Stored("2100-01-01T01:00:00+01:00", "2100-01-01T01:00:00Z");
  // The server generates the name, and the id is taken from it, so a plan for a new downtime can
  // hold neither.
  planned.setAttr("name", Value::Null());
  planned.setAttr(tfplugin::kIdAttribute, Value::Null());
  planned.setAttr("fixed", Value::Bool(false));
  planned.setAttr("duration", Value::Int(600));
  tfplugin::ResourceData d(schema_, planned);
  EXPECT_NO_ERROR(Create(d));
  auto log = fake_->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(resourcetest::Line(log[0]), "POST /v1/actions/schedule-downtime");
  // The times go out as numbers of seconds, not as the RFC 3339 text of the plan, and `duration`
  // is sent beside `"fixed":false`. No service is named, so the type is `Host` and the filter has
  // only the host clause.
  EXPECT_EQ(log[0].body,
            R"({"author":"ops","child_options":"DowntimeNoChildren","comment":"deploy",)"
            R"("duration":600,"end_time":4102448400,"filter":"host.name==\"web01\"",)"
            R"("fixed":false,"start_time":4102444800,"type":"Host"})");
  // The unique part differs from run to run, so only the host prefix is checked, and then that id
  // and name agree.
  std::string name = d.GetString("name");
  EXPECT_THAT(name, ::testing::StartsWith("web01!"));
  EXPECT_EQ(d.Id(), name);

  // Only `web01` was planted, so the filter for `db9` matches nothing. That has to be an error
  // with an empty id; otherwise the state would record a downtime that was not scheduled.
  tfplugin::ResourceData missing(schema_, planned);
  missing.Set("host_name", "db9");
  EXPECT_ERROR_PREFIX(Create(missing),
                      "Failed to Create Downtime db9 : the server found no host \"db9\"");
  EXPECT_EQ(missing.Id(), "");
}

// In the last two cases the server no longer has the downtime, and the stored end decides: still
// ahead in 2100 means somebody removed it, already past in 2020 means it ran out. Dropping an
// expired one from the state would make the next plan schedule it again.
TEST_F(ResourceDowntime, RefreshOfADowntimeThatIsGone) {
  struct Case {
    const char* name;
    const char* end;
    bool planted;
    bool gone;  // dropped from the state
  } cases[] = {
      // Its window ahead: read back, the text kept for the same instant.
      {"present", "2100-01-01T02:00:00+01:00", true, false},
      // Removed by someone while its end is ahead: scheduled again next plan.
      {"removed early", "2100-01-01T01:00:00Z", false, true},
      // The server dropped it past its end (the fake at once): kept as it is.
      {"expired", "2020-01-01T01:00:00Z", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    fake_->plantObject("hosts", "web01", R"({"check_command":"hostalive"})");
    if (c.planted) {
      // Parses the stored text so that the planted end is the same instant: 02:00:00+01:00 is
      // planted as 4102448400. The refresh then sees only the number and must still keep the text
      // with its offset.
      auto end = korvia2::ParseRFC3339(c.end);
      ASSERT_TRUE(end.ok());
      // The planted start, 1577836800, is the 2020-01-01T00:00:00Z stored below. The end is cast
      // to an integer because `std::to_string` of a double would append `.000000`.
      fake_->plantObject("downtimes", kName,
                         R"({"author":"ops","comment":"deploy","fixed":true,)"
                         R"("start_time":1577836800,"end_time":)" +
                             std::to_string(static_cast<int64_t>(*end)) + "}");
    }
    Value stored = Stored("2020-01-01T00:00:00Z", c.end);
    tfplugin::ResourceData d(schema_, stored);
    EXPECT_NO_ERROR(Read(d));
    // The flag alone tells a dropped downtime from a kept one; the attributes are expected
    // unchanged in all three cases, the dropped one included.
    EXPECT_EQ(d.IsGone(), c.gone);
    // Nothing else changes: the present one reads back what is stored.
    EXPECT_DATA(d, stored);
    EXPECT_EQ(Sent(), std::vector<std::string>{std::string("GET /v1/objects/downtimes/") + kName});
  }
}

// A refresh reads `fixed` and `duration` by the rules of import and the data
// source: a boolean or a number, and a whole number of seconds; anything else
// fails the refresh and keeps the state as it was.
TEST_F(ResourceDowntime, RefreshReadsFixedAndDurationAsImportDoes) {
  // A missing `fixed` counts as true, and the numbers 0 and 1 as false and true. `duration` is
  // stored only for a flexible downtime: with `fixed` true the server's 5 is read as null. 900.0
  // is whole and gives 900, while 600.5 is refused, not rounded, and so is the string "600".
  struct Case {
    const char* attrs;
    Value fixed;
    Value duration;
    const char* error;  // "" for none
  } cases[] = {
      {R"("fixed":false,"duration":600)", Value::Bool(false), Value::Int(600), ""},
      {R"("fixed":0,"duration":900.0)", Value::Bool(false), Value::Int(900), ""},
      {R"("fixed":1,"duration":5)", Value::Bool(true), Value::Null(), ""},
      {R"("duration":5)", Value::Bool(true), Value::Null(), ""},
      {R"("fixed":"false","duration":600)", Value::Bool(true), Value::Null(),
       "the server's \"fixed\" is not a boolean"},
      {R"("fixed":false,"duration":600.5)", Value::Bool(true), Value::Null(),
       "the server's \"duration\" is not a whole number"},
      {R"("fixed":false,"duration":"600")", Value::Bool(true), Value::Null(),
       "the server's \"duration\" is not a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    fake_->reset();
    fake_->plantObject("hosts", "web01", R"({"check_command":"hostalive"})");
    // The planted times are the stored window, 4102444800 to 4102448400, so only the attributes
    // spliced in at the end can make a difference.
    fake_->plantObject("downtimes", kName,
                       std::string(R"({"host_name":"web01","author":"ops","comment":"deploy",)") +
                           R"("start_time":4102444800,"end_time":4102448400,)" + c.attrs + "}");
    Value stored = Stored("2100-01-01T00:00:00Z", "2100-01-01T01:00:00Z");
    tfplugin::ResourceData d(schema_, stored);
    common::MaybeError err = Read(d);
    if (*c.error != '\0') {
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->message(),
                std::string("Cannot refresh korvia2_downtime \"") + kName + "\": " + c.error);
      // Nothing may be half applied. With `"fixed":false,"duration":600.5` the first value is
      // readable, yet `fixed` has to stay true in the state because the second one fails. The
      // expected values in the failing rows are not used.
      EXPECT_DATA(d, stored);
      continue;
    }
    EXPECT_NO_ERROR(err);
    Value want = stored;
    want.setAttr("fixed", c.fixed);
    want.setAttr("duration", c.duration);
    EXPECT_DATA(d, want);
  }
}

// The stored end is still ahead, so taking this 500 for "not found" would drop the downtime as one
// removed early, and the next plan would schedule a second one.
TEST_F(ResourceDowntime, ARefusedRefreshFailsAndKeepsTheDowntime) {
  Reply("GET", std::string("/objects/downtimes/") + kName, 500, R"({"error":500,"status":"x"})",
        "Internal Server Error");
  Value stored = Stored("2100-01-01T00:00:00Z", "2100-01-01T01:00:00Z");
  tfplugin::ResourceData d(schema_, stored);
  EXPECT_ERROR_PREFIX(Read(d), std::string("Failed to Read Downtime ") + kName + " : 500");
  EXPECT_FALSE(d.IsGone());
  EXPECT_DATA(d, stored);
}

TEST_F(ResourceDowntime, DeleteRemovesItAndADowntimeGoneAlreadyCounts) {
  Value stored = Stored("2100-01-01T00:00:00Z", "2100-01-01T01:00:00Z");
  tfplugin::ResourceData d(schema_, stored);
  // No downtime was planted, so the server has nothing to remove.
  EXPECT_NO_ERROR(Delete(d));  // 404: gone already
  auto log = fake_->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(resourcetest::Line(log[0]), "POST /v1/actions/remove-downtime");
  // The downtime is addressed by its full name and not by a filter, so the removal cannot reach
  // others on the same host.
  EXPECT_EQ(log[0].body, std::string(R"({"downtime":")") + kName + "\"}");

  // The counterpart to the 404 above: a 500 does not show that the downtime is gone, so the delete
  // has to report it.
  Reply("POST", "/actions/remove-downtime", 500, R"({"error":500,"status":"boom"})",
        "Internal Server Error");
  EXPECT_ERROR_PREFIX(Delete(d), std::string("Failed to Delete Downtime ") + kName + " : ");
}

// A schedule whose reply was lost: one listing of the host's downtimes finds
// the one the request asked for and records it; one that differs in any part
// of the request, or that another downtime made for a service, is not it,
// and without a match nothing is scheduled again.
TEST_F(ResourceDowntime, ALostScheduleIsFoundByWhatTheRequestAskedFor) {
  // The rows append to this text, mostly by repeating a key with another value. They rely on the
  // last of two equal keys winning when the server stores the object; if the first won, such a row
  // would describe the very downtime asked for and be found.
  constexpr const char* kSame =
      R"("host_name":"web01","author":"ops","comment":"deploy","fixed":false,"duration":600,)"
      R"("start_time":4102444800,"end_time":4102448400)";
  struct Case {
    const char* what;
    std::string planted;  // the attributes of the one downtime on the server
    bool found;
  } cases[] = {
      {"the same", std::string("{") + kSame + "}", true},
      {"another comment", std::string("{") + kSame + R"(,"comment":"other"})", false},
      {"another author", std::string("{") + kSame + R"(,"author":"db"})", false},
      {"another window", std::string("{") + kSame + R"(,"end_time":4102448401})", false},
      {"fixed", std::string("{") + kSame + R"(,"fixed":true})", false},
      {"another duration", std::string("{") + kSame + R"(,"duration":900})", false},
      {"of a service", std::string("{") + kSame + R"(,"service_name":"http"})", false},
      {"made by another", std::string("{") + kSame + R"(,"parent":"web01!x"})", false},
  };
  // The same flexible downtime as `kSame` in terms of the request: the two window texts are
  // 4102444800 and 4102448400. One second more at the end, as in "another window", is already a
  // different downtime.
  Value planned = Stored("2100-01-01T01:00:00+01:00", "2100-01-01T01:00:00Z");
  planned.setAttr("name", Value::Null());
  planned.setAttr(tfplugin::kIdAttribute, Value::Null());
  planned.setAttr("fixed", Value::Bool(false));
  planned.setAttr("duration", Value::Int(600));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_->reset();
    fake_->plantObject("hosts", "web01", R"({"check_command":"hostalive"})");
    fake_->plantObject("services", "web01!http", R"({"check_command":"http"})");
    // A service's downtime is named after the service.
    bool ofService = c.planted.find("service_name") != std::string::npos;
    // All rows but the service's use `kName`, which is the id expected when the match succeeds.
    fake_->plantObject("downtimes", ofService ? std::string("web01!http!x") : kName, c.planted);
    // The request does not arrive: what the listing finds was there before.
    fake_->addFault(
        R"({"method":"POST","path":"/v1/actions/schedule-downtime","action":"reset","count":1})");
    tfplugin::ResourceData d(schema_, planned);
    common::MaybeError err = Create(d);
    std::vector<std::string> sent = Sent();
    // The POST and one listing. The fault hits a single POST, so a repeated one would get through
    // and schedule a downtime; it would show here as an extra request.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_THAT(sent[1], ::testing::StartsWith("GET /v1/objects/downtimes?"));
    if (c.found) {
      EXPECT_NO_ERROR(err);
      EXPECT_EQ(d.Id(), kName);
      // Adopting the downtime counts as success, but with a warning, because the match rests on
      // the attributes and not on a reply that confirmed the name.
      ASSERT_EQ(d.Warnings().size(), 1u);
      EXPECT_EQ(d.Warnings()[0].message(),
                "The reply to the schedule of a downtime of web01 was lost");
    } else {
      ASSERT_TRUE(err);
      EXPECT_THAT(err->detail(), HasSubstr("found none with this window, author and comment, so "
                                           "it was not scheduled; the next apply schedules it."));
      // With no id there is nothing to record in the state, which is what lets the next apply
      // schedule the downtime.
      EXPECT_EQ(d.Id(), "");
    }
  }
}

}  // namespace
