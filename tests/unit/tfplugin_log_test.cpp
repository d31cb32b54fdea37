// The plugin's log lines: the fields ride in the message in the order given,
// since the hosts re-log a line's JSON keys in no fixed order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tfplugin/log.h"

namespace tfplugin {
namespace {

// Compares the whole line, so a field that also appeared as a JSON key of its own, such as
// "method", would make the test fail.
TEST(LogLineTest, FieldsFollowTheMessageInTheOrderGivenAndNoKeyRepeatsThem) {
  std::string line = FormatLogLine(LogLevel::Debug, "HTTP request",
                                   {{"method", "GET"},
                                    {"path", "/objects/hosts/web01"},
                                    {"status", "200"},
                                    {"attempt", "1"},
                                    {"duration_ms", "2.500"}},
                                   "2026-01-02T03:04:05.000006Z");
  ASSERT_EQ(line.back(), '\n');
  // ordered_json keeps keys as they stand in the line, whereas plain json would sort them and hide
  // a change of order.
  auto j = nlohmann::ordered_json::parse(line);
  EXPECT_EQ(j.dump(),
            R"({"@level":"debug","@message":"HTTP request: method=GET path=/objects/hosts/web01 )"
            R"(status=200 attempt=1 duration_ms=2.500","@module":"provider",)"
            R"("@timestamp":"2026-01-02T03:04:05.000006Z"})");
}

TEST(LogLineTest, ValuesThatWouldSplitAPairAreQuoted) {
  // Quotes appear around an empty value and around one with a space, an equals sign, a quote, a
  // backslash or a control character. An invalid byte is replaced as well.
  struct Case {
    std::string value, shown;
  } cases[] = {
      {"plain-text_1.5", "plain-text_1.5"},  {"", R"("")"},
      {"(base URL)", R"x("(base URL)")x"},   {"a=b", R"("a=b")"},
      {"say \"hi\"", R"("say \"hi\"")"},     {"back\\slash", R"("back\\slash")"},
      {"two\nlines\t", R"("two\nlines\t")"}, {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto j = nlohmann::json::parse(
        FormatLogLine(LogLevel::Warn, "m", {{"k", c.value}, {"next", "x"}}, "t"));
    // The second field shows that the reader can still tell where the first value ends.
    EXPECT_EQ(j["@message"], "m: k=" + c.shown + " next=x");
  }
  // Without fields the message stands alone, with no colon after it.
  EXPECT_EQ(nlohmann::json::parse(FormatLogLine(LogLevel::Info, "plain", {}, "t"))["@message"],
            "plain");
}

TEST(LogLineTest, DurationsHaveThreeDecimals) {
  EXPECT_EQ(LogMilliseconds(0.171), "0.171");
  EXPECT_EQ(LogMilliseconds(12), "12.000");
  // Digits past the third are rounded away, so 60000.0004 shows as 60000.000.
  EXPECT_EQ(LogMilliseconds(60000.0004), "60000.000");
}

}  // namespace
}  // namespace tfplugin
