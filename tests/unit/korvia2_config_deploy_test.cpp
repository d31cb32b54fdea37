// A deploy of a stage against the fake server: what a refused stage gives
// (and that its log never shows the API password), and the bounded wait
// for a validation that does not end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "apiclient/config_packages.h"
#include "korvia2/packages/config_deploy.h"
#include "support/fake_server.h"

namespace korvia2 {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::FakeServer;
using namespace std::chrono_literals;

// Deploys configuration stages with DeployStage against a fake server and checks what comes back:
// errors for a refused stage, a bounded wait for a validation without end. One server object, held
// in the static fake_, serves the whole suite. SetUp resets it, connects a new client and creates
// package "p", which both tests deploy to, so that step must come first.
class ConfigDeploy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake_ = FakeServer::Start(); }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    // The arrow calls the server's own reset and keeps it running, while the dot in
    // TearDownTestSuite empties the pointer and destroys the server.
    fake_->reset();
    server_ = apiclient::New("root", "secret", fake_->baseURL(), true);
    // The call returns an error or nothing, so false means the package was created. A fatal
    // failure here keeps the test body from running.
    ASSERT_FALSE(apiclient::CreateConfigPackage(*server_, "p"));
  }

  std::vector<std::string> Stages() {
    auto packages = apiclient::ListConfigPackages(*server_);
    EXPECT_TRUE(packages.ok());
    // A failed listing also ends as an empty vector, so it is the EXPECT above that tells it apart
    // from a package without stages.
    return packages && !packages->empty() ? packages->front().Stages : std::vector<std::string>{};
  }

  static std::unique_ptr<FakeServer> fake_;
  std::shared_ptr<apiclient::Server> server_;
};

std::unique_ptr<FakeServer> ConfigDeploy::fake_;

TEST_F(ConfigDeploy, ARefusedStageGivesEachErrorIsDeletedAndNeverShowsThePassword) {
  auto deployed = DeployStage(*server_, "p",
                              {{"conf.d/users.conf",
                                "object ApiUser \"deploy\" {\n  password = \"secret\"\n"
                                "  bogus = 1\n  import \"none\"\n}\n"}},
                              {10ms, 100ms, 20s});
  // A refusal by the server is still a completed deploy: the result is ok, with valid false and
  // the reasons in errors.
  ASSERT_TRUE(deployed.ok()) << deployed.error().message();
  EXPECT_FALSE(deployed->valid);
  std::vector<std::string> messages;
  for (const common::Error& e : deployed->errors) {
    messages.push_back(e.message());
    EXPECT_THAT(e.detail(), Not(HasSubstr("secret"))) << e.detail();
  }
  EXPECT_THAT(messages, ElementsAre("Attribute 'bogus' does not exist.",
                                    "Import references unknown template: 'none'"));
  EXPECT_THAT(deployed->errors.front().detail(), HasSubstr("password = \"********\""));
  EXPECT_THAT(deployed->errors.front().detail(), HasSubstr("The refused stage was deleted."));
  EXPECT_TRUE(Stages().empty());
}

TEST_F(ConfigDeploy, AValidationThatNeverEndsIsWaitedForWithinTheBound) {
  // The status never comes.
  fake_->addFault(R"({"path_prefix":"/v1/config/files/","action":"reply","status":404,)"
                  R"("body":"{\"error\":404,\"status\":\"Path not found.\"}"})");
  // Drops the requests made so far, so the count below covers the deploy alone.
  fake_->clearRequests();
  auto deployed = DeployStage(*server_, "p", {{"conf.d/t.conf", "template Host \"t\" {\n}\n"}},
                              {10ms, 40ms, 300ms});
  ASSERT_FALSE(deployed.ok());
  EXPECT_TRUE(deployed.error().partial());
  EXPECT_EQ(deployed.error().message(),
            "The server did not finish validating the configuration of package \"p\" within 1 s");
  int polls = 0;
  for (const auto& r : fake_->requests()) polls += r.path.find("/status") != std::string::npos;
  // After 10, 20, 40, 40, ... ms: a few polls, then the bound.
  EXPECT_GE(polls, 5);
  EXPECT_LE(polls, 9);
}

}  // namespace
}  // namespace korvia2
