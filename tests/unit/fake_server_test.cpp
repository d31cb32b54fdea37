// Tests of the fake Korvia2 server and its fixture, through plain libcurl.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_server.h"
#include "unit/fake_server_fixture.h"

namespace {

using nlohmann::json;
using testsupport::FakeServer;

// Outcome of one HTTP exchange. rc says whether the transfer worked and status what the server
// answered, and the two must be read apart: a truncated reply in FaultRules has status 200
// together with CURLE_PARTIAL_FILE. When no response arrives, status stays 0 and body empty, as
// for the closed or hanging connections there.
struct Answer {
  CURLcode rc = CURLE_OK;
  long status = 0;
  std::string contentType;
  std::string body;
};

// One request as Perform sends it. The defaults describe a GET with valid root credentials, so a
// test sets only what differs. url has no default and must be the full address, because Perform
// adds no base URL to it.
struct Call {
  std::string method = "GET";
  std::string url;
  std::string body;
  std::string userpwd = "root:secret";  // "" for no auth
  std::vector<std::string> headers;
  // Limit for the whole transfer in milliseconds, not only for connecting. When it runs out,
  // Perform returns with rc CURLE_OPERATION_TIMEDOUT instead of blocking the test run.
  long timeoutMs = 10000;
};

// Write callback for libcurl; user is the std::string set as CURLOPT_WRITEDATA. A body may arrive
// in several pieces, so each one is appended. The data is not null-terminated, hence the explicit
// length. The return value must equal the number of bytes received, since libcurl takes a
// different count for a write error and aborts the transfer.
size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Runs one blocking request on a fresh handle, so no connection, credential or option carries over
// from one call to the next. Failures are reported through rc and not asserted here, which lets
// the tests of broken connections use the same path as the others.
Answer Perform(const FakeServer& server, const Call& call) {
  CURL* curl = curl_easy_init();
  Answer reply;
  curl_slist* headers = nullptr;
  // curl_slist_append returns the head of the list, which goes from null to the first node on the
  // first append, so the result has to be stored back. Equal names stay separate entries: the two
  // X-Twice headers of the first test go out as two header lines.
  for (const auto& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  // libcurl verifies certificates by default and that is left on, so an https request succeeds
  // only if the server's certificate checks out against this file.
  curl_easy_setopt(curl, CURLOPT_CAINFO, server.certPath().c_str());
  // Keeps libcurl from using signals for its timeouts, which do not mix well with a process that
  // runs several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // "*" bypasses the proxy for all hosts. Otherwise a proxy variable in the environment of the
  // test run could divert requests meant for the local server.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeoutMs);
  // Changes only the method word on the request line. Without a body libcurl otherwise acts as for
  // a GET, which suits DELETE; once POSTFIELDS is set it acts as for a POST and sends the body
  // under the method given here.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  // libcurl keeps the POSTFIELDS pointer without copying the data, so call.body must stay
  // unchanged until curl_easy_perform returns. The explicit size keeps the length independent of
  // null bytes in the body.
  if (!call.body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
  }
  // libcurl splits the user from the password at the first colon: "root:secret:" means the
  // password "secret:" and "root:pa:ss" the password "pa:ss". With the option unset no
  // Authorization header goes out, which the first test confirms from the request log.
  if (!call.userpwd.empty()) curl_easy_setopt(curl, CURLOPT_USERPWD, call.userpwd.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  reply.rc = curl_easy_perform(curl);
  // Read whatever rc says. Returning early on an error would lose the status of a reply that broke
  // off in the middle of its body.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  char* ct = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct);
  // The string belongs to the handle and is gone after curl_easy_cleanup, so it is copied here.
  // The pointer is null when the reply had no Content-Type header.
  if (ct) reply.contentType = ct;
  // The handle refers to this list during the transfer, so it can be freed only now. A null list,
  // from a call without headers, is fine here.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

// Fixture for the tests that share the server behind fake_. Several of them create the same names,
// such as host h, and expect 200, and others count objects or logged requests, so each test relies
// on starting without what another one left behind.
class FakeServerTest : public fixture::WithFakeServer<> {
 protected:
  // Sends a request with the default credentials and timeout. path is appended to the base URL as
  // it stands, so the caller percent-encodes names and adds any query: "/objects/hosts" reaches
  // the server as /v1/objects/hosts. rc is not checked here; a failed transfer shows up in the
  // callers as status 0.
  static Answer Api(const std::string& method, const std::string& path,
                    const std::string& body = "") {
    Call call;
    call.method = method;
    call.url = fake_->baseURL() + path;
    call.body = body;
    return Perform(*fake_, call);
  }
};

TEST_F(FakeServerTest, RejectsMissingOrWrongCredentialsAndLogsEveryRequest) {
  const std::string unauthorized =
      R"({"error":401,"status":"Unauthorized. Please check your user credentials."})";
  // Four ways to fail: no credentials, a wrong password, a wrong user, and a password that is
  // right except for a colon at its end. The last would get in if the server cut the password at a
  // second colon. All four must get the same body, so the answer does not tell which part was
  // wrong.
  for (std::string userpwd : {"", "root:wrong", "admin:secret", "root:secret:"}) {
    Call call;
    call.url = fake_->baseURL() + "/objects/hosts/web01";
    call.userpwd = userpwd;
    Answer r = Perform(*fake_, call);
    ASSERT_EQ(r.rc, CURLE_OK) << userpwd;
    EXPECT_EQ(r.status, 401) << userpwd;
    EXPECT_EQ(r.contentType, "application/json") << userpwd;
    EXPECT_EQ(r.body, unauthorized) << userpwd;
  }

  Call call;
  call.method = "PUT";
  call.url = fake_->baseURL() + "/objects/hosts/a%20b?x=1";
  call.body = R"({"attrs":{"address":"192.0.2.1"}})";
  call.headers = {"Accept: application/json", "X-Twice: 1", "X-Twice: 2"};
  // A query it does not understand is refused, and logged as sent.
  EXPECT_EQ(Perform(*fake_, call).status, 400);

  auto log = fake_->requests();
  // Four refused calls plus the PUT: requests turned away for their credentials are logged too,
  // and the PUT is therefore entry 4.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].headerCount("authorization"), 0);
  const auto& put = log[4];
  EXPECT_EQ(put.method, "PUT");
  // The log holds the path undecoded and with its query, so %20 stays %20 here although object
  // names are decoded.
  EXPECT_EQ(put.path, "/v1/objects/hosts/a%20b?x=1");
  EXPECT_EQ(put.body, call.body);
  EXPECT_EQ(put.header("accept"), "application/json");
  // Header lookups ignore case. headerCount counts repeated headers, while header gives the first
  // value and an empty string for an absent one, so only the count can tell absent from empty.
  EXPECT_EQ(put.headerCount("X-TWICE"), 2);
  EXPECT_EQ(put.header("x-twice"), "1");
  EXPECT_EQ(put.header("missing"), "");

  fake_->clearRequests();
  EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(FakeServerTest, BaseURLServesHTMLAndUnknownPathsAre404) {
  for (const char* path : {"", "/"}) {
    Answer r = Api("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.contentType, "text/html") << path;
    EXPECT_NE(r.body.find("<html>"), std::string::npos) << path;
  }
  // "planets" is not a kind the server knows. The text differs from the "No objects found." that a
  // missing object of a known kind gets, so a client can tell the two kinds of 404 apart.
  Answer r = Api("GET", "/objects/planets/earth");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(json::parse(r.body),
            json::parse(R"({"error":404,"status":"The requested path could not be found."})"));
}

// Like the real server: only the templates at the body's top level are
// imported; the object then lists its own short name first. A list inside
// "attrs" is a label, kept as given and never refused; a later change of
// other attributes keeps the list as it is.
TEST_F(FakeServerTest, TemplatesImportFromTheTopLevelOnly) {
  // checkInterval shows whether the template was imported: 60 comes from generic-host, 300 is what
  // a host has without it, and 90 is set by the last body itself. templates is the exact list
  // expected in the read; in "both" it is the label from attrs, without the host's own name,
  // although the import took place.
  struct Case {
    const char* host;
    const char* body;
    int checkInterval;
    json templates;
  } cases[] = {
      {"top",
       R"({"templates":["generic-host"],"attrs":{"check_command":"dummy"}})",
       60,
       {"top", "generic-host"}},
      {"label",
       R"({"attrs":{"check_command":"dummy","templates":["generic-host"]}})",
       300,
       {"generic-host"}},
      {"both",
       R"({"templates":["generic-host"],"attrs":{"check_command":"dummy","templates":["generic-host"]}})",
       60,
       {"generic-host"}},
      {"missing-label",
       R"({"attrs":{"check_command":"dummy","templates":["no-such"]}})",
       300,
       {"no-such"}},
      // The create's own attributes win over the template's.
      {"own",
       R"({"templates":["generic-host"],"attrs":{"check_interval":90}})",
       90,
       {"own", "generic-host"}},
  };
  for (const Case& c : cases) {
    std::string path = std::string("/objects/hosts/") + c.host;
    ASSERT_EQ(Api("PUT", path, c.body).status, 200) << c.host;
    // The read below follows this unrelated change, so it also shows that an update neither
    // imports the labelled templates nor rewrites the stored list.
    ASSERT_EQ(Api("POST", path, R"({"attrs":{"address":"10.0.0.9"}})").status, 200) << c.host;
    json attrs = json::parse(Api("GET", path).body).at("results").at(0).at("attrs");
    EXPECT_EQ(attrs.at("check_interval"), c.checkInterval) << c.host;
    EXPECT_EQ(attrs.at("templates"), c.templates) << c.host;
  }

  Answer refused = Api("PUT", "/objects/hosts/typo",
                       R"({"templates":["no-such"],"attrs":{"check_command":"dummy"}})");
  EXPECT_EQ(refused.status, 500);
  // Compared in full, location included: the path is built from the kind and the object's name,
  // here hosts/typo.conf.
  EXPECT_EQ(json::parse(refused.body).at("results").at(0).at("errors").at(0),
            "Error: Import references unknown template: 'no-such'\nLocation: in "
            "/var/lib/korvia2/api/packages/_api/4febddcb-2253-487b-b6c8-3806f027f01c/conf.d/hosts/"
            "typo.conf: 1:0-1:21");
  // This body would be fine under a new name. It is refused because the failed import just before
  // has already claimed "typo".
  EXPECT_THAT(Api("PUT", "/objects/hosts/typo", R"({"attrs":{"check_command":"dummy"}})").body,
              ::testing::HasSubstr("re-defined: in "));

  // A planted template sets what it holds.
  fake_->plantTemplate("services", "slow", R"({"check_interval":600,"notes":"slow"})");
  // The host has to come first, because a service is refused when the part of its name before "!"
  // names no existing host.
  ASSERT_EQ(Api("PUT", "/objects/hosts/db1", R"({"attrs":{}})").status, 200);
  ASSERT_EQ(Api("PUT", "/objects/services/db1!ping", R"({"templates":["slow"],"attrs":{}})").status,
            200);
  json service = json::parse(Api("GET", "/objects/services/db1!ping").body)["results"][0]["attrs"];
  EXPECT_EQ(service["check_interval"], 600);
  EXPECT_EQ(service["notes"], "slow");
  // The list starts with the short name "ping", not with the full name "db1!ping".
  EXPECT_EQ(service["templates"], json::array({"ping", "slow"}));
}

// Like the real server: groups read back sorted, then those whose rule takes
// the object in, then the parents of nested groups.
TEST_F(FakeServerTest, GroupsAreSortedAndGainRuleAndParentGroups) {
  // The rule "ping*" takes in the services ping and ping6 but not http. No case below names this
  // group in its body, so where it shows up the rule has added it.
  fake_->plantObject("servicegroups", "ping", R"({"assign_name":"ping*","package":"_etc"})");
  fake_->plantObject("usergroups", "zz-na", "{}");
  // Builds the chain zz-nc, zz-nb, zz-na, where each group names the next as its parent. The order
  // of creation matters, since a user group that names a missing group is refused.
  ASSERT_EQ(Api("PUT", "/objects/usergroups/zz-nb", R"({"attrs":{"groups":["zz-na"]}})").status,
            200);
  ASSERT_EQ(Api("PUT", "/objects/usergroups/zz-nc", R"({"attrs":{"groups":["zz-nb"]}})").status,
            200);
  ASSERT_EQ(Api("PUT", "/objects/hosts/h", R"({"attrs":{}})").status, 200);
  // groups is the exact order expected. For u1 the two given names come back sorted, and zz-na is
  // not repeated although it is also the parent of zz-nb. For u2 only zz-nc is given, and its
  // ancestors follow from the nearest up. A user group created without groups reads back null,
  // whereas a service without any reads back an empty list.
  struct Case {
    const char* path;
    const char* body;
    json groups;
  } cases[] = {
      {"/objects/users/u1", R"({"attrs":{"groups":["zz-nb","zz-na"]}})", {"zz-na", "zz-nb"}},
      {"/objects/users/u2", R"({"attrs":{"groups":["zz-nc"]}})", {"zz-nc", "zz-nb", "zz-na"}},
      {"/objects/usergroups/zz-nd", R"({"attrs":{"groups":["zz-nb"]}})", {"zz-nb", "zz-na"}},
      {"/objects/services/h!ping", R"({"attrs":{}})", {"ping"}},
      {"/objects/services/h!ping6", R"({"attrs":{"groups":[]}})", {"ping"}},
      {"/objects/services/h!http", R"({"attrs":{}})", json::array()},
      {"/objects/usergroups/plain", R"({"attrs":{}})", nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Api("PUT", c.path, c.body).status, 200) << c.path;
    json attrs = json::parse(Api("GET", c.path).body).at("results").at(0).at("attrs");
    EXPECT_EQ(attrs.at("groups"), c.groups) << c.path;
    EXPECT_FALSE(attrs.contains("assign_name")) << c.path;
  }
  // This group was planted with assign_name, so its absence here shows that reads hide the
  // attribute, not that it was missing all along.
  json group = json::parse(Api("GET", "/objects/servicegroups/ping").body)["results"][0]["attrs"];
  EXPECT_FALSE(group.contains("assign_name"));
}

TEST_F(FakeServerTest, CreateReadAndCreateErrors) {
  // The name holds a slash, a space and an é, percent-encoded so that %2F does not split the path.
  // The keys beside "attrs" neither stop the create nor change its outcome: the object is read
  // back as "web/01 é" and not as the "x" given in the body.
  Answer created = Api(
      "PUT", "/objects/hosts/web%2F01%20%C3%A9",
      R"({"name":"x","type":"Host","attrs":{"address":"192.0.2.10","display_name":"",)"
      R"("groups":[],"templates":null,"vars":{"os":"linux"},"notes":null},"meta":{},"stuct":{}})");
  EXPECT_EQ(created.status, 200);
  EXPECT_EQ(json::parse(created.body),
            json::parse(R"({"results":[{"code":200,"status":"Object was created"}]})"));

  Answer got = Api("GET", "/objects/hosts/web%2F01%20%C3%A9");
  ASSERT_EQ(got.status, 200);
  json result = json::parse(got.body).at("results").at(0);
  EXPECT_EQ(result["name"], "web/01 \u00e9");
  EXPECT_EQ(result["type"], "Host");
  const json& attrs = result["attrs"];
  EXPECT_EQ(attrs["__name"], "web/01 \u00e9");
  EXPECT_EQ(attrs["address"], "192.0.2.10");
  // An empty or null value can be replaced at the create: the empty display_name reads back as the
  // object's name, null templates as a list holding that name, and null notes as an empty string.
  EXPECT_EQ(attrs["display_name"], "web/01 \u00e9");
  EXPECT_EQ(attrs["templates"], json::array({"web/01 \u00e9"}));
  EXPECT_EQ(attrs["vars"], json::parse(R"({"os":"linux"})"));
  EXPECT_EQ(attrs["notes"], "");
  EXPECT_EQ(attrs["check_interval"], 300);
  // Searched in the raw text because parsed JSON numbers compare equal as 300 and 300.0. The comma
  // after the digits rules out a fraction.
  EXPECT_NE(got.body.find("\"check_interval\":300,"), std::string::npos);

  // Only "!" splits a service's name. The encoded slash stays inside the first part, so host_name
  // is the whole name of the host created above.
  EXPECT_EQ(
      Api("PUT", "/objects/services/web%2F01%20%C3%A9!ping", R"({"attrs":{"vars":{}}})").status,
      200);
  json service = json::parse(
      Api("GET", "/objects/services/web%2F01%20%C3%A9!ping").body)["results"][0]["attrs"];
  EXPECT_EQ(service["host_name"], "web/01 \u00e9");
  EXPECT_EQ(service["name"], "ping");
  EXPECT_EQ(service["vars"], json::object());

  // The order of the cases matters: the second entry for nohost!ping gets the "re-defined" text
  // only because the first was refused just before it. A name held by a real object gets "already
  // exists" instead.
  struct Case {
    const char* path;
    const char* body;
    const char* reason;
  } cases[] = {
      {"/objects/hosts/web%2F01%20%C3%A9", R"({"attrs":{}})",
       "Object 'web/01 \u00e9' already exists."},
      {"/objects/services/nohost!ping", R"({"attrs":{}})",
       "Error: Validation failed for object 'nohost!ping' of type 'Service'; Attribute "
       "'host_name': Object 'nohost' of type 'Host' does not exist.\nLocation: in "
       "/var/lib/korvia2/api/packages/_api/4febddcb-2253-487b-b6c8-3806f027f01c/conf.d/services/"
       "nohost!ping.conf: 1:0-1:21"},
      // Refused at validation before: the name stays refused until a restart.
      {"/objects/services/nohost!ping", R"({"attrs":{}})",
       "Error: Object 'nohost!ping' of type 'Service' re-defined: in "
       "/var/lib/korvia2/api/packages/_api/4febddcb-2253-487b-b6c8-3806f027f01c/conf.d/services/"
       "nohost!ping.conf: 1:0-1:21; previous definition: in "
       "/var/lib/korvia2/api/packages/_api/4febddcb-2253-487b-b6c8-3806f027f01c/conf.d/services/"
       "nohost!ping.conf: 1:0-1:21\nLocation: in "
       "/var/lib/korvia2/api/packages/_api/4febddcb-2253-487b-b6c8-3806f027f01c/conf.d/services/"
       "nohost!ping.conf: 1:0-1:21"},
      {"/objects/hosts/other", R"({"attrs":{"bogus":1}})",
       "Error: Invalid attribute specified: bogus\n"},
  };
  for (const auto& c : cases) {
    Answer r = Api("PUT", c.path, c.body);
    EXPECT_EQ(r.status, 500) << c.path;
    // nlohmann::json reads a braced list of pairs that start with a string as an object, and other
    // braced lists as arrays. The extra braces after "results" therefore make an array with one
    // object in it, and {c.reason} an array with one string.
    json expected = {
        {"results",
         {{{"code", 500}, {"errors", {c.reason}}, {"status", "Object could not be created."}}}}};
    EXPECT_EQ(json::parse(r.body), expected) << c.path;
  }

  Answer bad = Api("PUT", "/objects/hosts/other", "{not json");
  EXPECT_EQ(bad.status, 400);
  // rfind with position 0 tests for a prefix without searching the rest of the text. What follows
  // the prefix is left open.
  EXPECT_EQ(json::parse(bad.body)["status"].get<std::string>().rfind("Invalid request body: ", 0),
            0u)
      << bad.body;

  Answer missing = Api("GET", "/objects/hosts/Web%2F01%20%C3%A9");  // names are case-sensitive
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(json::parse(missing.body),
            json::parse(R"({"error":404,"status":"No objects found."})"));
}

// Like the real server: a refusal at validation keeps the name refused until a
// reset (a restart), one for an unknown attribute does not; templates are read
// by name.
TEST_F(FakeServerTest, ValidationRefusalsPoisonTheNameUntilAReset) {
  EXPECT_EQ(Api("PUT", "/objects/hosts/unk", R"({"attrs":{"bogus":1}})").status, 500);
  EXPECT_EQ(Api("PUT", "/objects/hosts/unk", R"({"attrs":{}})").status, 200);

  // From here on references such as check_command must name existing objects. Host unk could be
  // created above without a check command because that happened before this switch; h2, sent with
  // the same empty attributes, is refused.
  fake_->setValidateReferences(true);
  fake_->plantTemplate("hosts", "linux-host");
  // The notifications belong to host unk, created above. Without it they would be refused for the
  // missing host and not for the reason given here.
  struct Case {
    const char* label;
    const char* path;
    const char* body;
    const char* reason;  // a part of the first refusal
  } cases[] = {
      {"missing reference", "/objects/hosts/h1", R"({"attrs":{"check_command":"nope"}})",
       "Attribute 'check_command': Object 'nope' of type 'CheckCommand' does not exist."},
      {"missing check command", "/objects/hosts/h2", R"({"attrs":{}})",
       "Attribute 'check_command': Attribute must not be empty."},
      {"missing template", "/objects/hosts/h3",
       R"({"templates":["gone"],"attrs":{"check_command":"c"}})",
       "Error: Import references unknown template: 'gone'"},
      {"notification without users", "/objects/notifications/unk!unk",
       R"({"attrs":{"command":"c"}})", "Validation failed: No users/user_groups specified."},
      {"times as a duration text", "/objects/notifications/unk!text",
       R"({"attrs":{"command":"c","users":["u"],"times":{"begin":300,"end":"1h"}}})",
       "Validation failed for object 'unk!text' of type 'Notification'; Attribute 'times' -> "
       "'end': Invalid type."},
      {"times that are no object", "/objects/notifications/unk!flat",
       R"({"attrs":{"command":"c","users":["u"],"times":300}})",
       "Attribute 'times': Invalid type."},
  };
  // Both kinds get a "c" because a host's check_command and a notification's command are looked up
  // in different kinds. Without them the bodies that name "c" could be refused for the missing
  // command.
  fake_->plantObject("checkcommands", "c", "{}");
  fake_->plantObject("notificationcommands", "c", "{}");
  for (const Case& c : cases) {
    Answer refused = Api("PUT", c.path, c.body);
    EXPECT_EQ(refused.status, 500) << c.label;
    EXPECT_THAT(refused.body, ::testing::HasSubstr(c.reason)) << c.label;
    // One body serves hosts and notifications alike. The answer speaks of the name and not of the
    // attributes, so the claim on the name is checked before what the body holds.
    Answer again = Api("PUT", c.path, R"({"attrs":{"check_command":"c","users":["u"]}})");
    EXPECT_THAT(again.body, ::testing::HasSubstr("re-defined: in ")) << c.label;
    // A refused name blocks later creates although there is no object behind it.
    EXPECT_EQ(Api("GET", c.path).status, 404) << c.label;
  }
  EXPECT_EQ(Api("PUT", "/objects/hosts/h4",
                R"({"templates":["linux-host"],"attrs":{"check_command":"c"}})")
                .status,
            200);
  for (const char* name : {"linux-host", "generic-host"}) {
    Answer tmpl = Api("GET", std::string("/templates/hosts/") + name);
    EXPECT_EQ(tmpl.status, 200) << name;
    EXPECT_EQ(json::parse(tmpl.body)["results"][0]["name"], name);
  }
  EXPECT_EQ(json::parse(Api("GET", "/templates/hosts/gone").body),
            json::parse(R"({"error":404,"status":"No templates found."})"));

  // Host h2 was refused above for lacking a check command, and its name was blocked after that.
  // That the same body now succeeds shows two effects of the reset: the name is free again, and
  // references are no longer validated.
  fake_->reset();
  EXPECT_EQ(Api("PUT", "/objects/hosts/h2", R"({"attrs":{}})").status, 200);
}

// The server holds every number as a double and writes it as one (digits
// below 1e17, else in exponent form), and a command's timeout as whole
// seconds, dropping the fraction.
TEST_F(FakeServerTest, NumbersAsTheServerHoldsThem) {
  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, and becomes
  // 9007199254740992. The 30 digits of "huge" lie above 1e17, so that value comes back in exponent
  // form with only the digits a double needs.
  ASSERT_EQ(Api("PUT", "/objects/hosts/n",
                R"({"attrs":{"vars":{"big":9007199254740993,"huge":123456789012345678901234567890,)"
                R"("r":0.1,"n":5,"list":[1.5,-0.0]},"check_interval":9007199254740993}})")
                .status,
            200);
  // Kept as text, because the way the digits are written is what is tested. Parsing would hide the
  // difference between 5 and 5.0; the comma in "n":5, makes it visible.
  std::string read = Api("GET", "/objects/hosts/n").body;
  for (const char* held : {R"("big":9007199254740992)", R"("huge":1.2345678901234568e+29)",
                           R"("r":0.1)", R"("n":5,)", R"("check_interval":9007199254740992)"}) {
    EXPECT_THAT(read, ::testing::HasSubstr(held));
  }
  ASSERT_EQ(
      Api("PUT", "/objects/checkcommands/t", R"({"attrs":{"command":["/bin/true"],"timeout":2.5}})")
          .status,
      200);
  // Fetches the object anew on each call, so the checks see the stored value and not what the
  // reply to the change says.
  auto timeout = [&] {
    return json::parse(
        Api("GET", "/objects/checkcommands/t").body)["results"][0]["attrs"]["timeout"];
  };
  EXPECT_EQ(timeout(), 2);
  // The fraction is dropped toward zero: 2.5 became 2, and -7.9 becomes -7, where rounding down
  // would give -8.
  ASSERT_EQ(Api("POST", "/objects/checkcommands/t", R"({"attrs":{"timeout":-7.9}})").status, 200);
  EXPECT_EQ(timeout(), -7);
  // 1e400 is beyond the largest double, about 1.8e308. The request is refused as a bad one with
  // 400, not as a failed create with 500.
  EXPECT_EQ(Api("PUT", "/objects/hosts/inf", R"({"attrs":{"check_interval":1e400}})").status, 400);
}

TEST_F(FakeServerTest, DeleteRefusesDependantsUnlessCascading) {
  // The two notifications differ in what their names attach them to: web01!ping!web01-ping belongs
  // to the service web01!ping, and web01!web01 to the host itself. Deleting the service must take
  // the first and leave the second. db01 is the bystander that has to survive the cascade from the
  // group.
  fake_->plantObject("hostgroups", "linux", "{}");
  fake_->plantObject("hosts", "web01", R"({"groups":["linux"]})");
  fake_->plantObject("hosts", "db01", "{}");
  fake_->plantObject("services", "web01!ping", "{}");
  fake_->plantObject("notifications", "web01!ping!web01-ping", "{}");
  fake_->plantObject("notifications", "web01!web01", "{}");

  // web01 lists linux among its groups, and that alone makes the group count as used.
  Answer refused = Api("DELETE", "/objects/hostgroups/linux");
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(
      json::parse(refused.body),
      json::parse(
          R"({"results":[{"code":500,"errors":["Object 'linux' of type 'HostGroup' cannot be deleted )"
          R"(because other objects depend on it. Use cascading delete to delete it anyway."],)"
          R"("name":"linux","status":"Object could not be deleted.","type":"HostGroup"}]})"));

  Answer deleted = Api("DELETE", "/objects/services/web01!ping?cascade=1");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(
      json::parse(deleted.body),
      json::parse(
          R"({"results":[{"code":200,"errors":[],"name":"web01!ping","status":"Object was deleted.",)"
          R"("type":"Service"}]})"));
  // objectsJson shows the stored objects as kind, then name, then attributes, so the effect of a
  // cascade can be checked without a request for each object.
  json objects = json::parse(fake_->objectsJson());
  EXPECT_FALSE(objects["notifications"].contains("web01!ping!web01-ping"));
  EXPECT_TRUE(objects["notifications"].contains("web01!web01"));

  // Cascading from the group removes the host and, in turn, its notification.
  EXPECT_EQ(Api("DELETE", "/objects/hostgroups/linux?cascade=1").status, 200);
  objects = json::parse(fake_->objectsJson());
  EXPECT_EQ(objects["hosts"].size(), 1u);
  EXPECT_TRUE(objects["hosts"].contains("db01"));
  EXPECT_TRUE(objects["notifications"].empty());
  EXPECT_EQ(objects.size(), json::parse(fake_->modelJson())["kinds"].size());  // one map per kind

  // The host went with its group, so this is a 404 for a missing object and not a refusal.
  EXPECT_EQ(Api("DELETE", "/objects/hosts/web01").status, 404);
}

// Every relation the server refuses a plain delete for, and what a cascading
// one takes: planted user, then the delete of the used object.
TEST_F(FakeServerTest, DeletesOfUsedObjectsAsTheServer) {
  // The user depends on the used object through an attribute or, where userAttrs is "{}", through
  // its name alone: p!sd belongs to host p. Lists such as ["x","ug"] check that a match counts in
  // a later position too. Planting does not need the other objects to exist; the "x" in those
  // lists and the host h of h!d are never created.
  struct Case {
    std::string usedKind, usedName;  // deleted
    std::string userKind, userName, userAttrs;
  } cases[] = {
      {"checkcommands", "cc", "hosts", "h", R"({"check_command":"cc"})"},
      {"checkcommands", "cc", "services", "h!s", R"({"check_command":"cc"})"},
      {"eventcommands", "ec", "hosts", "h", R"({"event_command":"ec"})"},
      {"eventcommands", "ec", "services", "h!s", R"({"event_command":"ec"})"},
      {"notificationcommands", "nc", "notifications", "h!n", R"({"command":"nc"})"},
      {"timeperiods", "tp", "hosts", "h", R"({"check_period":"tp"})"},
      {"timeperiods", "tp", "services", "h!s", R"({"check_period":"tp"})"},
      {"timeperiods", "tp", "users", "u", R"({"period":"tp"})"},
      {"timeperiods", "tp", "notifications", "h!n", R"({"period":"tp"})"},
      {"timeperiods", "tp", "dependencies", "h!d", R"({"period":"tp","parent_host_name":"p"})"},
      {"usergroups", "ug", "users", "u", R"({"groups":["x","ug"]})"},
      {"usergroups", "ug", "notifications", "h!n", R"({"user_groups":["ug"]})"},
      {"servicegroups", "sg", "services", "h!s", R"({"groups":["sg"]})"},
      {"timeperiods", "tp", "timeperiods", "tp2", R"({"includes":["tp"]})"},
      {"timeperiods", "tp", "timeperiods", "tp2", R"({"excludes":["x","tp"]})"},
      {"zones", "z", "hosts", "h", R"({"zone":"z"})"},
      {"zones", "z", "apiusers", "au", R"({"zone":"z","password":"p"})"},
      {"zones", "z", "zones", "child", R"({"parent":"z"})"},
      {"endpoints", "e", "zones", "z", R"({"endpoints":["e"]})"},
      {"endpoints", "e", "hosts", "h", R"({"command_endpoint":"e"})"},
      {"hostgroups", "hg", "hostgroups", "hg2", R"({"groups":["hg"]})"},
      {"users", "u", "notifications", "h!s!n", R"({"users":["v","u"]})"},
      {"hostgroups", "hg", "hosts", "h", R"({"groups":["hg"]})"},
      {"hosts", "p", "dependencies", "h!d", R"({"parent_host_name":"p"})"},
      {"hosts", "p", "scheduleddowntimes", "p!sd", "{}"},
      {"services", "p!s", "dependencies", "h!d",
       R"({"parent_host_name":"p","parent_service_name":"s"})"},
      {"services", "p!s", "scheduleddowntimes", "p!s!sd", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usedKind + " " + c.usedName + " used by " + c.userKind + " " + c.userName);
    // The cases reuse names such as h and tp. Without the reset, an object left over from a failed
    // case could be what blocks a later delete.
    fake_->reset();
    fake_->plantObject(c.usedKind, c.usedName, "{}");
    fake_->plantObject(c.userKind, c.userName, c.userAttrs);
    std::string path = "/objects/" + c.usedKind + "/" + c.usedName;
    Answer refused = Api("DELETE", path);
    EXPECT_EQ(refused.status, 500);
    // Takes the type name for the message from the stored object, so the table need not pair each
    // kind with its type. This has to happen before the cascading delete, which removes the
    // object.
    std::string type = json::parse(fake_->objectsJson())[c.usedKind][c.usedName]["type"];
    EXPECT_EQ(json::parse(refused.body),
              json::parse(R"({"results":[{"code":500,"errors":["Object ')" + c.usedName +
                          "' of type '" + type +
                          R"(' cannot be deleted because other objects depend on it. )"
                          R"(Use cascading delete to delete it anyway."],"name":")" +
                          c.usedName + R"(","status":"Object could not be deleted.","type":")" +
                          type + R"("}]})"));
    EXPECT_EQ(Api("DELETE", path + "?cascade=1").status, 200);
    json objects = json::parse(fake_->objectsJson());
    // A cascade removes the user as a whole; it does not merely clear the attribute that named the
    // used object.
    EXPECT_FALSE(objects[c.usedKind].contains(c.usedName));
    EXPECT_FALSE(objects[c.userKind].contains(c.userName));
  }

