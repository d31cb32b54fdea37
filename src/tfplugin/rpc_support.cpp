#include "tfplugin/rpc_support.h"

#include "tfplugin/dynamic_value.h"

namespace tfplugin {

using common::Error;
using common::Result;

void SetDynamic(tfplugin5::DynamicValue* out, const Value& v, const Type& type) {
  out->set_msgpack(EncodeMsgpack(v, type));
}

Result<Value> Decode(const tfplugin5::DynamicValue& dv, const Type& type, const char* what) {
  auto v = DecodeDynamicValue(dv.msgpack(), dv.json(), type);
  if (!v) return Error(std::string("Invalid ") + what + ": " + v.error().message());
  return v;
}

// Required attributes that hold null. The hosts check this themselves; a
// client that does not still gets no request sent with an empty name.
bool ReportMissingRequired(const Schema& schema, const Value& object, Diagnostics* diags) {
  bool missing = false;
  for (const Attribute& a : schema.attributes) {
    if (!a.required || !object.attr(a.name).isNull()) continue;
    AddAttributeError(
        diags,
        Error("Missing required argument",
              "The argument \"" + a.name + "\" is required, but no definition was found."),
        a.name);
    missing = true;
  }
  return missing;
}

Result<Value> CallResult(const ResourceFunc& fn, ResourceData& data, const Meta& meta) {
  if (!fn) return Error("The provider defines no callback for this operation");
  common::MaybeError err = fn(data, meta);
  if (err) return *err;
  return data.value();
}

}  // namespace tfplugin
