// The server's configuration packages (`/config/...`): packages, their stages
// of configuration files, a stage's validation status and log, and the
// restart that makes the server load what they hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/client.h"
#include "common/result.h"

namespace apiclient {

// A package as GET /config/packages lists it.
struct ConfigPackage {
  std::string Name;
  std::string ActiveStage;  // empty while no stage is active
  std::vector<std::string> Stages;
};

// What a stage's `status` file says.
enum class StageStatus {
  Pending,  // no status yet (404): the validation runs
  Valid,    // 0: the stage is active and the server reloads
  Invalid,  // 1: refused; startup.log says why
};

// The packages of the server, in its order.
common::Result<std::vector<ConfigPackage>> ListConfigPackages(Server& server);

// POST /config/packages/<package>.
common::MaybeError CreateConfigPackage(Server& server, const std::string& package);

// DELETE /config/packages/<package>; a 404 is marked absent.
common::MaybeError DeleteConfigPackage(Server& server, const std::string& package);

// POST /config/stages/<package> with {"files": files}; the new stage's name.
common::Result<std::string> CreateConfigStage(Server& server, const std::string& package,
                                              const StringMap& files);

// DELETE /config/stages/<package>/<stage>; a 404 is marked absent.
common::MaybeError DeleteConfigStage(Server& server, const std::string& package,
                                     const std::string& stage);

// The paths of the files of a stage (what GET /config/stages/<package>/<stage>
// lists as files, directories left out), in the server's order. A 404 (no
// such stage) is an error marked absent.
common::Result<std::vector<std::string>> ListStageFiles(Server& server, const std::string& package,
                                                        const std::string& stage);

// One file of a stage, as the server stores it. A 404 is an error marked absent.
common::Result<std::string> GetStageFile(Server& server, const std::string& package,
                                         const std::string& stage, std::string_view path);

// The stage's validation status: GET .../status.
common::Result<StageStatus> GetStageStatus(Server& server, const std::string& package,
                                           const std::string& stage);

// The validation's log: GET .../startup.log. A 404 is an error marked absent.
common::Result<std::string> GetStageLog(Server& server, const std::string& package,
                                        const std::string& stage);

// POST /actions/restart-process: the server restarts and loads what its
// configuration and packages hold now.
common::MaybeError RestartProcess(Server& server);

// "/config/files/<package>/<stage>/<path>", each part percent-encoded, the
// path's "/" kept.
std::string StageFilePath(std::string_view package, std::string_view stage, std::string_view path);

}  // namespace apiclient
