/*
 * Helpers for the steps around a provider callback: turning protocol values into Values and back,
 * checking a configuration, and running the callback itself. The checks add their findings to the
 * caller's diagnostics and go on to the next attribute, so one call can report several problems.
 * Decode and CallResult instead hand their error back, and the caller has to report it.
 */
#include "tfplugin/rpc_support.h"

#include "tfplugin/dynamic_value.h"

namespace tfplugin {

using common::Error;
using common::Result;

void SetDynamic(tfplugin5::DynamicValue* out, const Value& v, const Type& type) {
  out->set_msgpack(EncodeMsgpack(v, type));
}

Result<Value> Decode(const tfplugin5::DynamicValue& dv, const Type& type, const char* what) {
  // Both encodings are handed over, since a message may carry its value as msgpack or JSON;
  // SetDynamic answers in msgpack only.
  auto v = DecodeDynamicValue(dv.msgpack(), dv.json(), type);
  if (!v) return Error(std::string("Invalid ") + what + ": " + v.error().message());
  return v;
}

// Required attributes that hold null. The hosts check this themselves; a
// client that does not still gets no request sent with an empty name.
bool ReportMissingRequired(const Schema& schema, const Value& object, Diagnostics* diags,
                           Holding holding) {
  bool missing = false;
  for (const Attribute& a : schema.attributes) {
    // Only null counts as missing; an unknown value passes, as it may get a value later.
    if (!a.required || !object.attr(a.name).isNull()) continue;
    // A write-only value is never stored, so its null in a planned object does not mean that the
    // user left it out.
    if (a.writeOnly && holding == Holding::Planned) continue;
    AddAttributeError(
        diags,
        Error("Missing required argument",
              "The argument \"" + a.name + "\" is required, but no definition was found."),
        a.name);
    missing = true;
  }
  return missing;
}

// An unknown value passes: it may still turn out null.
bool ReportWriteOnlyRefused(const Schema& schema, const Value& config, Diagnostics* diags) {
  bool refused = false;
  for (const Attribute& a : schema.attributes) {
    const Value& v = config.attr(a.name);
    if (!a.writeOnly || v.isNull() || v.isUnknown()) continue;
    std::string detail = "\"" + a.name +
                         "\" is write-only: its value is sent to the provider but never stored. "
                         "The client running this configuration does not take write-only "
                         "attributes (Terraform takes them from version 1.11 on).";
    if (!a.alternative.empty()) {
      detail += " Set \"" + a.alternative + "\" instead, whose value is stored in the state.";
    }
    AddAttributeError(diags, Error("Write-only attribute \"" + a.name + "\" not supported", detail),
                      a.name);
    refused = true;
  }
  return refused;
}

// Runs the callback on `data`, which it changes in place, and gives back the resulting object. A
// recorded fault fails the call even when the callback reports success.
Result<Value> CallResult(const ResourceFunc& fn, ResourceData& data, const Meta& meta,
                         Diagnostics* diags) {
  if (!fn) return Error("The provider defines no callback for this operation");
  common::MaybeError err = fn(data, meta);
  if (err) {
    // Only one error can be returned, so the fault goes to the diagnostics and the callback's own
    // error to the caller.
    if (data.Fault()) AddError(diags, *data.Fault());
    return *err;
  }
  if (data.Fault()) return *data.Fault();
  return data.value();
}

namespace {

// Whole numbers only for integer attributes.
void ValidateIntegers(const Schema& schema, const Value& config, Diagnostics* diags) {
  for (const Attribute& a : schema.attributes) {
    if (a.kind != AttrKind::Int) continue;
    const Value& v = config.attr(a.name);
    // Null and unknown values are of another kind and pass.
    if (v.kind() != Value::Kind::Number) continue;
    int64_t ignored = 0;
    // Only whether the conversion works matters: 3 passes, while 1.5 and 2^63 are reported.
    if (!v.number().ToInt64(&ignored)) {
      AddAttributeError(diags,
                        Error("Invalid value for \"" + a.name + "\"",
                              "\"" + a.name +
                                  "\" must be a whole number between -2^63 and "
                                  "2^63-1; got " +
                                  v.number().ToString() + "."),
                        a.name);
    }
  }
}

// Each attribute's own check of its configured value; unknown and null values wait.
void ValidateAttributes(const Schema& schema, const Value& config, Diagnostics* diags) {
  for (const Attribute& a : schema.attributes) {
    if (!a.validate) continue;
    const Value& v = config.attr(a.name);
    // One unknown element is enough to skip the check for the whole list or map, so `validate`
    // never sees a partly known value.
    if (v.isNull() || !v.isWhollyKnown()) continue;
    if (common::MaybeError err = a.validate(v)) {
      AddAttributeError(diags, Error("Invalid value for \"" + a.name + "\"", err->message()),
                        a.name);
    }
  }
}

}  // namespace

void ReportProblems(const std::vector<ConfigProblem>& problems, Diagnostics* diags) {
  for (const ConfigProblem& p : problems) {
    AddAttributeError(diags, Error("Invalid value for \"" + p.attribute + "\"", p.message),
                      p.attribute);
  }
}

// All three checks run whatever the earlier ones found. `check` therefore can get values that were
// already reported, as well as null and unknown ones, and has to cope with them.
void ValidateConfig(const Schema& schema, const ConfigCheckFunc& check, const Value& config,
                    Diagnostics* diags) {
  ValidateIntegers(schema, config, diags);
  ValidateAttributes(schema, config, diags);
  if (check) ReportProblems(check(config), diags);
}

}  // namespace tfplugin
