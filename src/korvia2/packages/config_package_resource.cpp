// korvia2_config_package: a configuration package of the server, whose files
// (templates, apply rules, any object in the server's configuration
// language) are deployed as a stage that the server validates and loads.
#include <functional>
#include <map>
#include <string>

#include "apiclient/config_packages.h"
#include "apiclient/redact.h"
#include "korvia2/packages/config_deploy.h"
#include "korvia2/packages/config_files.h"
#include "korvia2/resource/lost_reply.h"
#include "korvia2/resource/replacement_policy.h"
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/resources.h"

namespace korvia2 {

using apiclient::Quote;
using tfplugin::AttrKind;
using tfplugin::Value;

namespace {

constexpr const char* kType = "korvia2_config_package";

using Files = std::map<std::string, std::string>;

tfplugin::Attribute PackageName() {
  tfplugin::Attribute a =
      Required("name", AttrKind::String,
               "The package's name: letters, digits, \"_\" and \"-\", not starting with \"_\" (the "
               "server's own packages). Changing it replaces the package.");
  // The check's message has no full stop, so one is added. Import runs the same check on the ID,
  // which does not pass through this attribute.
  a.validate = [](const Value& v) -> common::MaybeError {
    if (auto err = CheckPackageName(v.str())) return common::Error(err->message() + ".");
    return std::nullopt;
  };
  a.markdownDescription =
      "The package's name on the server, also its ID: letters, digits, `_` and `-`. Names "
      "starting with `_` are refused: the server keeps them for its own packages (`_api` holds "
      "the objects made through the objects API, `_etc` its configuration files).";
  return a;
}

tfplugin::Attribute PackageFiles() {
  tfplugin::Attribute a = Required(
      "files", AttrKind::MapOfString,
      "The package's files: each path, under conf.d/ or zones.d/<zone>/ (such as "
      "conf.d/templates.conf), to its text in the server's configuration language. A change "
      "deploys them as a new stage, in place.");
  a = NeverReplaced(std::move(a));
  a.markdownDescription =
      "The package's files: each path to its text in the server's configuration language. A "
      "path lies under `conf.d/` (`conf.d/templates.conf`) or under `zones.d/<zone>/` for the "
      "objects of one zone; absolute paths, `..` and other folders are refused, and so is an "
      "empty map. Each change is deployed as a new stage that the server validates before it "
      "loads it.";
  return a;
}

tfplugin::Attribute ActiveStage() {
  tfplugin::Attribute a;
  a.name = "active_stage";
  a.kind = AttrKind::String;
  a.computed = true;
  // An update deploys a stage of its own, so the stage held in the state cannot be planned as the
  // value after it.
  a.newOnUpdate = true;
  a.description =
      "The stage the server loads the package from: the one the last apply deployed, or empty "
      "when the package has none.";
  a.markdownDescription =
      "The stage the server loads the package from: the one the last apply deployed; empty "
      "when the package has none. An update makes a new one.";
  return a;
}

// Needs only the configuration, no server. It gathers the problems instead of stopping at the
// first, so two bad paths are reported together.
std::vector<tfplugin::ConfigProblem> CheckFiles(const Value& config) {
  std::vector<tfplugin::ConfigProblem> problems;
  const Value& files = config.attr("files");
  // A value that is not a map has no entries to check and passes without a problem.
  if (files.kind() != Value::Kind::Map) return problems;
  if (files.entries().empty()) {
    problems.push_back({"files",
                        "\"files\" must hold at least one file: the server loads a package from "
                        "its files, and a package without any defines nothing."});
  }
  for (const auto& [path, text] : files.entries()) {
    if (common::MaybeError err = CheckFilePath(path)) {
      problems.push_back(
          {"files", "\"files\" holds a path the server would not load: " + err->message() + "."});
    }
  }
  return problems;
}

std::string Title(const std::string& name) { return "ConfigPackage " + name; }

// Failed("Create", "web", err) gives a message that begins "Failed to Create ConfigPackage web : "
// and goes on with the error.
common::Error Failed(std::string_view action, const std::string& name, const common::Error& err) {
  return WithDetail(common::Format("Failed to %s %s : %s", std::string(action), Title(name), err),
                    err);
}

// Whether the server lists the package; an error when it cannot tell.
common::Result<bool> Listed(apiclient::Server& server, const std::string& name) {
  auto packages = apiclient::ListConfigPackages(server);
  if (!packages) return packages.error();
  for (const apiclient::ConfigPackage& p : *packages) {
    if (p.Name == name) return true;
  }
  return false;
}

// A create or delete of the package whose reply never came: a listing tells
// whether it was made; one that was not is sent again where SendAgain says so.
common::MaybeError Resolved(apiclient::Server& server, const std::string& name, bool creating,
                            const std::function<common::MaybeError()>& send) {
  // Taken before the first send, so that SendAgain, which gets it below, also counts a move that
  // happens while the request is under way.
  size_t moves = server.MasterMoves();
  common::MaybeError err = send();
  // A success or an error that the server did answer is final; only a lost reply leaves the
  // outcome open and needs the listing.
  if (!err || !err->unanswered()) return err;
  std::string lost = LostReply(*err);
  auto listed = Listed(server, name);
  if (!listed) {
    return err->Retold(err->message(), lost + " The packages could not be listed (" +
                                           listed.error().message() +
                                           "), so whether the request took effect is unknown.");
  }
  // A create took effect if the package is now listed, a delete if it is not. For a delete with
  // the package gone, *listed is false and creating is false: they are equal, and the lost request
  // counts as done.
  if (*listed == creating) return std::nullopt;
  std::string how = SendAgain(server, moves, *err);
  if (how.empty()) {
    return err->Retold(err->message(),
                       lost +
                           " The packages show it did not take effect; the next apply sends "
                           "it again.");
  }
  // The second reply is returned as it comes, with no further listing, so one call sends the
  // request at most twice.
  return send();
}

// The deployed stage's warnings, and its errors when it was refused: the
// first returned, the others added to the data.
common::MaybeError Report(tfplugin::ResourceData& d, const Deployed& deployed) {
  // Warnings are passed on for a refused stage too, before the early return for a valid one.
  for (const common::Error& w : deployed.warnings) d.AddWarning(w);
  if (deployed.valid) return std::nullopt;
  // Starts at 1 because the caller returns the first error as the result; adding it here as well
  // would report it twice. front() needs at least one error, so a refused stage has to bring one.
  for (size_t i = 1; i < deployed.errors.size(); ++i) d.AddError(deployed.errors[i]);
  return deployed.errors.front();
}

// Makes the empty package first, then deploys the files into it. The ID is set only when the stage
// is valid or its fate is unknown; on the other failures the package is deleted again and no ID is
// set, so the next apply starts from nothing.
common::MaybeError resourceKorvia2ConfigPackageCreate(tfplugin::ResourceData& d,
                                                      apiclient::Server& server) {
  std::string name = d.GetString("name");
  Files files = d.GetMap("files");
  // Has to come before the create. Resolved takes a listed package as proof that its own lost
  // request worked, and the failure path below deletes the package: one that was there before
  // would be mistaken for this one and removed with its files.
  auto exists = Listed(server, name);
  if (!exists) return Failed("Create", name, exists.error());
  if (*exists) {
    return common::Error(
        "Config package " + Quote(name) + " already exists on the server",
        "The server holds a package of that name that this Terraform state does not manage; "
        "deploying would replace its files. " +
            ImportAdvice(kType, name));
  }
  if (common::MaybeError err = Resolved(
          server, name, true, [&] { return apiclient::CreateConfigPackage(server, name); })) {
    return Failed("Create", name, *err);
  }
  auto deployed = DeployStage(server, name, files);
  if (!deployed || !deployed->valid) {
    if (!deployed && deployed.error().partial()) {
      // A stage may still become active: the package stays recorded, as
      // tainted, and the next apply replaces it.
      d.SetId(name);
      // Empty, as it is not known whether the new stage became active.
      d.Set("active_stage", "");
      d.MarkUnconfirmed();
      return deployed.error();
    }
    // Nothing was applied: the package made for it goes too.
    common::MaybeError removed = apiclient::DeleteConfigPackage(server, name);
    // A package that is already absent is the result wanted here, so only other errors leave
    // something behind to warn of.
    if (removed && !removed->absent()) {
      d.AddWarning(common::Error("Could not delete the empty package " + Quote(name),
                                 removed->message() +
                                     ". It stays on the server: delete it, or import it, before "
                                     "applying again."));
    }
    if (!deployed) return Failed("Create", name, deployed.error());
    return Report(d, *deployed);
  }
  d.SetId(name);
  d.Set("active_stage", deployed->stage);
  return Report(d, *deployed);
}

// Rebuilds the name, the files and the active stage from the server, starting from nothing but the
// ID. Import relies on that, as it has no earlier state to offer.
common::MaybeError resourceKorvia2ConfigPackageRead(tfplugin::ResourceData& d,
                                                    apiclient::Server& server) {
  std::string name = d.Id();
  auto packages = apiclient::ListConfigPackages(server);
  if (!packages) return Failed("Read", name, packages.error());
  // Points into the listing, as `stage` does below, so `packages` must stay unchanged until the
  // end of the function.
  const apiclient::ConfigPackage* package = nullptr;
  for (const apiclient::ConfigPackage& p : *packages) {
    if (p.Name == name) package = &p;
  }
  if (package == nullptr) {
    d.MarkGone();
    return std::nullopt;
  }
  Files files;
  const std::string& stage = package->ActiveStage;
  if (!stage.empty()) {
    auto paths = apiclient::ListStageFiles(server, name, stage);
    // A stage deleted since the listing is no failure: the files then stay empty, and the read
    // goes on.
    if (!paths && !paths.error().absent()) return Failed("Read", name, paths.error());
    // The conditional yields a temporary vector, a copy of the paths or an empty one, which the
    // range-for keeps alive until the loop ends.
    for (const std::string& path : paths ? *paths : std::vector<std::string>{}) {
      // The server's own files of the stage (its log, its status) are none of the package's.
      if (CheckFilePath(path)) continue;
      auto text = apiclient::GetStageFile(server, name, stage, path);
      // The file went away between the listing and this request, and is left out as if it had not
      // been listed.
      if (!text && text.error().absent()) continue;
      if (!text) return Failed("Read", name, text.error());
      files[path] = std::move(*text);
    }
  }
  d.Set("name", name);
  d.Set("files", files);
  d.Set("active_stage", stage);
  return std::nullopt;
}

// Deploys the whole map as a new stage, including files that did not change. The older stages are
// deleted only once the new one is valid, so a refused upload does not cost the package the stage
// it runs on.
common::MaybeError resourceKorvia2ConfigPackageUpdate(tfplugin::ResourceData& d,
                                                      apiclient::Server& server) {
  std::string name = d.Id();
  auto deployed = DeployStage(server, name, d.GetMap("files"));
  if (!deployed || !deployed->valid) {
    // The package keeps its active stage: the state keeps what it held.
    d.RestorePrior();
    if (!deployed) return Failed("Update", name, deployed.error());
    return Report(d, *deployed);
  }
  d.Set("active_stage", deployed->stage);
  // A stage that could not be deleted only warns: the new one is already in place, and failing
  // here would report a deployed change as not applied.
  for (const common::Error& w : DeleteOtherStages(server, name, deployed->stage)) d.AddWarning(w);
  return Report(d, *deployed);
}

// Works in three steps: delete the package, restart the server so that it drops what the package
// defined, and wait until it has. Once the package is deleted, trouble in the later steps gives
// warnings, not errors, as the resource itself is gone.
common::MaybeError resourceKorvia2ConfigPackageDelete(tfplugin::ResourceData& d,
                                                      apiclient::Server& server) {
  std::string name = d.Id();
  common::MaybeError err =
      Resolved(server, name, false, [&] { return apiclient::DeleteConfigPackage(server, name); });
  // An absent package does not end the delete: what it defined may still be loaded, so the restart
  // below is still due.
  if (err && !err->absent()) return Failed("Delete", name, *err);
  // What the package defined stays loaded until the server restarts.
  if (d.GetString("active_stage").empty()) return std::nullopt;
  // A lost reply is not taken as a failed restart, since a server going down can cut the
  // connection before it answers. The wait below then tells whether it restarted.
  common::MaybeError restart = apiclient::RestartProcess(server);
  if (restart && !restart->unanswered()) {
    d.AddWarning(common::Error(
        "The server did not restart after the delete of package " + Quote(name),
        "The package is deleted, but the restart that makes the server drop what it defined "
        "failed (" +
            restart->message() +
            "): its templates and objects stay loaded until the server restarts. Restart it "
            "(POST /v1/actions/restart-process)."));
    return std::nullopt;
  }
  // The files come from the resource data, because the deleted package can no longer be asked for
  // them. When they declare no template or object, the wait returns true at once.
  if (!WaitUntilUnloaded(server, name, d.GetMap("files"))) {
    d.AddWarning(common::Error(
        "The server has not yet dropped what package " + Quote(name) + " defined",
        "The package is deleted and the server was asked to restart, but it still holds what "
        "the package defined. It drops it once it has restarted."));
  }
  return std::nullopt;
}

common::MaybeError resourceKorvia2ConfigPackageImport(tfplugin::ResourceData& d,
                                                      apiclient::Server& server) {
  std::string name = d.Id();
  std::string cannot = "Cannot import " + std::string(kType) + " " + Quote(name);
  // Checked before any request, so that a package the server keeps for itself, such as _api,
  // cannot be brought under management by an import.
  if (common::MaybeError err = CheckPackageName(name)) {
    return common::Error(cannot + ": " + err->message());
  }
  if (common::MaybeError err = resourceKorvia2ConfigPackageRead(d, server)) return err;
  // Read reports a missing package by marking the data gone and returning no error, so success
  // alone does not show that there is something to import.
  if (d.IsGone()) {
    return common::Error(cannot + ": the server has no configuration package named exactly " +
                         Quote(name));
  }
  d.SetId(name);
  return std::nullopt;
}

}  // namespace

tfplugin::Resource resourceKorvia2ConfigPackage() {
  tfplugin::Resource r;
  r.schema.attributes = {PackageName(), PackageFiles(), ActiveStage()};
  r.idMarkdownDescription = "The package's name.";
  // Set directly, as it reads the configuration alone. The five operations below also take a
  // server, so each goes through WithServer.
  r.ConfigCheck = CheckFiles;
  r.Create = WithServer(resourceKorvia2ConfigPackageCreate);
  r.Read = WithServer(resourceKorvia2ConfigPackageRead);
  r.Update = WithServer(resourceKorvia2ConfigPackageUpdate);
  r.Delete = WithServer(resourceKorvia2ConfigPackageDelete);
  r.Import = WithServer(resourceKorvia2ConfigPackageImport);
  return r;
}

}  // namespace korvia2