  // Recursively: the check command's host takes its service, whose
  // notification takes nothing else; the unrelated ones stay.
  fake_->reset();
  fake_->plantObject("checkcommands", "cc", "{}");
  fake_->plantObject("hosts", "h", R"({"check_command":"cc"})");
  fake_->plantObject("hosts", "other", R"({"check_command":"ping"})");
  fake_->plantObject("services", "h!s", R"({"check_command":"ping"})");
  fake_->plantObject("services", "other!s", R"({"check_command":"ping"})");
  fake_->plantObject("notifications", "other!s!n", R"({"users":["u"]})");
  fake_->plantObject("dependencies", "other!d", R"({"parent_host_name":"h"})");
  // The cascade goes from cc to host h through check_command, then to h!s through its name and to
  // other!d through parent_host_name. Host other, its service and that service's notification hang
  // on none of these, which leaves one object of each of the three kinds and no dependency.
  EXPECT_EQ(Api("DELETE", "/objects/checkcommands/cc?cascade=1").status, 200);
  json objects = json::parse(fake_->objectsJson());
  EXPECT_EQ(objects["hosts"].size(), 1u);
  EXPECT_EQ(objects["services"].size(), 1u);
  EXPECT_EQ(objects["notifications"].size(), 1u);
  EXPECT_TRUE(objects["dependencies"].empty());
  // Nothing uses it now: a plain delete goes through.
  fake_->plantObject("usergroups", "ug", "{}");
  EXPECT_EQ(Api("DELETE", "/objects/usergroups/ug").status, 200);
}

