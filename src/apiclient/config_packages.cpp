#include "apiclient/config_packages.h"

#include "apiclient/operations.h"
#include "apiclient/path.h"
#include "apiclient/redact.h"

namespace apiclient {

namespace {

std::string AreaPath(std::string_view area, std::string_view package) {
  return "/config/" + std::string(area) + "/" + EncodePathSegment(package);
}

std::string StagePath(std::string_view package, std::string_view stage) {
  return AreaPath("stages", package) + "/" + EncodePathSegment(stage);
}

common::MaybeError CheckNames(std::string_view package, std::string_view stage = "stage") {
  if (auto refused = CheckName("package name", package)) return refused;
  return CheckName("stage name", stage);
}

// The reply of a write: done when its code and that of each result is 200.
common::MaybeError Done(const Server& server, const common::Result<APIResult>& result) {
  if (!result) return result.error();
  bool refused = result->Code != 200;
  if (result->Results.isArray()) {
    for (const json::Value& entry : result->Results.asArray()) {
      const json::Value* code = entry.find("code");
      refused = refused || (code != nullptr && code->isNumber() && code->asNumber() != 200);
    }
  }
  if (!refused) return std::nullopt;
  common::Error refusal = internal::RefusalError(server, *result);
  return result->Code == 404 ? refusal.Absent() : refusal;
}

// The result entries of a GET, each an object; a 404 is an error marked absent.
common::Result<std::vector<json::Value>> Entries(Server& server, const std::string& path,
                                                 const std::string& what) {
  common::Result<APIResult> result = server.NewAPIRequest("GET", path, "");
  if (result && result->Code == 404) return internal::RefusalError(server, *result).Absent();
  return internal::EntriesOf(server, std::move(result), what, "");
}

// A string member of an entry; "" when it is null or absent.
common::Result<std::string> Text(const json::Value& entry, std::string_view key,
                                 const std::string& what) {
  const json::Value* v = entry.find(key);
  if (v == nullptr || v->isNull()) return std::string();
  if (!v->isString()) {
    return common::Error(what + " holds a \"" + std::string(key) + "\" that is not a string");
  }
  return v->asString();
}

// The body of a file read, or why there is none.
common::Result<std::string> FileBody(Server& server, const std::string& path,
                                     const std::string& what) {
  common::Result<TextReply> reply = server.GetText(path);
  if (!reply) return reply.error();
  if (reply->Code == 200) return std::move(reply->Body);
  // A refusal comes as a JSON envelope; its status says why.
  std::string why = reply->Status;
  if (auto envelope = DecodeAPIResult(reply->Body, reply->Code, reply->Status)) {
    why = envelope->Status;
  }
  common::Error error(what + ": " +
                      Shorten(server.MaskSecrets(std::to_string(reply->Code) + " " + why)));
  return reply->Code == 404 ? error.Absent() : error;
}

}  // namespace

std::string StageFilePath(std::string_view package, std::string_view stage, std::string_view path) {
  std::string out = AreaPath("files", package) + "/" + EncodePathSegment(stage);
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out += "/" + EncodePathSegment(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

common::Result<std::vector<ConfigPackage>> ListConfigPackages(Server& server) {
  const std::string what = "the listing of configuration packages";
  auto entries = Entries(server, "/config/packages", what);
  if (!entries) return entries.error();
  std::vector<ConfigPackage> out;
  for (const json::Value& entry : *entries) {
    ConfigPackage p;
    auto name = Text(entry, "name", what);
    if (!name) return name.error();
    auto active = Text(entry, "active-stage", what);
    if (!active) return active.error();
    p.Name = std::move(*name);
    p.ActiveStage = std::move(*active);
    if (const json::Value* stages = entry.find("stages"); stages && stages->isArray()) {
      for (const json::Value& stage : stages->asArray()) {
        if (!stage.isString()) return common::Error(what + " holds a stage that is not a string");
        p.Stages.push_back(stage.asString());
      }
    } else if (stages != nullptr && !stages->isNull()) {
      return common::Error(what + " holds \"stages\" that are not a list");
    }
    out.push_back(std::move(p));
  }
  return out;
}

common::MaybeError CreateConfigPackage(Server& server, const std::string& package) {
  if (auto refused = CheckNames(package)) return refused;
  return Done(server, server.NewAPIRequest("POST", AreaPath("packages", package), ""));
}

common::MaybeError DeleteConfigPackage(Server& server, const std::string& package) {
  if (auto refused = CheckNames(package)) return refused;
  return Done(server, server.NewAPIRequest("DELETE", AreaPath("packages", package), ""));
}

common::Result<std::string> CreateConfigStage(Server& server, const std::string& package,
                                              const StringMap& files) {
  if (auto refused = CheckNames(package)) return *refused;
  json::Value::Object body{{"files", json::Value(files)}};
  common::Result<APIResult> result =
      server.NewAPIRequest("POST", AreaPath("stages", package), json::Write(json::Value(body)));
  if (common::MaybeError err = Done(server, result)) return *err;
  if (result->Results.isArray() && result->Results.asArray().size() == 1) {
    const json::Value* stage = result->Results.asArray().front().find("stage");
    if (stage != nullptr && stage->isString() && !CheckName("stage", stage->asString())) {
      return stage->asString();
    }
  }
  return common::Error("the server's reply to the upload of a stage of package " + Quote(package) +
                       " names no stage");
}

common::MaybeError DeleteConfigStage(Server& server, const std::string& package,
                                     const std::string& stage) {
  if (auto refused = CheckNames(package, stage)) return refused;
  return Done(server, server.NewAPIRequest("DELETE", StagePath(package, stage), ""));
}

common::Result<std::vector<std::string>> ListStageFiles(Server& server, const std::string& package,
                                                        const std::string& stage) {
  if (auto refused = CheckNames(package, stage)) return *refused;
  const std::string what = "the listing of stage " + Quote(stage);
  auto entries = Entries(server, StagePath(package, stage), what);
  if (!entries) return entries.error();
  std::vector<std::string> files;
  for (const json::Value& entry : *entries) {
    auto type = Text(entry, "type", what);
    if (!type) return type.error();
    if (*type != "file") continue;
    auto name = Text(entry, "name", what);
    if (!name) return name.error();
    files.push_back(std::move(*name));
  }
  return files;
}

common::Result<std::string> GetStageFile(Server& server, const std::string& package,
                                         const std::string& stage, std::string_view path) {
  if (auto refused = CheckNames(package, stage)) return *refused;
  return FileBody(server, StageFilePath(package, stage, path),
                  "the file " + Quote(path) + " of stage " + Quote(stage));
}

common::Result<StageStatus> GetStageStatus(Server& server, const std::string& package,
                                           const std::string& stage) {
  if (auto refused = CheckNames(package, stage)) return *refused;
  auto body = FileBody(server, StageFilePath(package, stage, "status"),
                       "the status of stage " + Quote(stage));
  if (!body) {
    if (body.error().absent()) return StageStatus::Pending;
    return body.error();
  }
  std::string_view text = *body;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  if (text == "0") return StageStatus::Valid;
  if (text == "1") return StageStatus::Invalid;
  return common::Error("the status of stage " + Quote(stage) + " is " +
                       Quote(Shorten(std::string(text))) + ", neither 0 (valid) nor 1 (invalid)");
}

common::Result<std::string> GetStageLog(Server& server, const std::string& package,
                                        const std::string& stage) {
  if (auto refused = CheckNames(package, stage)) return *refused;
  return FileBody(server, StageFilePath(package, stage, "startup.log"),
                  "the validation log of stage " + Quote(stage));
}

common::MaybeError RestartProcess(Server& server) {
  return Done(server, server.NewAPIRequest("POST", "/actions/restart-process", "{}"));
}

}  // namespace apiclient
