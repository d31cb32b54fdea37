// The client of configuration packages against the fake server: files and
// logs read as sent and without asking for JSON, the stage's status, and
// what a missing package, stage or file gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "apiclient/config_packages.h"
#include "support/fake_server.h"

namespace apiclient {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::FakeServer;
using namespace std::chrono_literals;

// The suite shares one server process, as starting it for each test would be slow. SetUp resets
// its state and makes a new client, so no test sees packages, faults or logged requests from an
// earlier one.
class ConfigPackagesClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake_ = FakeServer::Start(); }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    fake_->reset();
    // The user and password are the defaults of FakeServer::Options, with which Start() ran.
    server_ = New("root", "secret", fake_->baseURL(), true);
  }

  // The status once the validation is over.
  StageStatus Validated(const std::string& package, const std::string& stage) {
    // Polls up to 100 times, 50 ms apart, so it gives up after about 5 s plus the time of the
    // requests.
    for (int i = 0; i < 100; ++i) {
      auto status = GetStageStatus(*server_, package, stage);
      EXPECT_TRUE(status.ok()) << status.error().message();
      // A failed request ends the wait at once. EXPECT_TRUE has already recorded the failure, so
      // the default status returned is just a filler.
      if (!status.ok() || *status != StageStatus::Pending) return status ? *status : StageStatus{};
      std::this_thread::sleep_for(50ms);
    }
    // The ASSERT macros need a void function, so this records the failure and still returns a
    // value.
    ADD_FAILURE() << "never validated";
    return StageStatus::Pending;
  }

  static std::unique_ptr<FakeServer> fake_;
  std::shared_ptr<Server> server_;
};

std::unique_ptr<FakeServer> ConfigPackagesClient::fake_;

// Takes one package through its life: create, upload, list, validate and read back. The text holds
// quotes and line ends, so any re-encoding on the way would show in the comparison.
TEST_F(ConfigPackagesClient, FilesAndLogsAreReadAsStoredWithoutAskingForJSON) {
  const std::string text = "// a comment\ntemplate Host \"t\" {\n  vars.a = [ 1 ]\n}\n";
  // The call returns an error or nothing, so an empty result is success.
  ASSERT_FALSE(CreateConfigPackage(*server_, "p"));
  // The path has both a folder and a space, to show that the slash is kept while the space is
  // encoded.
  auto stage = CreateConfigStage(*server_, "p", {{"conf.d/a b.conf", text}});
  ASSERT_TRUE(stage.ok()) << stage.error().message();

  auto packages = ListConfigPackages(*server_);
  ASSERT_TRUE(packages.ok()) << packages.error().message();
  ASSERT_EQ(packages->size(), 1u);
  EXPECT_EQ(packages->front().Name, "p");
  EXPECT_EQ(packages->front().Stages, std::vector<std::string>{*stage});
  // Waits for the validation to end; before that, the log read below might still lack its last
  // line.
  EXPECT_EQ(Validated("p", *stage), StageStatus::Valid);

  auto files = ListStageFiles(*server_, "p", *stage);
  ASSERT_TRUE(files.ok()) << files.error().message();
  EXPECT_THAT(*files, Contains("conf.d/a b.conf"));
  EXPECT_THAT(*files, Not(Contains("conf.d")));  // a directory
  // Drops the requests made so far, so that the log holds just the two reads that follow.
  fake_->clearRequests();
  auto file = GetStageFile(*server_, "p", *stage, "conf.d/a b.conf");
  ASSERT_TRUE(file.ok()) << file.error().message();
  EXPECT_EQ(*file, text);
  // The log starts with "[<time>]", as JSON would: none of it may be cut.
  auto log = GetStageLog(*server_, "p", *stage);
  ASSERT_TRUE(log.ok()) << log.error().message();
  EXPECT_THAT(*log, HasSubstr("Finished validating the configuration file(s).\n"));

  auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 2u);
  // Requests are logged in order, so the first is the file and the second the stage's log.
  EXPECT_EQ(requests[0].path, "/v1/config/files/p/" + *stage + "/conf.d/a%20b.conf");
  for (const auto& r : requests) EXPECT_EQ(r.header("Accept"), "application/octet-stream");
}