TEST_F(FakeServerTest, CreatesTheUsedKindsWithTheirNamesSplit) {
  struct Case {
    std::string kind, name, body;
    // Only the attributes listed are compared; others in the reply are ignored. In these braces
    // {{"notes", "n"}} is an object, as each element is a pair starting with a string, while
    // {"tp", "legacy-timeperiod"} is an array of two strings.
    json want;  // attributes read back
  } cases[] = {
      {"timeperiods",
       "tp",
       R"({"attrs":{"ranges":{"monday":"09:00-17:00"}}})",
       {{"display_name", "tp"}, {"templates", {"tp", "legacy-timeperiod"}}}},
      {"usergroups",
       "ug",
       R"({"attrs":{"display_name":"Operators"}})",
       {{"display_name", "Operators"}, {"templates", {"ug"}}}},
      {"servicegroups", "sg", R"({"attrs":{"notes":"n"}})", {{"notes", "n"}}},
      {"notificationcommands",
       "nc",
       R"({"attrs":{"command":["/bin/true"]}})",
       {{"templates", {"nc", "plugin-notification-command"}}}},
      {"eventcommands",
       "ec",
       R"({"attrs":{"command":["/bin/true"]}})",
       {{"templates", {"ec", "plugin-event-command"}}}},
      {"dependencies",
       "h!d",
       R"({"attrs":{"parent_host_name":"p"}})",
       {{"name", "d"}, {"child_host_name", "h"}, {"child_service_name", ""}}},
      {"dependencies",
       "h!s!d",
       R"({"attrs":{"parent_host_name":"p"}})",
       {{"name", "d"}, {"child_host_name", "h"}, {"child_service_name", "s"}}},
      {"scheduleddowntimes",
       "h!s!sd",
       R"({"attrs":{"author":"ops","comment":"c"}})",
       {{"name", "sd"}, {"host_name", "h"}, {"service_name", "s"}, {"package", "_api"}}},
  };
  // The hosts and the service that the cases refer to, with h before h!s because the service needs
  // its host. The replies are not checked here, so a failure shows up in the first case that needs
  // the object.
  Api("PUT", "/objects/hosts/h", "{}");
  Api("PUT", "/objects/hosts/p", "{}");
  Api("PUT", "/objects/services/h!s", "{}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + "/" + c.name);
    ASSERT_EQ(Api("PUT", "/objects/" + c.kind + "/" + c.name, c.body).status, 200);
    json attrs =
        json::parse(Api("GET", "/objects/" + c.kind + "/" + c.name).body)["results"][0]["attrs"];
    // attrs is not const, so attrs[key] yields null for a missing key instead of throwing. That is
    // enough here because no expected value is null.
    for (const auto& [key, value] : c.want.items()) EXPECT_EQ(attrs[key], value) << key;
  }
  // A dependency needs its parent; one on a missing host is refused.
  EXPECT_EQ(Api("PUT", "/objects/dependencies/h!x", R"({"attrs":{}})").status, 500);
  EXPECT_EQ(
      Api("PUT", "/objects/dependencies/h!x", R"({"attrs":{"parent_host_name":"no"}})").status,
      500);
  // The server takes a service's host and name from the first two parts and
  // drops the rest, answering as for any create.
  ASSERT_EQ(Api("PUT", "/objects/services/h!x!y", "{}").body,
            R"({"results":[{"code":200,"status":"Object was created"}]})");
  json split = json::parse(Api("GET", "/objects/services/h!x").body)["results"][0]["attrs"];
  EXPECT_EQ(split["__name"], "h!x");
  EXPECT_EQ(split["name"], "x");
  // The object is stored as h!x only. The longer name that the create was sent under finds
  // nothing.
  EXPECT_EQ(Api("GET", "/objects/services/h!x!y").status, 404);
  // The server's own rules made this one.
  fake_->plantObject("services", "h!ping4", R"({"package":"_etc"})");
  EXPECT_EQ(json::parse(fake_->objectsJson())["services"]["h!ping4"]["package"], "_etc");
}

