// GetFunctions and CallFunction: the provider's functions, announced and
// called. Every refusal goes into the answer's error, never into a failed call.
#include <exception>

#include "tfplugin/dynamic_value.h"
#include "tfplugin/provider_service.h"
#include "tfplugin/rpc_support.h"

namespace tfplugin {

namespace {

// Joins the keys in the map's order: functions "a" and "b" give "a, b", and an empty map gives an
// empty string, a case CallFunction words separately.
std::string Names(const std::map<std::string, Function>& functions) {
  std::string out;
  for (const auto& [name, f] : functions) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Names stay in declaration order, which is the order in which Call matches arguments to
// parameters by position.
std::string ParameterList(const Function& f) {
  std::string out;
  for (const FunctionParameter& p : f.parameters) out += (out.empty() ? "" : ", ") + p.name;
  return out;
}

// The index counts from zero and ends up in the answer's function_argument, so the host can point
// at the argument that was refused.
FunctionError AtArgument(size_t index, std::string text) {
  return FunctionError(std::move(text), index);
}

// The arguments decoded by the parameters' types, or why they do not fit.
FunctionResult Call(const std::string& name, const Function& f,
                    const google::protobuf::RepeatedPtrField<tfplugin5::DynamicValue>& args) {
  // The count is checked before the loop, which indexes both lists with one counter. With
  // parameters a and b and one argument the text reads "takes 2 arguments (a, b), got 1"; a
  // function without parameters gets no list in parentheses.
  size_t count = f.parameters.size();
  if (static_cast<size_t>(args.size()) != count) {
    return FunctionError(
        name + " takes " + std::to_string(count) + (count == 1 ? " argument" : " arguments") +
        (count == 0 ? "" : " (" + ParameterList(f) + ")") + ", got " + std::to_string(args.size()));
  }
  std::vector<Value> values;
  values.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const FunctionParameter& p = f.parameters[i];
    // Protobuf indexes repeated fields by int, hence the cast; i stays below args.size(), so it
    // fits.
    auto v = DecodeDynamicValue(args[static_cast<int>(i)].msgpack(),
                                args[static_cast<int>(i)].json(), TypeOf(p.kind));
    if (!v) return AtArgument(i, v.error().message());
    if (v->isNull() && !p.allowNull) return AtArgument(i, "the value must not be null");
    // AnnounceFunctions tells the host that unknown values are not accepted; this keeps the rule
    // here as well, so an implementation can rely on known arguments.
    if (!v->isWhollyKnown()) {
      return AtArgument(i, "the value must be known; " + name +
                               " is not called with values known only after apply");
    }
    values.push_back(std::move(*v));
  }
  // Tested after the arguments, so a bad argument is reported first even where there is no
  // implementation.
  if (!f.call) return FunctionError("the provider defines no implementation of " + name);
  return f.call(values);
}

}  // namespace

void AnnounceFunctions(const std::map<std::string, Function>& functions,
                       google::protobuf::Map<std::string, tfplugin5::Function>* out) {
  for (const auto& [name, f] : functions) {
    // Indexing the protobuf map creates the entry, which is then filled in place through the
    // reference.
    tfplugin5::Function& pf = (*out)[name];
    for (const FunctionParameter& p : f.parameters) {
      tfplugin5::Function::Parameter* pp = pf.add_parameters();
      pp->set_name(p.name);
      // Built from the same TypeOf(p.kind) that Call decodes with, so the announced and the
      // decoded type agree; change both together.
      pp->set_type(TypeOf(p.kind).ToJSON());
      pp->set_allow_null_value(p.allowNull);
      // Terraform answers unknown without calling.
      pp->set_allow_unknown_values(false);
      pp->set_description(p.description);
      pp->set_description_kind(tfplugin5::PLAIN);
    }
    // This type must match the one CallFunction encodes the result with, TypeOf(f.returns).
    pf.mutable_return_()->set_type(TypeOf(f.returns).ToJSON());
    pf.set_summary(f.summary);
    pf.set_description(f.description);
    pf.set_description_kind(tfplugin5::PLAIN);
  }
}

// Shares AnnounceFunctions with GetSchema, so a host sees the same functions whichever of the two
// RPCs it asks.
grpc::Status ProviderService::GetFunctions(Ctx*, const tfplugin5::GetFunctions::Request*,
                                           tfplugin5::GetFunctions::Response* resp) {
  return Guarded("GetFunctions", std::string(), resp->mutable_diagnostics(),
                 [&] { AnnounceFunctions(definition_.functions, resp->mutable_functions()); });
}

grpc::Status ProviderService::CallFunction(Ctx*, const tfplugin5::CallFunction::Request* req,
                                           tfplugin5::CallFunction::Response* resp) {
  Log(LogLevel::Debug, "request received", {{"rpc", "CallFunction"}, {"function", req->name()}});
  // Holds the reason on each path that yields no result; after the try block it alone decides
  // whether the answer carries a result or an error.
  std::optional<FunctionError> refused;
  try {
    auto it = definition_.functions.find(req->name());
    if (it == definition_.functions.end()) {
      refused = FunctionError("unknown function \"" + req->name() + "\"; " +
                              (definition_.functions.empty()
                                   ? std::string("this provider offers no functions")
                                   : "this provider offers " + Names(definition_.functions)));
    } else {
      const Function& f = it->second;
      FunctionResult result = Call(req->name(), f, req->arguments());
      // value() is read only once ok() holds. A null or not wholly known result is turned into an
      // error, so an implementation cannot answer with null.
      if (!result.ok()) {
        refused = result.error();
      } else if (!result.value().isWhollyKnown() || result.value().isNull()) {
        refused = FunctionError("the provider's " + req->name() + " gave no value");
      } else {
        SetDynamic(resp->mutable_result(), result.value(), TypeOf(f.returns));
      }
    }
  } catch (const std::exception& e) {
    // Exceptions are caught here because this answer carries a FunctionError, where the other
    // handlers give Guarded a list of diagnostics.
    refused = FunctionError(std::string("internal error in the provider: ") + e.what());
  } catch (...) {
    refused = FunctionError("internal error in the provider");
  }
  if (!refused) {
    Log(LogLevel::Debug, "request done", {{"rpc", "CallFunction"}, {"function", req->name()}});
    return grpc::Status::OK;
  }
  // An exception may have struck while the result was being filled in, so it is dropped before the
  // error is set.
  resp->clear_result();
  tfplugin5::FunctionError* err = resp->mutable_error();
  err->set_text(refused->text);
  // Tests whether an index is present, not its value, so index 0, the first argument, is sent too.
  if (refused->argument) err->set_function_argument(static_cast<int64_t>(*refused->argument));
  Log(LogLevel::Warn, "request failed",
      {{"rpc", "CallFunction"}, {"function", req->name()}, {"error", refused->text}});
  return grpc::Status::OK;
}

}  // namespace tfplugin
