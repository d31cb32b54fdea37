/*
 * Carries a configuration package's files to the server as a new stage and waits until the server
 * has taken them. DeployStage uploads the files and polls the validation; it then either collects
 * the refusal from the stage's log and deletes the stage, or gathers warnings and polls until a
 * probe declared in the files is read back from the new stage. WaitUntilUnloaded uses the same
 * probe the other way round, and DeleteOtherStages clears the stages that are not to be kept.
 * Trouble before the verdict is returned as an error, a refusal as errors inside Deployed, and
 * trouble after it as warnings.
 */
#include "korvia2/packages/config_deploy.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "apiclient/config_packages.h"
#include "apiclient/redact.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/packages/config_files.h"
#include "korvia2/packages/config_log.h"
#include "korvia2/resource/lost_reply.h"
#include "tfplugin/log.h"

namespace korvia2 {

namespace {

using apiclient::Quote;
using Clock = std::chrono::steady_clock;

// What a poll found: done, not yet, or an error.
using PollResult = common::Result<bool>;

// Calls `poll` after the pauses of `waits` until it is done; false when the
// waits ran out, an error when the work is asked to end. Each poll is logged
// as `progress`, with the package, the stage and how long it has waited.
common::Result<bool> Poll(apiclient::Server& server, const StageWaits& waits,
                          std::string_view progress, const std::string& package,
                          const std::string& stage, const std::function<PollResult()>& poll) {
  // The clock covers the pauses and the time the polls themselves take.
  Clock::time_point start = Clock::now();
  std::chrono::milliseconds pause = waits.first;
  for (int attempt = 1;; ++attempt) {
    // The pause comes before the first poll too, so even work that is already done costs
    // `waits.first`.
    if (!server.Wait(pause)) return common::Error("the provider was asked to stop");
    PollResult done = poll();
    std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    if (tfplugin::LogEnabled(tfplugin::LogLevel::Debug)) {
      std::string n = std::to_string(attempt);
      std::string ms = tfplugin::LogMilliseconds(elapsed.count());
      tfplugin::Log(tfplugin::LogLevel::Debug, progress,
                    {{"package", package},
                     {"stage", stage},
                     {"poll", n},
                     {"elapsed_ms", ms},
                     {"outcome", !done   ? "error"
                                 : *done ? "done"
                                         : "waiting"}});
    }
    // An error ends the polling at once; it is not retried.
    if (!done || *done) return done;
    // The pause doubles up to `waits.longest`, and a next pause that would end past the limit is
    // not begun. With a first pause of 100 ms, a longest of 1000 and a limit of 1000, quick polls
    // run at about 100, 300 and 700 ms; the next pause of 800 would reach 1500, so the result is
    // false.
    pause = std::min(pause * 2, waits.longest);
    if (elapsed + pause > waits.limit) return false;
  }
}

std::string Seconds(std::chrono::milliseconds ms) {
  // Rounds up, so a short limit is not shown as 0: 1500 ms gives "2 s" and 2000 ms gives "2 s".
  return std::to_string((ms.count() + 999) / 1000) + " s";
}

// The kind of the server's type name, "Host".
const Kind* KindOfType(const std::string& type) {
  // Looks through the declared and the read-only kinds but not the downtime, which AllKinds would
  // add.
  std::vector<const Kind*> kinds = DeclaredKinds();
  for (const Kind* k : ReadOnlyKinds()) kinds.push_back(k);
  for (const Kind* k : kinds) {
    if (k->serverType == type) return k;
  }
  return nullptr;
}

// The first template or object of the files that can be read back by its
// name alone (an object named after its host cannot), with its kind; only
// files the server loads (*.conf) count.
struct Probe {
  const Kind* kind = nullptr;
  Declaration declaration;
};

// The map is sorted by path, so "first" means the lowest path and then the order of declarations
// in that file. The same files therefore give the same probe.
std::optional<Probe> FirstProbe(const std::map<std::string, std::string>& files) {
  for (const auto& [path, text] : files) {
    if (!path.ends_with(".conf")) continue;
    for (const Declaration& d : Declarations(text)) {
      const Kind* kind = KindOfType(d.type);
      // A kind with composeName has objects whose full name needs the owner's, which the
      // declaration alone does not give. Its templates are still usable, as they go by their plain
      // name.
      if (kind == nullptr || d.name.empty() || (!d.isTemplate && kind->composeName)) continue;
      return Probe{kind, d};
    }
  }
  return std::nullopt;
}

// The path of the file the server reads the probe from; empty when it holds none.
common::Result<std::string> HeldIn(apiclient::Server& server, const Probe& p) {
  const std::string& name = p.declaration.name;
  // The two lookups answer in different shapes: a template's entry has `location` at its top,
  // while an object's has `source_location` under `attrs`. Both hold the file under `path`.
  auto entries = p.declaration.isTemplate
                     ? server.GetTemplateEntries(p.kind->collection, name)
                     : server.GetObjectEntries(p.kind->collection, name, {"source_location"});
  if (!entries) return entries.error();
  for (const apiclient::json::Value& entry : *entries) {
    const apiclient::json::Value* where = entry.find("location");
    if (!p.declaration.isTemplate) {
      const apiclient::json::Value* attrs = entry.find("attrs");
      where = attrs == nullptr ? nullptr : attrs->find("source_location");
    }
    const apiclient::json::Value* path = where == nullptr ? nullptr : where->find("path");
    // The first entry with a string path decides. Without one the result is an empty string, which
    // callers take as "not loaded", not as an error.
    if (path != nullptr && path->isString()) return path->asString();
  }
  return std::string();
}

std::string ProbeText(const Probe& p) {
  return std::string(p.declaration.isTemplate ? "template" : "object") + " " + p.declaration.type +
         " " + Quote(p.declaration.name);
}

// The stages of `package`; an error marked absent when there is no such package.
common::Result<std::vector<std::string>> StagesOf(apiclient::Server& server,
                                                  const std::string& package) {
  auto packages = apiclient::ListConfigPackages(server);
  if (!packages) return packages.error();
  for (const apiclient::ConfigPackage& p : *packages) {
    if (p.Name == package) return p.Stages;
  }
  return common::Error("the server has no configuration package " + Quote(package)).Absent();
}

// Uploads the stage; an upload whose reply never came is looked for among
// the package's stages, and sent once more where SendAgain says so.
common::Result<std::string> Upload(apiclient::Server& server, const std::string& package,
                                   const std::map<std::string, std::string>& files,
                                   std::vector<common::Error>& warnings) {
  // The list must be taken before the upload: a stage made by an upload whose reply was lost can
  // be recognised only by its absence here.
  auto before = StagesOf(server, package);
  if (!before) return before.error();
  // Read before the upload, so that SendAgain can compare it with the count after the failure.
  size_t moves = server.MasterMoves();
  auto stage = apiclient::CreateConfigStage(server, package, files);
  // A success or an answered refusal is final. Only an unanswered request leaves open whether the
  // stage was made.
  if (stage || !stage.error().unanswered()) return stage;
  const common::Error& err = stage.error();
  std::string lost = LostReply(err);
  auto after = StagesOf(server, package);
  if (!after) {
    return err.Retold(err.message(), lost + " The package's stages could not be listed (" +
                                         after.error().message() +
                                         "), so whether a stage was made is unknown.");
  }
  // Stages now listed that were not before: with `s1` before and `s1`, `s2` after, `s2` is taken
  // as this upload's. Two or more new ones cannot be told apart, so none is chosen.
  std::vector<std::string> made;
  for (const std::string& s : *after) {
    if (std::find(before->begin(), before->end(), s) == before->end()) made.push_back(s);
  }
  if (made.size() == 1) {
    warnings.push_back(common::Error(
        "The reply to the upload of a stage of package " + Quote(package) + " was lost",
        lost + " The package's stages show the new stage " + made.front() +
            ", so it is taken as this upload."));
    return made.front();
  }
  if (made.size() > 1) {
    return err.Retold(err.message(), lost + " The package holds " + std::to_string(made.size()) +
                                         " new stages, so which one is this upload's is unknown.");
  }
  // An empty answer means the upload must not be repeated. Otherwise `how` is the phrase that
  // completes the warning's "was sent".
  std::string how = SendAgain(server, moves, err);
  if (how.empty()) {
    return err.Retold(err.message(),
                      lost +
                          " The package holds no new stage, so none was made; the next apply "
                          "uploads the files again.");
  }
  // The second attempt is the last: its error is returned as it is, even if that reply is lost
  // too.
  auto again = apiclient::CreateConfigStage(server, package, files);
  if (again) {
    warnings.push_back(common::Error(
        "The reply to the upload of a stage of package " + Quote(package) + " was lost",
        lost + " The package holds no new stage, so the upload was sent " + how +
            ", and it succeeded."));
  }
  return again;
}

// The errors of a refused stage, from its log.
std::vector<common::Error> Refusals(apiclient::Server& server, const std::string& package,
                                    const std::string& stage) {
  std::vector<common::Error> errors;
  auto log = apiclient::GetStageLog(server, package, stage);
  if (log) {
    // The files may hold the API password (an API user's, say).
    for (const ConfigMessage& m : ParseStartupLog(server.MaskSecrets(*log), stage)) {
      if (m.error) errors.push_back(MessageDiagnostic(m));
    }
  }
  // The result must hold at least one error, because DeployStage adds its explanation to the front
  // one. An unreadable log, or one without errors, gets a general message instead.
  if (errors.empty()) {
    std::string why = log ? "its log names no error"
                          : "its log could not be read (" + log.error().message() + ")";
    errors.push_back(common::Error("The server refused the configuration of package " +
                                   Quote(package) + ", and " + why));
  }
  return errors;
}

// What the log of a valid stage warns of in the stage's files.
std::vector<common::Error> Warnings(apiclient::Server& server, const std::string& package,
                                    const std::string& stage) {
  std::vector<common::Error> warnings;
  auto log = apiclient::GetStageLog(server, package, stage);
  // The stage is already valid here, so an unreadable log costs the warnings but not the
  // deployment.
  if (!log) return warnings;
  for (const ConfigMessage& m : ParseStartupLog(server.MaskSecrets(*log), stage)) {
    // The log may also speak of configuration outside the stage, which these files cannot mend.
    if (!m.error && m.inStage) warnings.push_back(MessageDiagnostic(m));
  }
  return warnings;
}

// `first` with `paragraph` added to its detail.
common::Error Explained(const common::Error& first, const std::string& paragraph) {
  // The paragraph is set off by a blank line unless the detail was empty.
  std::string detail = first.detail();
  return first.Retold(first.message(), detail + (detail.empty() ? "" : "\n\n") + paragraph);
}

}  // namespace

common::Result<Deployed> DeployStage(apiclient::Server& server, const std::string& package,
                                     const std::map<std::string, std::string>& files,
                                     const StageWaits& waits) {
  Deployed out;
  auto stage = Upload(server, package, files, out.warnings);
  if (!stage) return stage.error();
  out.stage = *stage;

  // The closure writes the verdict here while Poll learns only whether it is still pending. Once
  // Poll returns true, the value is final.
  apiclient::StageStatus status = apiclient::StageStatus::Pending;
  auto validated = Poll(server, waits, "config package: waiting for the validation", package,
                        out.stage, [&]() -> PollResult {
                          auto s = apiclient::GetStageStatus(server, package, out.stage);
                          if (!s) return s.error();
                          status = *s;
                          return status != apiclient::StageStatus::Pending;
                        });
  // From here on the stage exists on the server, so both failures below carry this text and are
  // marked partial.
  std::string unknown = "Whether the server takes stage " + out.stage + " of package " +
                        Quote(package) +
                        " is unknown: it may still become active. The next refresh reads the "
                        "package's active stage.";
  if (!validated) {
    return common::Error("Could not read the validation of the configuration of package " +
                             Quote(package) + ": " + validated.error().message(),
                         unknown)
        .Partial();
  }
  if (!*validated) {
    return common::Error("The server did not finish validating the configuration of package " +
                             Quote(package) + " within " + Seconds(waits.limit),
                         unknown)
        .Partial();
  }

  if (status == apiclient::StageStatus::Invalid) {
    // The log is read before the stage is deleted below, since it belongs to that stage.
    out.errors = Refusals(server, package, out.stage);
    std::string after = "The server validated the stage " + out.stage +
                        " and refused it: nothing was applied, and the package keeps its "
                        "active stage.";
    // A failed deletion is only mentioned in the detail; the refusal remains the error that is
    // reported.
    if (common::MaybeError err = apiclient::DeleteConfigStage(server, package, out.stage)) {
      after += " The refused stage could not be deleted (" + err->message() + ").";
    } else {
      after += " The refused stage was deleted.";
    }
    out.errors.front() = Explained(out.errors.front(), after);
    return out;
  }

  out.valid = true;
  std::vector<common::Error> logged = Warnings(server, package, out.stage);
  out.warnings.insert(out.warnings.end(), logged.begin(), logged.end());
  std::optional<Probe> probe = FirstProbe(files);
  // Files without a usable probe give nothing to read back, so the reload is not waited for.
  if (!probe) return out;
  // The closing slash keeps one stage from matching another whose name starts alike:
  // `/packages/web/s1/` is not found in a path under `/packages/web/s10/`.
  std::string in = "/packages/" + package + "/" + out.stage + "/";
  auto loaded = Poll(server, waits, "config package: waiting for the reload", package, out.stage,
                     [&]() -> PollResult {
                       auto held = HeldIn(server, *probe);
                       if (!held) return held.error();
                       // Until the reload, the probe may be missing or still come from an older
                       // stage. Neither path contains the new stage, so polling goes on.
                       return held->find(in) != std::string::npos;
                     });
  // Reached by a timeout or a failed read. Validation has passed, so the deployment still counts
  // as valid and this becomes a warning.
  if (!loaded || !*loaded) {
    out.warnings.push_back(common::Error(
        "The server has not yet loaded the new configuration of package " + Quote(package),
        "Stage " + out.stage + " is active, but within " + Seconds(waits.limit) +
            " the server did not read " + ProbeText(*probe) + " back from it" +
            (loaded ? "" : " (" + loaded.error().message() + ")") +
            ". Objects that import its templates may be refused until the server has "
            "reloaded."));
  }
  return out;
}

bool WaitUntilUnloaded(apiclient::Server& server, const std::string& package,
                       const std::map<std::string, std::string>& files, const StageWaits& waits) {
  std::optional<Probe> probe = FirstProbe(files);
  if (!probe) return true;
  // Names the package without a stage, so the probe counts as loaded from whichever stage holds
  // it.
  std::string in = "/packages/" + package + "/";
  auto gone = Poll(server, waits, "config package: waiting for the restart", package, "",
                   [&]() -> PollResult {
                     auto held = HeldIn(server, *probe);
                     if (!held) return held.error();
                     // True for an empty path, and also when the same name is now read from
                     // outside the package.
                     return held->find(in) == std::string::npos;
                   });
  // False covers both a timeout and a failed read; the caller is not told which.
  return gone && *gone;
}

std::vector<common::Error> DeleteOtherStages(apiclient::Server& server, const std::string& package,
                                             const std::string& keep) {
  std::vector<common::Error> warnings;
  auto stages = StagesOf(server, package);
  if (!stages) {
    warnings.push_back(common::Error("Could not list the stages of package " + Quote(package),
                                     stages.error().message() +
                                         ". Its older stages stay on the server; the next "
                                         "update deletes them."));
    return warnings;
  }
  for (const std::string& stage : *stages) {
    if (stage == keep) continue;
    common::MaybeError err = apiclient::DeleteConfigStage(server, package, stage);
    // A stage that is already absent is the wanted outcome. Other failures are noted and the loop
    // goes on to the remaining stages.
    if (err && !err->absent()) {
      warnings.push_back(
          common::Error("Could not delete stage " + stage + " of package " + Quote(package),
                        err->message() + ". It stays on the server; the next update deletes it."));
    }
  }
  return warnings;
}

}  // namespace korvia2