// The node's own zone and endpoint are there from the start and after a reset;
// every object left without a zone is in the node's.
TEST_F(FakeServerTest, TheNodesZoneAndEndpointAreThereFromTheStart) {
  json objects = json::parse(fake_->objectsJson());
  EXPECT_EQ(objects["zones"]["vm"]["endpoints"], json::array({"vm"}));
  EXPECT_EQ(objects["zones"]["vm"]["package"], "_etc");
  EXPECT_EQ(objects["endpoints"]["vm"]["port"], "5665");
  ASSERT_EQ(Api("PUT", "/objects/usergroups/ug", R"({"attrs":{}})").status, 200);
  EXPECT_EQ(json::parse(Api("GET", "/objects/usergroups/ug").body)["results"][0]["attrs"]["zone"],
            "vm");
  // A cluster node planted by a test, listed by a zone created through the API.
  fake_->plantObject("endpoints", "node2", R"({"host":"192.0.2.2"})");
  ASSERT_EQ(
      Api("PUT", "/objects/zones/sat", R"({"attrs":{"parent":"vm","endpoints":["node2"]}})").status,
      200);
  // all_parents is not part of the create. It is derived from parent, and since vm has no zone
  // above it, the list for sat ends there.
  EXPECT_EQ(
      json::parse(Api("GET", "/objects/zones/sat").body)["results"][0]["attrs"]["all_parents"],
      json::array({"vm"}));
  fake_->reset();
  objects = json::parse(fake_->objectsJson());
  // The counts show that sat and node2 are gone after the reset, and that only the node's own zone
  // and endpoint remain.
  EXPECT_EQ(objects["zones"].size(), 1u);
  EXPECT_TRUE(objects["zones"].contains("vm"));
  EXPECT_EQ(objects["endpoints"].size(), 1u);
}

