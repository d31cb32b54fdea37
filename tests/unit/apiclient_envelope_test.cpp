// Decoding a reply body into the envelope, completed from the status line.

#include <gtest/gtest.h>

#include <string>

#include "apiclient/client.h"

namespace apiclient {
namespace {

// One reply and the envelope expected from it. The results are compared as JSON text, where "null"
// stands for a reply that had none.
struct Decoded {
  const char* name;
  const char* body;
  int64_t statusCode;
  const char* statusText;
  // Expected envelope.
  int64_t code;
  const char* status;
  const char* errorString;
  double error;
  const char* results;  // as written
};

// The rules the cases fix: a code in the body beats the status line, and a missing one is taken
// from it. Status falls back to the status text, and ErrorString repeats the final Status whatever
// the reply said. If the code is 0 in both places, ErrorString becomes "Did not get a response
// code." while Status stays "odd". Of duplicate keys the later wins, except that a later null
// leaves Code and Status as they were but does clear results.
TEST(ApiEnvelope, Decodes) {
  const Decoded cases[] = {
      {"results only", R"({"results":[{"name":"web01"}]})", 200, "200 OK", 200, "200 OK", "200 OK",
       0, R"([{"name":"web01"}])"},
      {"error and lower-case status", R"({"error":404,"status":"No objects found."})", 404,
       "404 Not Found", 404, "No objects found.", "No objects found.", 404, "null"},
      {"JSON code wins over the status line", R"({"Code":200})", 500, "500 Internal Server Error",
       200, "500 Internal Server Error", "500 Internal Server Error", 0, "null"},
      {"status text from the status line", "{}", 404, "404 Not Found", 404, "404 Not Found",
       "404 Not Found", 0, "null"},
      {"null body counts as an empty object", "null", 201, "201 Created", 201, "201 Created",
       "201 Created", 0, "null"},
      {"no code anywhere", R"({"Code":0,"Status":"odd"})", 0, "", 0, "odd",
       "Did not get a response code.", 0, "null"},
      {"ErrorString from the reply never survives", R"({"ErrorString":"mine","Status":"s"})", 200,
       "200 OK", 200, "s", "s", 0, "null"},
      {"keys in any letter case", R"({"ERROR":3.5,"CODE":201,"Results":[true],"STATUS":"x"})", 500,
       "500 Internal Server Error", 201, "x", "x", 3.5, "[true]"},
      {"first value only", "{\"Code\":202}\n<html>trailing</html>", 200, "200 OK", 202, "200 OK",
       "200 OK", 0, "null"},
      {"later duplicate wins", R"({"Code":404,"Code":200,"results":[1],"results":{"a":1}})", 500,
       "500 Internal Server Error", 200, "500 Internal Server Error", "500 Internal Server Error",
       0, R"({"a":1})"},
      {"null keeps a member, clears results",
       R"({"Status":"a","status":null,"Code":7,"code":null,"results":[1],"results":null})", 200,
       "200 OK", 7, "a", "a", 0, "null"},
      {"unknown keys skipped", R"({"foo":[{"bar":1.5}],"Code":200})", 500, "500 x", 200, "500 x",
       "500 x", 0, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = DecodeAPIResult(c.body, c.statusCode, c.statusText);
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->Code, c.code);
    EXPECT_EQ(result->Status, c.status);
    EXPECT_EQ(result->ErrorString, c.errorString);
    // Exact comparison of doubles is fine for these values: 0, 3.5 and 404 have exact binary
    // forms.
    EXPECT_EQ(result->Error, c.error);
    EXPECT_EQ(json::Write(result->Results), c.results);
  }
}

// A good status line does not rescue a bad body: each case is decoded with "200 OK" and must still
// fail. Code has to be written as a plain integer, so 200.0 and 2e2 are refused although both
// equal 200, and 9223372036854775808 is one above the largest int64. Keys match in any letter
// case, but the error gives the field's own spelling: "code" is reported as APIResult.Code.
// ErrorString is type-checked even though its value is not kept.
TEST(ApiEnvelope, Fails) {
  struct Case {
    const char* body;
    const char* error;  // exact, or only the "json: " prefix when empty
  } cases[] = {
      {"", ""},
      {"<html><body>Bad Gateway</body></html>", ""},
      {R"({"Code":200)", ""},
      {R"({"Code":200.0})",
       "json: cannot unmarshal number 200.0 into field APIResult.Code of type int64"},
      {R"({"Code":2e2})",
       "json: cannot unmarshal number 2e2 into field APIResult.Code of type int64"},
      {R"({"code":"200"})",
       "json: cannot unmarshal string into field APIResult.Code of type int64"},
      {R"({"Code":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field APIResult.Code of type int64"},
      {R"({"Status":404})",
       "json: cannot unmarshal number 404 into field APIResult.Status of type string"},
      {R"({"errorstring":[]})",
       "json: cannot unmarshal array into field APIResult.ErrorString of type string"},
      {R"({"error":"Not Found"})",
       "json: cannot unmarshal string into field APIResult.error of type float64"},
      {R"([{"Code":200}])", "json: cannot unmarshal array into value of type APIResult"},
      {R"("OK")", "json: cannot unmarshal string into value of type APIResult"},
      {"200", "json: cannot unmarshal number 200 into value of type APIResult"},
  };
  for (const auto& c : cases) {
    auto result = DecodeAPIResult(c.body, 200, "200 OK");
    ASSERT_FALSE(result.ok()) << c.body;
    // Syntax errors leave the expected text empty, so that the test does not depend on the
    // parser's exact wording.
    if (*c.error) {
      EXPECT_EQ(result.error().message(), c.error);
    } else {
      EXPECT_EQ(result.error().message().rfind("json: ", 0), 0u) << result.error().message();
    }
  }
}

}  // namespace
}  // namespace apiclient
