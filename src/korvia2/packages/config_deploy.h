// Deploying a configuration package's files: a new stage, the wait for the
// server's validation of it and its log, the wait for the reload that loads
// it, and the clean-up of the stages it replaces.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "common/result.h"

namespace korvia2 {

// The polls of a wait: the first after `first`, each later one after twice
// the pause before it, at most `longest`, until `limit` has passed.
struct StageWaits {
  std::chrono::milliseconds first{250};
  std::chrono::milliseconds longest{5000};
  std::chrono::milliseconds limit{300000};
};

// What an upload of files became.
struct Deployed {
  std::string stage;
  bool valid = false;
  // Why the server refused it, one error each, in the order of its log.
  std::vector<common::Error> errors;
  // What its log warns of in the stage's files; and a wait for the load
  // that ran out.
  std::vector<common::Error> warnings;
};

// Uploads `files` as a new stage of `package` and waits for the server to
// validate it. A refused stage is deleted. A valid one is active: the wait
// goes on until the server has reloaded with it, which the first template
// or object that the files declare tells by the file it reads back from.
// An error when the package is gone or the upload failed; marked partial
// when a stage was made and whether the server takes it is unknown (no
// reply, the wait ran out).
common::Result<Deployed> DeployStage(apiclient::Server& server, const std::string& package,
                                     const std::map<std::string, std::string>& files,
                                     const StageWaits& waits = {});

// After a restart: waits until the server no longer holds the first template
// or object of `package` that `files` declare; false when the wait ran out
// (true at once when they declare none).
bool WaitUntilUnloaded(apiclient::Server& server, const std::string& package,
                       const std::map<std::string, std::string>& files,
                       const StageWaits& waits = {});

// Deletes every stage of `package` but `keep`; a warning for each that
// could not be deleted.
std::vector<common::Error> DeleteOtherStages(apiclient::Server& server, const std::string& package,
                                             const std::string& keep);

}  // namespace korvia2