// An object created with few attributes reads back every attribute with the
// server's default, as the real server's full reads show them.
TEST_F(FakeServerTest, ReadsCarryTheServersDefaults) {
  // Defaults that hosts and services have in common. Some are null and some are an empty string or
  // list, and the difference counts: the comparison below is exact, so null does not pass for "".
  const json checkable = {
      {"action_url", ""},
      {"check_period", ""},
      {"check_timeout", nullptr},
      {"command_endpoint", ""},
      {"enable_active_checks", true},
      {"enable_event_handler", true},
      {"enable_flapping", false},
      {"enable_notifications", true},
      {"enable_passive_checks", true},
      {"enable_perfdata", true},
      {"event_command", ""},
      {"flapping_ignore_states", nullptr},
      {"flapping_threshold", 0},
      {"flapping_threshold_high", 30},
      {"flapping_threshold_low", 25},
      {"groups", json::array()},
      {"icon_image", ""},
      {"icon_image_alt", ""},
      {"max_check_attempts", 3},
      {"notes", ""},
      {"notes_url", ""},
      {"check_interval", 300},
      {"retry_interval", 60},
      {"volatile", false},
      {"vars", nullptr},
      {"zone", "vm"},
      {"last_check_result", nullptr},
      {"acknowledgement", 0},
  };
  json host = checkable;
  // update adds keys or overwrites them in a copy, so checkable itself stays as it is for the
  // service below.
  host.update({{"address", ""}, {"address6", ""}, {"display_name", "h"}, {"templates", {"h"}}});
  json service = checkable;
  service.update({{"host_name", "h"}, {"display_name", "s"}});
  struct Case {
    std::string kind, name, body;
    json want;
    // Attributes that must not appear at all, as opposed to those expected with the value null. An
    // API user's password belongs here, and so does vars for kinds that have none.
    std::vector<std::string> absent;
  } cases[] = {
      {"hosts", "h", R"({"attrs":{"check_command":"dummy"}})", host, {}},
      {"services", "h!s", R"({"attrs":{"check_command":"dummy"}})", service, {}},
      {"users",
       "u",
       R"({"attrs":{}})",
       {{"email", ""},
        {"enable_notifications", true},
        {"groups", json::array()},
        {"pager", ""},
        {"period", ""},
        {"states", json::array()},
        {"types", json::array()},
        {"last_notification", 0},
        {"zone", "vm"}},
       {}},
      {"notifications",
       "h!n",
       R"({"attrs":{"command":"c","users":["u"]}})",
       {{"command_endpoint", ""},
        {"interval", 1800},
        {"period", ""},
        {"times", nullptr},
        {"user_groups", json::array()},
        {"service_name", ""},
        {"notified_problem_users", json::array()}},
       {}},
      {"timeperiods",
       "tp",
       R"({"attrs":{}})",
       {{"excludes", json::array()},
        {"includes", json::array()},
        {"prefer_includes", true},
        {"ranges", nullptr},
        {"templates", {"tp", "legacy-timeperiod"}}},
       {}},
      {"eventcommands",
       "ec",
       R"({"attrs":{"command":["/bin/true"]}})",
       {{"arguments", nullptr}, {"env", nullptr}, {"timeout", 60}, {"zone", "vm"}},
       {}},
      {"dependencies",
       "h!d",
       R"({"attrs":{"parent_host_name":"h"}})",
       {{"disable_checks", false},
        {"disable_notifications", true},
        {"ignore_soft_states", true},
        {"period", ""},
        {"states", nullptr}},
       {}},
      {"apiusers",
       "au",
       R"({"attrs":{"password":"s3cret"}})",
       {{"client_cn", ""}, {"permissions", nullptr}, {"zone", "vm"}},
       {"password", "password_hash", "vars"}},
      {"zones",
       "gz",
       R"({"attrs":{"global":true}})",
       {{"all_parents", json::array()},
        {"endpoints", nullptr},
        {"global", true},
        {"parent", ""},
        {"zone", "vm"},
        {"templates", {"gz"}}},
       {"vars"}},
  };
  ASSERT_EQ(Api("PUT", "/objects/hosts/hh", R"({"attrs":{}})").status, 200);
  // The order of the table matters: its first case creates host h, which the service, the
  // notification and the dependency further down need.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + "/" + c.name);
    ASSERT_EQ(Api("PUT", "/objects/" + c.kind + "/" + c.name, c.body).status, 200);
    json attrs =
        json::parse(Api("GET", "/objects/" + c.kind + "/" + c.name).body)["results"][0]["attrs"];
    for (const auto& [key, value] : c.want.items()) {
      // Needed before the comparison, because attrs[key] yields null for a missing key. An absent
      // attribute would otherwise pass wherever the default is null, as with check_timeout.
      ASSERT_TRUE(attrs.contains(key)) << key;
      EXPECT_EQ(attrs[key], value) << key;
    }
    for (const std::string& key : c.absent) EXPECT_FALSE(attrs.contains(key)) << key;
    // find gives the offset at which "conf.d/", the kind and a slash begin. It must equal the
    // length of the package directory's path, so nothing lies between that directory and conf.d.
    EXPECT_EQ(
        attrs["source_location"]["path"].get<std::string>().find("conf.d/" + c.kind + "/"),
        std::string("/var/lib/korvia2/api/packages/_api/4febddcb-2253-487b-b6c8-3806f027f01c/")
            .size());
  }
}

