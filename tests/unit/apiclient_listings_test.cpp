// Listings of a kind with the server's filter expressions, against the fake
// server: the paths sent, the names read, and the server's 404 for no match.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/listings.h"
#include "apiclient/redact.h"
#include "support/fake_server.h"
#include "unit/fake_server_fixture.h"

namespace apiclient {
namespace {

using testsupport::FakeServer;
using Strings = std::vector<std::string>;

// Checks how filters and attribute lists become the query of a listing, and how the replies become
// names, entries or errors. FilterString quotes a value for the filter language, and ListingPath
// percent-encodes the finished expression, so a value passes through two separate encodings. The
// fixture tests send such listings through ListObjectNames and ListObjects to objects planted once
// for the suite, which the tests read but do not change.
TEST(ApiListingPath, QuotesFilterLiteralsAndEncodesTheQuery) {
  EXPECT_EQ(FilterString("db1"), "\"db1\"");
  EXPECT_EQ(FilterString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(FilterString("a\nb\rc\td"), R"("a\nb\rc\td")");
  // Control bytes become three-digit octal escapes, so the digit "1" after \001 cannot be read as
  // part of the escape. The literal is split for the same reason, as "\x011" would be a single hex
  // escape, and the length of 5 keeps the final zero byte.
  EXPECT_EQ(FilterString(std::string("\x01"
                                     "1\x1f\x7f\0",
                                     5)),
            R"("\0011\037\177\000")");
  // Bytes of UTF-8 characters are not control bytes and stay as they are; only the path encoding
  // would change them.
  EXPECT_EQ(FilterString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
  EXPECT_EQ(ListingPath("hosts", ""), "/objects/hosts");
  EXPECT_EQ(ListingPath("services", "host.name==" + FilterString("db 1&x")),
            "/objects/services?filter=host.name%3D%3D%22db%201%26x%22");
  // Attributes as repeated parameters, before the filter, as the server takes them.
  EXPECT_EQ(ListingPath("hosts", "", {"__name"}), "/objects/hosts?attrs=__name");
  // The "&" inside an attribute name becomes %26; left bare, it would end the parameter and start
  // another one.
  EXPECT_EQ(ListingPath("notifications", "notification.host_name==" + FilterString("h"),
                        {"__name", "service_name", "a&b"}),
            "/objects/notifications?attrs=__name&attrs=service_name&attrs=a%26b"
            "&filter=notification.host_name%3D%3D%22h%22");
  EXPECT_EQ(AttrsQuery({}), "");
}

class ApiListingsTest : public fixture::WithFakeServer<> {
 protected:
  // The base class has to run first, because the planting below already uses fake_.
  static void SetUpTestSuite() {
    WithFakeServer::SetUpTestSuite();
    fake_->plantObject("hosts", "db1", R"({"address":"10.0.0.1","groups":["linux"]})");
    // The quote in this name makes a filter built without FilterString break. The host also has no
    // groups, so filters on "linux" must leave it out.
    fake_->plantObject("hosts", "db\"2", R"({"address":"10.0.0.2"})");
    fake_->plantObject("hosts", "web1", R"({"address":"10.0.0.3","groups":["linux"]})");
    fake_->plantObject("services", "db1!ping", R"({"check_command":"ping"})");
    fake_->plantObject("services", "db1!disk", R"({"check_command":"disk"})");
    fake_->plantObject("services", "web1!ping", R"({"check_command":"ping"})");
    fake_->plantObject("notifications", "db1!ping!db1-ping", "{}");
    fake_->plantObject("notifications", "db1!db1", "{}");
  }
  // Clears just the log and the faults, so the objects planted for the suite remain for the next
  // test.
  void SetUp() override {
    fake_->clearRequests();
    fake_->clearFaults();
    server_ = Client();
  }

  Strings Names(const std::string& collection, const std::string& filter) {
    auto names = server_->ListObjectNames(collection, filter);
    EXPECT_TRUE(names) << names.error().message();
    // The placeholder matches none of the expected lists, so a failed listing cannot pass for an
    // empty one.
    return names ? *names : Strings{"(error)"};
  }
};

TEST_F(ApiListingsTest, NamesOfAKindAllOrFiltered) {
  struct Case {
    std::string collection, filter;
    Strings want;
  } cases[] = {
      {"hosts", "", {"db\"2", "db1", "web1"}},
      {"hosts", "host.name==" + FilterString("db\"2"), {"db\"2"}},
      {"hosts", "\"linux\" in host.groups", {"db1", "web1"}},
      {"hosts", "match(\"db*\", host.name)", {"db\"2", "db1"}},
      {"services", "host.name==" + FilterString("db1"), {"db1!disk", "db1!ping"}},
      {"notifications", "host.name==" + FilterString("db1"), {"db1!db1", "db1!ping!db1-ping"}},
      // Terms joined with && work: the spaces go as %20, which the server reads.
      {"hosts", R"(match("*1", host.name) && "linux" in host.groups)", {"db1", "web1"}},
      {"hosts", R"(host.name=="db1" && host.address=="10.0.0.9")", {}},
      // No match: 200 and no results.
      {"services", "host.name==" + FilterString("nobody"), {}},
  };
  // The order counts in this comparison: db"2 comes before db1 because the quote sorts before "1",
  // and db1!disk comes before db1!ping although it was planted later.
  for (const Case& c : cases) EXPECT_EQ(Names(c.collection, c.filter), c.want) << c.filter;
}

// The names come from a listing of names alone; other look-ups name the
// attributes they read, and the entries hold those and the name.
TEST_F(ApiListingsTest, ListingsAskForTheAttributesTheyRead) {
  // The names are of no interest here; the call is made for the path it leaves in the log.
  Names("hosts", "");
  auto entries =
      server_->ListObjects("hosts", "host.name==" + FilterString("db1"), {"address", "__name"});
  ASSERT_TRUE(entries) << entries.error().message();
  ASSERT_EQ(entries->size(), 1u);
  // The host was planted with groups too, but they were not asked for and so are missing from the
  // entry.
  EXPECT_EQ(json::Write(*(*entries)[0].find("attrs")), R"({"__name":"db1","address":"10.0.0.1"})");
  EXPECT_EQ((*entries)[0].find("name")->asString(), "db1");
  std::vector<std::string> paths;
  for (const auto& r : fake_->requests()) paths.push_back(r.path);
  EXPECT_EQ(paths, (Strings{"/v1/objects/hosts?attrs=__name",
                            "/v1/objects/hosts?attrs=address&attrs=__name"
                            "&filter=host.name%3D%3D%22db1%22"}));
}

// The three filters are a misspelt attribute, a syntax error and a raw line break inside a
// literal, which FilterString would have written as \n. Each must differ from a valid filter
// without matches, which gives an empty list.
TEST_F(ApiListingsTest, AFilterTheServerCannotUseIsAnErrorNamingIt) {
  // The server's 404 "No objects found.": the listing was not made.
  for (std::string filter : {R"(host.nmae=="db1")", "host.name ===", "host.name==\"a\nb\""}) {
    SCOPED_TRACE(filter);
    auto names = server_->ListObjectNames("hosts", filter);
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().message(),
              "the server could not use the filter " + Quote(filter) + " of the listing of hosts");
    EXPECT_EQ(names.error().detail(), "No objects found.");
  }
}

TEST_F(ApiListingsTest, RefusalsAndOddResultsAreErrors) {
  // With a count of 1 the fault is used up by the next listing, so the faults added further down
  // meet the calls they are meant for.
  fake_->addFault(R"({"path_prefix":"/v1/objects/users","status":401,"count":1,)"
                  R"("body":"{\"error\":401,\"status\":\"Unauthorized.\"}"})");
  auto refused = server_->ListObjectNames("users", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Unauthorized.");

  // An entry without a name is an error, not a name to skip: a shortened list would look complete.
  fake_->addFault(R"({"path_prefix":"/v1/objects/users","count":1,)"
                  R"("body":"{\"results\":[{\"attrs\":{}}]}"})");
  EXPECT_FALSE(server_->ListObjectNames("users", ""));
  // Here the results are an object where a list belongs, which must not be taken for a listing of
  // one or none.
  fake_->addFault(R"({"path_prefix":"/v1/objects/users","count":1,)"
                  R"("body":"{\"results\":{\"name\":\"x\"}}"})");
  EXPECT_FALSE(server_->ListObjectNames("users", ""));
}

}  // namespace
}  // namespace apiclient
