// What the RPC handlers share: the guard around each handler, decoding and
// encoding of dynamic values, and the checks every resource call makes.
#pragma once

#include <chrono>
#include <exception>
#include <map>
#include <string>

#include "common/result.h"
#include "tfplugin/diagnostics.h"
#include "tfplugin/log.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"
#include "tfplugin/value.h"
#include "tfplugin5.grpc.pb.h"

namespace tfplugin {

// Runs a handler body, turning anything it throws into an error diagnostic
// so that no request can take the plugin down, and logs the call.
template <class Fn>
inline grpc::Status Guarded(const char* rpc, const std::string& typeName, Diagnostics* diags,
                            Fn&& fn) {
  auto start = std::chrono::steady_clock::now();
  Log(LogLevel::Debug, "request received", {{"rpc", rpc}, {"type_name", typeName}});
  try {
    fn();
  } catch (const std::exception& e) {
    AddError(diags, common::Error(std::string("Internal error in the provider: ") + e.what()));
  } catch (...) {
    AddError(diags, common::Error("Internal error in the provider"));
  }
  if (LogEnabled(LogLevel::Debug)) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
    std::string elapsed = LogMilliseconds(micros / 1000.0);
    std::string firstError;
    for (const auto& d : *diags) {
      if (d.severity() == tfplugin5::Diagnostic::ERROR) {
        firstError = d.summary();
        break;
      }
    }
    if (firstError.empty()) {
      Log(LogLevel::Debug, "request done",
          {{"rpc", rpc}, {"type_name", typeName}, {"duration_ms", elapsed}});
    } else {
      Log(LogLevel::Warn, "request failed",
          {{"rpc", rpc}, {"type_name", typeName}, {"duration_ms", elapsed}, {"error", firstError}});
    }
  }
  return grpc::Status::OK;
}

void SetDynamic(tfplugin5::DynamicValue* out, const Value& v, const Type& type);

// The provider's functions as GetSchema and GetFunctions announce them.
void AnnounceFunctions(const std::map<std::string, Function>& functions,
                       google::protobuf::Map<std::string, tfplugin5::Function>* out);

common::Result<Value> Decode(const tfplugin5::DynamicValue& dv, const Type& type, const char* what);

// Required attributes that hold null, reported one by one; true if any.
// In a planned `object` write-only attributes are null by rule, so only a
// configuration is checked for them.
enum class Holding { Config, Planned };
bool ReportMissingRequired(const Schema& schema, const Value& object, Diagnostics* diags,
                           Holding holding = Holding::Config);

// Write-only attributes that the configuration sets, refused one by one for
// a client that does not take them; true if any.
bool ReportWriteOnlyRefused(const Schema& schema, const Value& config, Diagnostics* diags);

// Calls a resource callback; the data's value, or the callback's error. A
// wrong set in the data (see ResourceData::Fault) fails the call: it is the
// error, or, beside the callback's own error, added to `diags`.
common::Result<Value> CallResult(const ResourceFunc& fn, ResourceData& data, const Meta& meta,
                                 Diagnostics* diags);

// The rules a configuration must meet beyond its type: whole numbers for
// integer attributes, each attribute's own check, then the check across
// attributes if there is one. Every problem is reported, on its attribute.
// Each problem as an error on its attribute.
void ReportProblems(const std::vector<ConfigProblem>& problems, Diagnostics* diags);

void ValidateConfig(const Schema& schema, const ConfigCheckFunc& check, const Value& config,
                    Diagnostics* diags);

}  // namespace tfplugin