// What the server refuses at a create beyond the host or service a name
// needs: each refusal poisons the name; what no test sends without its
// target is checked without validate_references.
TEST_F(FakeServerTest, CreatesRefusedForWhatTheKindNeedsOrNamesAMissingObject) {
  // Targets that do exist, so that the cases can mix them with missing ones: tp1 includes both tp
  // and "gone", and the refusal has to be about "gone".
  fake_->plantObject("timeperiods", "tp", "{}");
  fake_->plantObject("hosts", "h", "{}");
  // reason may be the whole message or a part of it. Numbers in it are list positions from 0: for
  // au1 the plain string at 0 is accepted and the filter of the entry at 1 is not, hence '1' ->
  // 'filter'. Some cases come in pairs that mark a limit: au4 lacks a password while au5 gets by
  // with client_cn, and the check_interval "often" fails while the text "60" is converted.
  struct Case {
    std::string path, body;
    std::string reason;  // "" when created
  } cases[] = {
      {"/objects/apiusers/au1",
       R"({"attrs":{"password":"p","permissions":["objects/query/Host",)"
       R"({"permission":"objects/query/Service","filter":"{{ true }}"}]}})",
       "Error: Validation failed for object 'au1' of type 'ApiUser'; Attribute 'permissions' -> "
       "'1' -> 'filter': Invalid type.\n"},
      {"/objects/apiusers/au2", R"({"attrs":{"password":"p","permissions":[7]}})",
       "Attribute 'permissions' -> '0': Invalid type."},
      {"/objects/apiusers/au3", R"({"attrs":{"password":"p","permissions":"objects/query/Host"}})",
       "Attribute 'permissions': Invalid type."},
      {"/objects/apiusers/au4", R"({"attrs":{"permissions":["*"]}})",
       "Attribute 'password': Attribute must not be empty."},
      {"/objects/apiusers/au5", R"({"attrs":{"client_cn":"agent1","permissions":["*"]}})", ""},
      {"/objects/zones/z1", R"({"attrs":{"parent":"nonexistent"}})",
       "Error: Validation failed for object 'z1' of type 'Zone'; Attribute 'parent': Object "
       "'nonexistent' of type 'Zone' does not exist.\n"},
      {"/objects/zones/z2", R"({"attrs":{}})", "Attribute 'parent': Attribute must not be empty."},
      {"/objects/zones/z3", R"({"attrs":{"parent":"vm","endpoints":["gone"]}})",
       "Attribute 'endpoints': Object 'gone' of type 'Endpoint' does not exist."},
      {"/objects/zones/z4", R"({"attrs":{"parent":"vm","endpoints":["vm"]}})", ""},
      {"/objects/endpoints/e1", R"({"attrs":{"host":"127.0.0.2","port":"5665"}})",
       "Error: Endpoint 'e1' does not belong to a zone.\n"},
      {"/objects/hosts/h1", R"({"attrs":{"check_period":"gone"}})",
       "Attribute 'check_period': Object 'gone' of type 'TimePeriod' does not exist."},
      {"/objects/hosts/h2", R"({"attrs":{"event_command":"gone"}})",
       "Attribute 'event_command': Object 'gone' of type 'EventCommand' does not exist."},
      {"/objects/hosts/h3", R"({"attrs":{"command_endpoint":"gone"}})",
       "Attribute 'command_endpoint': Object 'gone' of type 'Endpoint' does not exist."},
      {"/objects/hosts/h4", R"({"attrs":{"zone":"gone"}})",
       "Attribute 'zone': Object 'gone' of type 'Zone' does not exist."},
      {"/objects/services/h!s1", R"({"attrs":{"check_period":"gone"}})",
       "Attribute 'check_period': Object 'gone' of type 'TimePeriod' does not exist."},
      {"/objects/users/u1", R"({"attrs":{"period":"gone"}})",
       "Attribute 'period': Object 'gone' of type 'TimePeriod' does not exist."},
      {"/objects/notifications/h!n1", R"({"attrs":{"period":"gone"}})",
       "Attribute 'period': Object 'gone' of type 'TimePeriod' does not exist."},
      {"/objects/dependencies/h!d1", R"({"attrs":{"parent_host_name":"h","period":"gone"}})",
       "Attribute 'period': Object 'gone' of type 'TimePeriod' does not exist."},
      {"/objects/timeperiods/tp1", R"({"attrs":{"includes":["tp","gone"]}})",
       "Attribute 'includes': Object 'gone' of type 'TimePeriod' does not exist."},
      {"/objects/timeperiods/tp2", R"({"attrs":{"excludes":["gone"]}})",
       "Attribute 'excludes': Object 'gone' of type 'TimePeriod' does not exist."},
      {"/objects/usergroups/ug1", R"({"attrs":{"groups":["gone"]}})",
       "Attribute 'groups': Object 'gone' of type 'UserGroup' does not exist."},
      {"/objects/hosts/h6", R"({"attrs":{"check_interval":"often"}})",
       "Error: Error while evaluating expression: Can't convert 'often' to a floating point "
       "number.\n"},
      {"/objects/zones/z5", R"({"attrs":{"global":"yes"}})",
       "Can't convert 'yes' to a floating point number."},
      {"/objects/hosts/h7", R"({"attrs":{"check_interval":"60","volatile":true}})", ""},
      {"/objects/checkcommands/cc1", R"({"attrs":{"command":["x"],"zone":"gone"}})",
       "Attribute 'zone': Object 'gone' of type 'Zone' does not exist."},
      // Names tests create without their targets stay behind validate_references.
      {"/objects/hosts/h5",
       R"({"attrs":{"check_command":"gone","groups":["gone"],"check_period":"tp","zone":"vm",)"
       R"("command_endpoint":"vm"}})",
       ""},
      {"/objects/notifications/h!n2", R"({"attrs":{"command":"gone","users":["gone"]}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Answer r = Api("PUT", c.path, c.body);
    // A created object has to be readable, and the checks for refusals below do not apply to it.
    // Each case has a name of its own, because a refusal would block a second case under the same
    // name.
    if (c.reason.empty()) {
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(Api("GET", c.path).status, 200);
      continue;
    }
    EXPECT_EQ(r.status, 500);
    json body = json::parse(r.body);
    EXPECT_EQ(body["results"][0]["status"], "Object could not be created.");
    EXPECT_THAT(body["results"][0]["errors"][0].get<std::string>(), ::testing::HasSubstr(c.reason));
    EXPECT_EQ(Api("GET", c.path).status, 404);
    // Sent with no attributes at all, the name is still refused, so it is the name that is blocked
    // and not the first body.
    EXPECT_THAT(Api("PUT", c.path, R"({"attrs":{}})").body,
                ::testing::HasSubstr("re-defined: in "));
  }
  // Compared as raw text, so the order of the keys and the spacing count as well. The valid
  // "global" beside the unknown attribute does not help: the create is refused as a whole.
  EXPECT_EQ(Api("PUT", "/objects/zones/bad", R"({"attrs":{"global":true,"no_such":1}})").body,
            R"({"results":[{"code":500,"errors":["Error: Invalid attribute specified: )"
            R"(no_such\n"],"status":"Object could not be created."}]})");
}