// First come things with usable names that don't exist, where the client must report absence; then
// names that can't form a path segment, which it must refuse by itself.
TEST_F(ConfigPackagesClient, MissingThingsAreAbsentAndNamesOfNothingAreNeverSent) {
  ASSERT_FALSE(CreateConfigPackage(*server_, "p"));
  // Has the form of a stage name but belongs to no stage.
  const std::string gone = "6e3a59c1-55f9-41ea-8779-a642b37d77e7";
  auto file = GetStageFile(*server_, "p", gone, "conf.d/x.conf");
  ASSERT_FALSE(file.ok());
  EXPECT_TRUE(file.error().absent()) << file.error().message();
  auto files = ListStageFiles(*server_, "p", gone);
  ASSERT_FALSE(files.ok());
  EXPECT_TRUE(files.error().absent());
  auto stageDeleted = DeleteConfigStage(*server_, "p", gone);
  // Deleting something missing is reported as an error marked absent rather than as success, so a
  // caller that doesn't mind must check absent().
  ASSERT_TRUE(stageDeleted.has_value());
  EXPECT_TRUE(stageDeleted->absent());
  auto packageDeleted = DeleteConfigPackage(*server_, "q");
  ASSERT_TRUE(packageDeleted.has_value());
  EXPECT_TRUE(packageDeleted->absent());
  // No status yet: the validation runs.
  auto status = GetStageStatus(*server_, "p", gone);
  ASSERT_TRUE(status.ok()) << status.error().message();
  // A stage that doesn't exist looks the same as one still being validated, so Pending alone
  // doesn't prove that the stage is there.
  EXPECT_EQ(*status, StageStatus::Pending);
  // Uploading doesn't create the package: "q" is missing, and the message has to say so.
  auto upload = CreateConfigStage(*server_, "q", {{"conf.d/x.conf", ""}});
  ASSERT_FALSE(upload.ok());
  EXPECT_THAT(upload.error().message(), HasSubstr("does not exist"));

  fake_->clearRequests();
  // An empty segment or a dot segment would change which URL is meant, since URL handling removes
  // "." and "..". The empty request log afterwards shows that the client failed before sending
  // anything.
  for (const char* name : {"", ".", ".."}) {
    EXPECT_TRUE(CreateConfigPackage(*server_, name).has_value()) << name;
    EXPECT_FALSE(GetStageFile(*server_, "p", name, "x").ok()) << name;
  }
  EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(ConfigPackagesClient, AStatusIsZeroOrOneOrAnError) {
  // The bodies are pasted into JSON, so the raw string R"(0\n)" keeps its backslash and the server
  // decodes it to a line end. The cases show that a trailing line end is optional, and that
  // another number or an empty body is an error.
  struct Case {
    const char* body;  // as a JSON string's text
    int status;        // -1: an error
  } cases[] = {{R"(0\n)", 0}, {"1", 1}, {R"(2\n)", -1}, {"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Removes the previous case's rule, which matches the same path and could otherwise answer in
    // place of the new one.
    fake_->clearFaults();
    // The rule answers requests under this path prefix with a canned reply, so package "p" and
    // stage "s" needn't exist.
    fake_->addFault(std::string(R"({"path_prefix":"/v1/config/files/","action":"reply",)") +
                    R"("status":200,"content_type":"application/octet-stream","body":")" + c.body +
                    "\"}");
    auto status = GetStageStatus(*server_, "p", "s");
    if (c.status < 0) {
      ASSERT_FALSE(status.ok());
      // The message must name both accepted values, which tells this error from a failed request.
      EXPECT_THAT(status.error().message(), HasSubstr("neither 0 (valid) nor 1 (invalid)"));
    } else {
      ASSERT_TRUE(status.ok()) << status.error().message();
      EXPECT_EQ(*status, c.status == 0 ? StageStatus::Valid : StageStatus::Invalid);
    }
  }
}

}  // namespace
}  // namespace apiclient
