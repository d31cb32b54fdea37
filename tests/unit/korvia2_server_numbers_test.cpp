// Numbers as the server holds them, checked at validation through each
// resource's schema: doubles for every number (typed values included), whole
// seconds in 32 bits for a command's timeout, 1 to 2^31-1 check attempts, and
// seconds as numbers in a notification's times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "korvia2/resource/resources.h"
#include "korvia2/resource/server_numbers.h"
#include "tfplugin/value.h"

namespace {

using ::testing::HasSubstr;
using tfplugin::Number;
using tfplugin::Value;

// Numbers beyond 2^53 are given as text because a double literal would already be rounded before
// the validator saw it, and thirty digits fit no built-in integer. The text must parse, as the
// result is dereferenced at once.
Value Num(const char* text) { return Value::NumberValue(*Number::Parse(text)); }

// The limits are tried from both sides: 2147483647 attempts are taken and 2147483648 seconds are
// refused; 2^53 is taken and 2^53+1 refused. 9007199254740993 lies halfway between two doubles and
// rounds to the even one, 9007199254740992, which is the value the message quotes.
TEST(ServerNumbers, ValidationRefusesWhatTheServerWouldAnswerOtherwise) {
  auto resources = korvia2::ResourceRegistry();
  // For nested values the message gives the path to the number: ports[1] counts from zero, and a
  // key with a blank is quoted in brackets, as in ["a b"].c. For a duration text it gives the
  // seconds to write instead: "5m" is 5 * 60 = 300 and "1.5h" is 1.5 * 3600 = 5400, while "soon"
  // gets the sample value 300.
  struct Case {
    const char* name;
    std::string type, attr;
    // 0.1 has no exact binary form and is still taken, because its double is written back as 0.1.
    // What counts is whether the number comes back as sent, not whether its bits are exact.
    Value value;
    std::string refused;  // a part of the message; empty: taken
  } cases[] = {
      {"a whole timeout", "korvia2_checkcommand", "timeout", Value::Int(30), ""},
      {"a fraction of a second, which the server drops", "korvia2_checkcommand", "timeout",
       Num("2.5"), "\"timeout\" must be a whole number of seconds between -2^31 and 2^31-1"},
      {"a notification command's", "korvia2_notificationcommand", "timeout", Num("0.5"),
       "it drops a fraction (2.5 becomes 2); got 0.5."},
      {"an event command's beyond 32 bits", "korvia2_eventcommand", "timeout",
       Value::Int(2147483648), "got 2147483648."},
      {"the most check attempts", "korvia2_host", "max_check_attempts", Value::Int(2147483647), ""},
      {"check attempts beyond 32 bits", "korvia2_service", "max_check_attempts",
       Num("9007199254740993"),
       "\"max_check_attempts\" must be a whole number between 1 and 2^31-1 (2147483647)"},
      {"no check attempt", "korvia2_host", "max_check_attempts", Value::Int(0), "got 0."},
      {"a decimal the server answers with as sent", "korvia2_host", "check_interval", Num("0.1"),
       ""},
      {"2^53, held exactly", "korvia2_host", "retry_interval", Num("9007199254740992"), ""},
      {"2^53+1, answered as 2^53", "korvia2_host", "check_interval", Num("9007199254740993"),
       "\"check_interval\" is 9007199254740993, which the server cannot hold exactly: it keeps "
       "numbers as 64-bit floating-point values and would answer 9007199254740992. Use a number "
       "it holds exactly."},
      {"beyond every double", "korvia2_scheduleddowntime", "duration", Num("1e400"),
       "beyond the largest number the server holds"},
      {"typed values the server holds", "korvia2_host", "typed_vars",
       Value::Object(
           {{"ports", Value::Tuple({Value::Int(22), Num("9007199254740992")})}, {"r", Num("0.1")}}),
       ""},
      {"a typed value beyond 2^53", "korvia2_host", "typed_vars",
       Value::Object({{"ports", Value::Tuple({Value::Int(22), Num("9007199254740993")})}}),
       "\"typed_vars\" holds 9007199254740993 at ports[1], which the server cannot hold exactly"},
      {"a huge integer deep inside", "korvia2_user", "typed_vars",
       Value::Object({{"a b", Value::Object({{"c", Num("123456789012345678901234567890")}})}}),
       "at [\"a b\"].c, which the server cannot hold exactly: it keeps numbers as 64-bit "
       "floating-point values and would answer 1.2345678901234568e+29. Use a number it holds "
       "exactly, or a string."},
      {"a command's typed arguments", "korvia2_checkcommand", "typed_arguments",
       Value::Object({{"-x", Value::Object({{"order", Num("9007199254740993")}})}}), "at -x.order"},
      {"times as seconds", "korvia2_notification", "times",
       Value::Object({{"begin", Value::Int(300)}, {"end", Value::Int(3600)}}), ""},
      {"times as a duration text", "korvia2_notification", "times",
       Value::Object({{"begin", Value::String("5m")}}),
       "\"begin\" in \"times\" must be a number of seconds, which is all the server takes there: "
       "write begin = 300 for \"5m\"."},
      {"an end as a duration text", "korvia2_notification", "times",
       Value::Object({{"begin", Value::Int(0)}, {"end", Value::String("1.5h")}}),
       "write end = 5400 for \"1.5h\"."},
      {"a text that is no duration", "korvia2_notification", "times",
       Value::Object({{"begin", Value::String("soon")}}), "write begin = 300."},
      {"a flag", "korvia2_notification", "times", Value::Object({{"end", Value::Bool(true)}}),
       "\"end\" in \"times\" must be a number of seconds"},
      {"no object", "korvia2_notification", "times", Value::Int(300),
       "\"times\" must be an object of numbers of seconds, such as { begin = 300, end = 3600 }."},
      {"times beyond 2^53", "korvia2_notification", "times",
       Value::Object({{"begin", Num("9007199254740993")}}), "at begin"},
  };
  // An ASSERT that fails returns from the whole test, so the rows after it do not run;
  // SCOPED_TRACE names the row that stopped it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tfplugin::Attribute* a = resources.at(c.type).schema.Find(c.attr);
    ASSERT_NE(a, nullptr);
    // Accepted rows need a validator too. Without this check a lost validator would show up as a
    // bad call on the next line rather than as a plain failure.
    ASSERT_TRUE(a->validate != nullptr);
    common::MaybeError err = a->validate(c.value);
    // HasSubstr("") matches every text, so accepted rows need a branch of their own that demands
    // no error.
    if (c.refused.empty()) {
      EXPECT_FALSE(err.has_value()) << err->message();
    } else {
      ASSERT_TRUE(err.has_value());
      EXPECT_THAT(err->message(), HasSubstr(c.refused));
    }
  }
}

// What a read of the server's double gives back, as the state holds it.
TEST(ServerNumbers, ADoubleReadsBackAsTheServerWritesIt) {
  // The literal is itself rounded to 9007199254740992 when compiled, so this expects a whole
  // number back with no digits lost or added.
  EXPECT_EQ(korvia2::NumberOfDouble(9007199254740993.0), Number(int64_t{9007199254740992}));
  // The double nearest to 0.1 is slightly larger than 0.1. Reading back its full binary expansion
  // would make the state differ from a configured 0.1, so the short decimal has to come back.
  EXPECT_EQ(korvia2::NumberOfDouble(0.1), *Number::Parse("0.1"));
  EXPECT_EQ(korvia2::NumberOfDouble(1.2345678901234568e+29).ToString(), "1.2345678901234568e+29");
  // The opposite direction: the thirty-digit integer rounds to the double shown above, which is
  // also the value that the refusal of the typed variable quotes.
  EXPECT_EQ(korvia2::DoubleOfNumber(*Number::Parse("123456789012345678901234567890")),
            1.2345678901234568e+29);
}

}  // namespace