// An API user's password is kept but never read back; it can be changed, the
// attributes a create alone sets cannot.
TEST_F(FakeServerTest, ModificationsAsTheServerAnswersThem) {
  ASSERT_EQ(Api("PUT", "/objects/apiusers/au",
                R"({"attrs":{"password":"s3cret","permissions":["objects/query/Host"]}})")
                .status,
            200);
  ASSERT_EQ(Api("PUT", "/objects/hosts/h", R"({"attrs":{}})").status, 200);
  ASSERT_EQ(Api("PUT", "/objects/zones/z", R"({"attrs":{"global":true}})").status, 200);
  // code and status are those of the one result inside the reply; the HTTP status is 200 even for
  // a refused change. The two error texts tell cases apart: an attribute the kind has but does not
  // let change "cannot be modified", one it lacks has an "Invalid field ID". So all_parents gives
  // the first on a zone and the second on a host.
  struct Case {
    std::string path, body;
    int code;
    std::string status;
  } cases[] = {
      {"/objects/apiusers/au", R"({"attrs":{"password":"n3w"}})", 200, "Attributes updated."},
      {"/objects/apiusers/au", R"({"attrs":{"zone":"z"}})", 500,
       "Attribute 'zone' could not be set: Error: Attribute cannot be modified.\n"},
      {"/objects/hosts/h", R"({"attrs":{"zone":"z"}})", 500,
       "Attribute 'zone' could not be set: Error: Attribute cannot be modified.\n"},
      {"/objects/hosts/h", R"({"attrs":{"volatile":true,"groups":["x"]}})", 500,
       "Attribute 'groups' could not be set: Error: Attribute cannot be modified.\n"},
      {"/objects/zones/z", R"({"attrs":{"templates":["x"]}})", 500,
       "Attribute 'templates' could not be set: Error: Attribute cannot be modified.\n"},
      {"/objects/zones/z", R"({"attrs":{"vars":{}}})", 500,
       "Attribute 'vars' could not be set: Error: Invalid field ID.\n"},
      {"/objects/zones/z", R"({"attrs":{"all_parents":[]}})", 500,
       "Attribute 'all_parents' could not be set: Error: Attribute cannot be modified.\n"},
      {"/objects/hosts/h", R"({"attrs":{"all_parents":[]}})", 500,
       "Attribute 'all_parents' could not be set: Error: Invalid field ID.\n"},
      {"/objects/hosts/h", R"({"attrs":{"active":false}})", 500,
       "Attribute 'active' could not be set: Error: Attribute cannot be modified.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    Answer r = Api("POST", c.path, c.body);
    EXPECT_EQ(r.status, 200);
    json result = json::parse(r.body)["results"][0];
    EXPECT_EQ(result["code"], c.code);
    EXPECT_EQ(result["status"], c.status);
  }
  json objects = json::parse(fake_->objectsJson());
  EXPECT_EQ(objects["apiusers"]["au"]["password"], "n3w");
  EXPECT_EQ(objects["hosts"]["h"]["zone"], "vm");
  // volatile was sent together with the refused groups and still took effect, so a refusal does
  // not undo the other attributes of the same body.
  EXPECT_EQ(objects["hosts"]["h"]["volatile"], true);
  // Three ways to reach the user: a plain read, a read that asks for the password by name, and the
  // listing. The raw text is searched, so neither the value nor the key may turn up anywhere in
  // the reply.
  for (const char* path :
       {"/objects/apiusers/au", "/objects/apiusers/au?attrs=password&attrs=client_cn",
        "/objects/apiusers"}) {
    Answer r = Api("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body.find("n3w"), std::string::npos) << path;
    EXPECT_EQ(r.body.find("password"), std::string::npos) << path;
  }
  // A filter cannot find an API user by its password.
  EXPECT_EQ(Api("GET", "/objects/apiusers?filter=apiuser.password%3D%3D%22n3w%22").status, 404);
}

TEST_F(FakeServerTest, ListingsAnswerNoMatchWith200AndABadFilterWith404) {
  fake_->plantObject("hosts", "h", R"({"check_command":"ping"})");
  const json notFound = json::parse(R"({"error":404,"status":"No objects found."})");
  // "nmae" is an attribute that does not exist, and it makes the whole filter fail instead of
  // matching nothing. No dependency is planted, yet the misspelt filter on dependencies still gets
  // 404, so attribute names are checked even when there is no object to try them on.
  struct Case {
    std::string path;
    long status;
    json body;
  } cases[] = {
      {"/objects/hosts?filter=host.name%3D%3D%22nobody%22", 200, json::parse(R"({"results":[]})")},
      {"/objects/dependencies?filter=dependency.child_host_name%3D%3D%22h%22", 200,
       json::parse(R"({"results":[]})")},
      {"/objects/hosts?filter=host.nmae%3D%3D%22h%22", 404, notFound},
      {"/objects/dependencies?filter=dependency.nmae%3D%3D%22h%22", 404, notFound},
      {"/objects/hosts?filter=host.name%20%3D%3D%3D", 404, notFound},
      // A raw newline inside a literal is a syntax error; its escape is not.
      {"/objects/hosts?filter=host.name%3D%3D%22a%0Ab%22", 404, notFound},
      {"/objects/hosts?filter=host.name%3D%3D%22a%5Cnb%22", 200, json::parse(R"({"results":[]})")},
  };
  for (const Case& c : cases) {
    Answer r = Api("GET", c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(json::parse(r.body), c.body) << c.path;
  }
}

TEST_F(FakeServerTest, ControlPlantPatchRemove) {
  // The control calls take the name as it is, with its space and slash; only the request path
  // below needs it percent-encoded.
  fake_->plantObject("hosts", "a b/c", R"({"address":"192.0.2.1"})");
  fake_->patchObject("hosts", "a b/c", R"({"address":"192.0.2.2"})");
  json attrs = json::parse(Api("GET", "/objects/hosts/a%20b%2Fc").body)["results"][0]["attrs"];
  EXPECT_EQ(attrs["address"], "192.0.2.2");
  // Not planted, so a planted object gets its defaults filled in as a created one does.
  EXPECT_EQ(attrs["display_name"], "a b/c");
  fake_->removeObject("hosts", "a b/c");
  EXPECT_EQ(Api("GET", "/objects/hosts/a%20b%2Fc").status, 404);
  // Patching needs an existing object. For a missing one it throws and does not create it.
  EXPECT_THROW(fake_->patchObject("hosts", "a b/c", "{}"), std::runtime_error);
}

// Queries the server understands are answered; any other is refused with 400
// naming the parameter, never ignored.
TEST_F(FakeServerTest, RefusesQueryParametersItDoesNotUnderstand) {
  fake_->plantObject("hosts", "web01", "{}");
  // The order matters for the last two rows: the refused DELETE must leave web01 in place, or the
  // cascading one after it would get 404 instead of 200.
  struct Case {
    std::string method, path;
    int status;
  } cases[] = {
      {"GET", "/objects/hosts", 200},
      {"GET", "/objects/hosts?filter=host.name%3D%3D%22web01%22", 200},
      {"GET", "/objects/hosts?attrs=address", 200},
      {"GET", "/objects/hosts?attr=address", 400},
      {"GET", "/objects/hosts/web01?cascade=1", 400},
      {"PUT", "/objects/hosts/web02?x=1", 400},
      {"DELETE", "/objects/hosts/web01?force=1", 400},
      {"DELETE", "/objects/hosts/web01?cascade=1", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    Answer r = Api(c.method, c.path, c.method == "PUT" ? "{}" : "");
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 400) {
      // Cuts the parameter's name out of the path: "/objects/hosts?attr=address" gives
      // "attr=address" and then "attr".
      std::string name = c.path.substr(c.path.find('?') + 1);
      name = name.substr(0, name.find('='));
      EXPECT_NE(r.body.find("unknown query parameter '" + name + "'"), std::string::npos) << r.body;
    }
  }
}

// As the real server: `attrs`, repeated for several, keeps only the attributes
// named that the object has, in a listing and in a get; the rest of each
// result stays.
TEST_F(FakeServerTest, AttrsParametersSelectAttributes) {
  fake_->plantObject("hosts", "web01", R"({"address":"192.0.2.1","zone":"z1"})");
  fake_->plantObject("services", "web01!ping", R"({"check_command":"ping"})");
  // attrs is compared as a whole, so one attribute too many fails the case. A name the object does
  // not have, like no_such, is left out without an error, and an empty attrs= selects nothing and
  // leaves an empty object.
  struct Case {
    std::string path;
    json attrs;  // of the first result
    size_t results;
  } cases[] = {
      {"/objects/hosts?attrs=__name", {{"__name", "web01"}}, 1},
      {"/objects/hosts?attrs=__name&attrs=zone&attrs=no_such",
       {{"__name", "web01"}, {"zone", "z1"}},
       1},
      {"/objects/hosts/web01?attrs=address", {{"address", "192.0.2.1"}}, 1},
      {"/objects/services?attrs=host_name&filter=service.host_name%3D%3D%22web01%22",
       {{"host_name", "web01"}},
       1},
      {"/objects/hosts?attrs=", json::object(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Answer r = Api("GET", c.path);
    ASSERT_EQ(r.status, 200) << r.body;
    json doc = json::parse(r.body);
    ASSERT_EQ(doc["results"].size(), c.results);
    const json& first = doc["results"][0];
    EXPECT_EQ(first["attrs"], c.attrs);
    // The selection narrows attrs only; these keys must be there even when attrs is empty.
    EXPECT_TRUE(first.contains("name") && first.contains("type") && first.contains("joins") &&
                first.contains("meta"))
        << r.body;
  }
}

TEST_F(FakeServerTest, FaultRules) {
  // rc and status show how far a reply got. "close" ends before the first byte, "reset" breaks the
  // connection while libcurl waits for data, and "hang" runs into the timeout. "truncate" delivers
  // the status and 7 of the 14 body bytes, which libcurl reports as a partial file. A rule without
  // a path or method applies to this GET as well.
  struct Case {
    const char* rule;
    CURLcode rc;
    long status;
    const char* body;
  } cases[] = {
      {R"({"path":"/v1/objects/hosts/x","status":500,"body":"{\"error\":500}","headers":{"X-A":"1"}})",
       CURLE_OK, 500, R"({"error":500})"},
      {R"({"action":"close"})", CURLE_GOT_NOTHING, 0, ""},
      {R"({"action":"reset"})", CURLE_RECV_ERROR, 0, ""},
      {R"({"action":"truncate","status":200,"body":"{\"results\":[]}"})", CURLE_PARTIAL_FILE, 200,
       R"({"resul)"},
      {R"({"action":"hang"})", CURLE_OPERATION_TIMEDOUT, 0, ""},
      {R"({"method":"GET","path_prefix":"/v1/objects/","delay":0.2,"status":403,"body":"no"})",
       CURLE_OK, 403, "no"},
  };
  for (const auto& c : cases) {
    // Drops the rule of the case before, which would match this request too.
    fake_->clearFaults();
    fake_->addFault(c.rule);
    Call call;
    call.url = fake_->baseURL() + "/objects/hosts/x";
    // Short enough that the hanging case ends soon, yet long enough for the case with the 0.2
    // delay to get its answer.
    call.timeoutMs = 700;
    Answer r = Perform(*fake_, call);
    EXPECT_EQ(r.rc, c.rc) << c.rule << ": " << curl_easy_strerror(r.rc);
    EXPECT_EQ(r.status, c.status) << c.rule;
    EXPECT_EQ(r.body, c.body) << c.rule;
  }

  // Faults apply before auth; a counted rule is used up; non-matching methods pass through.
  fake_->clearFaults();
  fake_->addFault(R"({"method":"PUT","count":1,"status":201})");
  Call call;
  call.method = "PUT";
  call.url = fake_->baseURL() + "/objects/hosts/x";
  call.userpwd = "";
  // No credentials are sent. The rule answers the first PUT with 201 before they are looked at.
  // Its count of 1 is then spent, so the second PUT goes on to the credential check and gets 401.
  EXPECT_EQ(Perform(*fake_, call).status, 201);
  EXPECT_EQ(Perform(*fake_, call).status, 401);
  EXPECT_EQ(Api("GET", "/objects/hosts/x").status, 404);

  // A bad rule is refused when it is added, not when a request first meets it.
  EXPECT_THROW(fake_->addFault(R"({"action":"explode"})"), std::runtime_error);
}

TEST_F(FakeServerTest, SurvivesGarbageClients) {
  // Input that is no proper request: stray bytes, an HTTP request in plain text, a long run of
  // null bytes, and a connection closed with nothing sent. They go through a raw socket because
  // libcurl would not send them in this form.
  for (const std::string& junk :
       {std::string("\x16\x03\x01garbage\r\n\r\n"), std::string("GET / HTTP/1.1\r\n\r\n"),
        std::string(10000, '\x00'), std::string()}) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Address and port go into the structure in network byte order, hence htonl and htons.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(fake_->port()));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    (void)!write(fd, junk.data(), junk.size());
    // Closes at once without reading, so the server also has to cope with a peer that is gone
    // before it can reply.
    close(fd);
  }
  // The proof of survival: a regular request on a new connection is still answered.
  EXPECT_EQ(Api("GET", "").status, 200);
}

TEST_F(FakeServerTest, ControlCallsFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t * 10 + i gives the names u0 to u79 without overlap, so a lost or damaged write would show
    // as a count below 80. All threads are joined before the count is taken.
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i)
        fake_->plantObject("users", "u" + std::to_string(t * 10 + i), "{}");
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(json::parse(fake_->objectsJson())["users"].size(), 80u);
}

