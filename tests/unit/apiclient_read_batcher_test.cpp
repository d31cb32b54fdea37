// Reads of single objects answered together, against the fake server: a read
// alone is its own GET; reads that wait behind one share a listing and each
// gets what its own GET gives; a listing that fails falls back to those GETs;
// a burst reads the whole collection ahead, served only while fresh.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/listings.h"
#include "apiclient/path.h"
#include "apiclient/read_batcher.h"
#include "support/fake_server.h"

namespace apiclient {
namespace {

using testsupport::FakeServer;
using testsupport::LoggedRequest;
using Strings = std::vector<std::string>;

TEST(ApiNamesFilter, NamesEachObjectByItsWholeNameAsAStringLiteral) {
  struct Case {
    const char* collection;
    const char* variable;
  } kinds[] = {{"hosts", "host"},
               {"services", "service"},
               {"dependencies", "dependency"},
               {"scheduleddowntimes", "scheduleddowntime"},
               {"apiusers", "apiuser"}};
  for (const auto& c : kinds) EXPECT_EQ(FilterVariable(c.collection), c.variable);

  EXPECT_EQ(NamesFilter("services", {"db1!ping", "q\"uote", "back\\slash", "caf\xc3\xa9"}),
            R"(service.__name in ["db1!ping", "q\"uote", "back\\slash", "caf)"
            "\xc3\xa9"
            R"("])");
  // Spaces as %20 (the server does not read "+" as a space), every other
  // mark of the filter escaped, "!" and non-ASCII bytes too.
  EXPECT_EQ(ListingPath("hosts", NamesFilter("hosts", {"a b", "c!d", "\xc3\xa9"}), {"__name"}),
            "/objects/hosts?attrs=__name&filter=host.__name%20in%20%5B%22a%20b%22%2C%20%22c%21d"
            "%22%2C%20%22%C3%A9%22%5D");
}

// What a read gave, for comparing with what its own GET gives.
struct Seen {
  bool ok = false;
  std::string error;
  int64_t code = 0;
  std::string status;
  std::string results;  // as JSON
  bool refused = false;

  friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << (s.ok ? "" : "error " + s.error) << " code " << s.code << " status \"" << s.status
      << "\" results " << s.results << (s.refused ? " refused" : "");
}

Seen Of(const common::Result<ObjectReply>& reply) {
  if (!reply) return Seen{false, reply.error().message(), 0, "", "", false};
  return Seen{true,
              "",
              reply->Code,
              reply->Status,
              json::Write(reply->results),
              reply->refusal.has_value()};
}

class ApiReadBatcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fake_ = FakeServer::Start();
    for (const char* name :
         {"db1", "db2", "web1", "q\"uote", "back\\slash", "bang!x", "caf\xc3\xa9", "sp ace"}) {
      fake_->plantObject("hosts", name, R"({"address":"10.0.0.1"})");
    }
    fake_->plantObject("services", "db1!ping", R"({"check_command":"ping"})");
    fake_->plantObject("services", "db1!disk", R"({"check_command":"disk"})");
  }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    fake_->clearFaults();
    fake_->clearRequests();
    server_ = New("root", "secret", fake_->baseURL(), true);
    single_ = New("root", "secret", fake_->baseURL(), true);
    single_->BatchReads(false);
  }

  // What each read gives when sent alone, with no request left in the log.
  std::vector<Seen> Alone(const std::string& collection, const Strings& names) {
    std::vector<Seen> out;
    for (const std::string& name : names)
      out.push_back(Of(single_->GetObject(collection, "name", name)));
    fake_->clearRequests();
    return out;
  }

  // Holds the reply to the GET of `name` for a second, so that reads that
  // come meanwhile wait behind it.
  static void Hold(const std::string& collection, const std::string& name,
                   const std::string& query = "") {
    fake_->addFault(R"({"path":"/v1/objects/)" + collection + "/" + EncodePathSegment(name) +
                    query + R"(","action":"pass","delay":1,"count":1})");
  }

  static void AwaitRequest(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
      for (const LoggedRequest& r : fake_->requests()) {
        if (r.path == path) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "no request for " << path;
  }

  // Reads `held` (its reply held), and once it is in flight each of
  // `names` at the same time; what each gave, `held` first.
  std::vector<Seen> Together(const std::string& collection, const std::string& held,
                             const Strings& names) {
    Hold(collection, held);
    std::vector<Seen> out(names.size() + 1);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { out[0] = Of(server_->ReadObject(collection, "name", held)); });
    AwaitRequest("/v1/objects/" + collection + "/" + EncodePathSegment(held));
    for (size_t i = 0; i < names.size(); ++i) {
      threads.emplace_back(
          [&, i] { out[i + 1] = Of(server_->ReadObject(collection, "name", names[i])); });
    }
    for (std::thread& t : threads) t.join();
    return out;
  }

  // The string literals of a names filter sent as `query`, sorted; the
  // filter itself in parentheses when it is not one.
  static Strings ListedLiterals(const std::string& collection, const std::string& query) {
    std::string filter;
    for (size_t i = 0; i < query.size(); ++i) {
      if (query[i] == '%' && i + 2 < query.size()) {
        filter += static_cast<char>(std::stoi(query.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        filter += query[i];
      }
    }
    std::string head = FilterVariable(collection) + ".__name in [";
    if (filter.substr(0, head.size()) != head || filter.back() != ']') return {"(" + filter + ")"};
    Strings out;
    size_t i = head.size();
    while (i < filter.size() - 1) {
      if (!out.empty()) {
        if (filter.compare(i, 2, ", ") != 0) return {"(" + filter + ")"};
        i += 2;
      }
      size_t end = i + 1;  // past the opening quote
      while (end < filter.size() && filter[end] != '"') end += filter[end] == '\\' ? 2 : 1;
      out.push_back(filter.substr(i, end + 1 - i));
      i = end + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  static Strings Paths() {
    Strings out;
    for (const LoggedRequest& r : fake_->requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  inline static std::unique_ptr<FakeServer> fake_;
  std::shared_ptr<Server> server_;
  std::shared_ptr<Server> single_;
};

TEST_F(ApiReadBatcherTest, AReadAloneIsItsOwnGetAtOnce) {
  for (std::string name : {"db1", "nope"}) {
    Seen want = Alone("hosts", {name})[0];
    EXPECT_EQ(Of(server_->ReadObject("hosts", "name", name)), want);
    EXPECT_EQ(Paths(), Strings{"GET /v1/objects/hosts/" + name});
    fake_->clearRequests();
  }
  auto entries = server_->ReadObjectEntries("hosts", "db1", {"__name"});
  ASSERT_TRUE(entries) << entries.error().message();
  EXPECT_EQ(entries->size(), 1u);
  EXPECT_EQ(Paths(), Strings{"GET /v1/objects/hosts/db1?attrs=__name"});
}

TEST_F(ApiReadBatcherTest, ReadsThatWaitShareOneListingAndEachGetsItsOwnGetsReply) {
  struct Case {
    std::string collection, held;
    Strings names;
  } cases[] = {
      // Names that need escaping, one missing, one asked twice.
      {"hosts",
       "db1",
       {"db2", "q\"uote", "back\\slash", "bang!x", "caf\xc3\xa9", "sp ace", "missing", "db2"}},
      // Composed names by their whole name; a host's name is no service's.
      {"services", "db1!ping", {"db1!disk", "db1!nope", "db1"}},
  };
  for (const Case& c : cases) {
    Strings all{c.held};
    all.insert(all.end(), c.names.begin(), c.names.end());
    std::vector<Seen> want = Alone(c.collection, all);
    EXPECT_EQ(Together(c.collection, c.held, c.names), want) << c.collection;
    Strings paths = Paths();
    ASSERT_EQ(paths.size(), 2u) << ::testing::PrintToString(paths);
    EXPECT_EQ(paths[0], "GET /v1/objects/" + c.collection + "/" + EncodePathSegment(c.held));
    // One listing by the names, each once, in any order.
    std::string prefix = "GET /v1/objects/" + c.collection + "?filter=";
    ASSERT_EQ(paths[1].substr(0, prefix.size()), prefix);
    std::set<std::string> distinct(c.names.begin(), c.names.end());
    Strings literals;
    for (const std::string& name : distinct) literals.push_back(FilterString(name));
    std::sort(literals.begin(), literals.end());
    EXPECT_EQ(ListedLiterals(c.collection, paths[1].substr(prefix.size())), literals);
    fake_->clearRequests();
  }
}

TEST_F(ApiReadBatcherTest, AListingThatFailsFallsBackToEachReadsOwnGet) {
  const Strings names{"db2", "web1", "missing"};
  struct Case {
    const char* what;
    std::string fault;  // on the listing
  } cases[] = {
      {"a refusal", R"("action":"reply","status":500,"body":"{\"error\":500,\"status\":\"x\"}")"},
      {"no reply", R"("action":"close")"},
      {"results that are no list", R"("action":"reply","status":200,"body":"{\"results\":{}}")"},
      {"an entry without a name",
       R"("action":"reply","status":200,"body":"{\"results\":[{\"attrs\":{}}]}")"},
  };
  Strings all{"db1"};
  all.insert(all.end(), names.begin(), names.end());
  std::vector<Seen> want = Alone("hosts", all);
  for (const Case& c : cases) {
    fake_->clearFaults();
    fake_->addFault(R"({"path_prefix":"/v1/objects/hosts?filter=","count":1,)" + c.fault + "}");
    EXPECT_EQ(Together("hosts", "db1", names), want) << c.what;
    Strings paths = Paths();
    // The held GET, the listing, then each read's own GET.
    ASSERT_EQ(paths.size(), 2 + names.size()) << c.what << ::testing::PrintToString(paths);
    for (const std::string& name : names) {
      EXPECT_NE(std::find(paths.begin(), paths.end(), "GET /v1/objects/hosts/" + name), paths.end())
          << c.what << ": " << name;
    }
    fake_->clearRequests();
  }
}

TEST_F(ApiReadBatcherTest, ABurstReadsTheWholeCollectionAheadWhileItIsFresh) {
  ReadBatchLimits limits;
  limits.readAheadAfter = 4;
  limits.snapshotAge = std::chrono::milliseconds(1500);
  server_->SetReadBatchLimitsForTesting(limits);
  const Strings names{"db2", "web1", "bang!x", "missing"};
  Strings all{"db1"};
  all.insert(all.end(), names.begin(), names.end());
  std::vector<Seen> want = Alone("hosts", all);
  EXPECT_EQ(Together("hosts", "db1", names), want);
  // Its size first (by the names), then the whole collection.
  EXPECT_EQ(Paths(), (Strings{"GET /v1/objects/hosts/db1", "GET /v1/objects/hosts?attrs=__name",
                              "GET /v1/objects/hosts"}));

  // Later reads take their entries from it, found or not, with no request.
  fake_->clearRequests();
  for (std::string name : {"sp ace", "db1", "missing"}) {
    Seen one = Alone("hosts", {name})[0];
    EXPECT_EQ(Of(server_->ReadObject("hosts", "name", name)), one) << name;
  }
  EXPECT_EQ(Paths(), Strings{});

  // A write of any object drops it: the next read is sent.
  ASSERT_FALSE(server_->UpdateObject("hosts", "name", "web1", {{"notes", json::Value("n")}}));
  want = {Alone("hosts", {"web1"})[0]};
  EXPECT_EQ(Of(server_->ReadObject("hosts", "name", "web1")), want[0]);
  EXPECT_EQ(Paths(), Strings{"GET /v1/objects/hosts/web1"});
}

TEST_F(ApiReadBatcherTest, AListingAheadIsServedNoLongerThanItsAge) {
  ReadBatchLimits limits;
  limits.readAheadAfter = 3;
  limits.snapshotAge = std::chrono::milliseconds(300);
  server_->SetReadBatchLimitsForTesting(limits);
  // Names only: the listing that tells the size is the one read ahead.
  Hold("hosts", "db1", "?attrs=__name");
  std::vector<std::thread> threads;
  threads.emplace_back([&] { server_->ReadObjectEntries("hosts", "db1", {"__name"}); });
  AwaitRequest("/v1/objects/hosts/db1?attrs=__name");
  for (const char* name : {"db2", "web1", "missing"}) {
    threads.emplace_back([&, name] { server_->ReadObjectEntries("hosts", name, {"__name"}); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Paths(), (Strings{"GET /v1/objects/hosts/db1?attrs=__name",
                              "GET /v1/objects/hosts?attrs=__name"}));
  fake_->clearRequests();
  auto entries = server_->ReadObjectEntries("hosts", "web1", {"__name"});
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
  EXPECT_EQ(Paths(), Strings{});
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  entries = server_->ReadObjectEntries("hosts", "web1", {"__name"});
  ASSERT_TRUE(entries);
  EXPECT_EQ(Paths(), Strings{"GET /v1/objects/hosts/web1?attrs=__name"});
}

TEST_F(ApiReadBatcherTest, ACollectionMuchLargerThanTheBurstIsNotReadWhole) {
  ReadBatchLimits limits;
  limits.readAheadAfter = 3;
  limits.readAheadShare = 1;  // the whole collection only when the burst asks for all of it
  server_->SetReadBatchLimitsForTesting(limits);
  const Strings names{"db2", "web1"};
  std::vector<Seen> want = Alone("hosts", {"db1", "db2", "web1"});
  EXPECT_EQ(Together("hosts", "db1", names), want);
  Strings paths = Paths();
  ASSERT_EQ(paths.size(), 3u) << ::testing::PrintToString(paths);
  EXPECT_EQ(paths[1], "GET /v1/objects/hosts?attrs=__name");
  EXPECT_EQ(paths[2].substr(0, 31), "GET /v1/objects/hosts?filter=ho");
}

// Many readers at once, some while the objects are written: each gets what
// its own GET gives at some moment of its read (a host's notes are only ever
// "" or the one value written).
TEST_F(ApiReadBatcherTest, ManyReadersAtOnceEachGetTheirOwnRecord) {
  ReadBatchLimits limits;
  limits.readAheadAfter = 8;
  server_->SetReadBatchLimitsForTesting(limits);
  const Strings names{"db1", "db2", "web1", "bang!x", "missing"};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string& name = names[(t + i) % names.size()];
        if (t == 0 && i % 5 == 0) {
          server_->UpdateObject("hosts", "name", "db1", {{"notes", json::Value("written")}});
        }
        auto reply = server_->ReadObject("hosts", "name", name);
        if (!reply) {
          ++wrong;
          continue;
        }
        bool missing = name == "missing";
        if (missing != (reply->Code == 404) || missing != reply->results.isNull()) ++wrong;
        if (!missing && (!reply->results.isArray() || reply->results.asArray().size() != 1 ||
                         reply->results.asArray()[0].find("name")->asString() != name)) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Fewer requests than reads: they shared listings.
  EXPECT_LT(Paths().size(), 12u * 25u);
}

}  // namespace
}  // namespace apiclient