// Runs its own server instead of the shared one, because the password and the number format are
// set in the options it starts with. The colon in the password checks that the server splits the
// credentials at the first colon only.
TEST(FakeServerFloatTest, FloatNumbersSwitch) {
  FakeServer::Options options;
  options.floatNumbers = true;
  options.password = "pa:ss";
  auto server = FakeServer::Start(options);
  Call call;
  call.url = server->baseURL() + "/objects/notifications/h!h";
  call.userpwd = "root:pa:ss";
  server->plantObject("hosts", "h", "{}");
  server->plantObject("notifications", "h!h", R"({"interval":1800})");

  Answer r = Perform(*server, call);
  EXPECT_NE(r.body.find("\"interval\":1800.0"), std::string::npos) << r.body;
  // The right password without its colon must be refused. The number format applies to error
  // replies too, which is why the code reads 401.0.
  call.userpwd = "root:pass";
  EXPECT_EQ(Perform(*server, call).body,
            R"({"error":401.0,"status":"Unauthorized. Please check your user credentials."})");

  // Switched while the server runs and without touching the notification. The same stored interval
  // then reads 1800, so the format is chosen when a reply is written and not when the object is
  // stored.
  server->setFloatNumbers(false);
  call.userpwd = "root:pa:ss";
  r = Perform(*server, call);
  EXPECT_NE(r.body.find("\"interval\":1800,"), std::string::npos) << r.body;
  json attrs = json::parse(r.body)["results"][0]["attrs"];
  // The name h!h has only two parts, so the notification belongs to the host and service_name
  // stays empty.
  EXPECT_EQ(attrs["host_name"], "h");
  EXPECT_EQ(attrs["service_name"], "");
}

// Checks that the port handed out has no listener: connecting must fail outright. That happens
// before any TLS handshake, so no certificate file is set here.
TEST(FakeServerPortTest, UnusedLoopbackPortRefusesConnections) {
  int port = testsupport::UnusedLoopbackPort();
  EXPECT_GT(port, 0);
  CURL* curl = curl_easy_init();
  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/v1";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // A proxy would accept the connection itself and hide the refusal.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  EXPECT_EQ(curl_easy_perform(curl), CURLE_COULDNT_CONNECT);
  curl_easy_cleanup(curl);
}

}  // namespace
