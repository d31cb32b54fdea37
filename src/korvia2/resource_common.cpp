/*
 * Gives resource types their common parts: attribute declarations, access to the API connection,
 * error texts and setters for state. A callback wrapped by WithServer gets its connection from the
 * provider's meta value on each call, and does not run when there is none. The setters keep null
 * apart from empty, so that an absent value is not stored as an empty collection.
 */
#include "korvia2/resource_common.h"

#include <map>

namespace korvia2 {

namespace {

// Each attribute declared here is either required or optional, and has forceNew set, so changing
// it replaces the resource.
tfplugin::Attribute Declare(const std::string& name, tfplugin::AttrKind kind, bool required,
                            const std::string& description) {
  tfplugin::Attribute a;
  a.name = name;
  a.kind = kind;
  a.required = required;
  a.optional = !required;
  a.forceNew = true;
  a.description = description;
  return a;
}

}  // namespace

tfplugin::Attribute Required(const std::string& name, tfplugin::AttrKind kind,
                             const std::string& description) {
  return Declare(name, kind, true, description);
}

tfplugin::Attribute Optional(const std::string& name, tfplugin::AttrKind kind,
                             const std::string& description) {
  return Declare(name, kind, false, description);
}

common::Result<std::shared_ptr<apiclient::Server>> ServerOf(const tfplugin::Meta& meta) {
  // The pointer form of any_cast yields null for another type instead of throwing, so a wrong or
  // empty meta ends in the error below, as does a null connection.
  const auto* server = std::any_cast<std::shared_ptr<apiclient::Server>>(&meta);
  if (server == nullptr || *server == nullptr) {
    return common::Error("The provider holds no API connection");
  }
  return *server;
}

// The returned function holds its own copy of `fn`. The local `server` shares ownership of the
// connection, which therefore lives until `fn` returns.
tfplugin::ResourceFunc WithServer(ServerCallback fn) {
  return [fn](tfplugin::ResourceData& d, const tfplugin::Meta& meta) -> common::MaybeError {
    auto server = ServerOf(meta);
    if (!server) return server.error();
    return fn(d, **server);
  };
}

MissingRecord MissingAfterCreate(std::string_view kind, std::string_view name) {
  std::string k(kind), n(name);
  return {"the server accepted the " + k + " but returned no " + k + " named exactly \"" + n + "\"",
          "The " + k +
              " may now exist on the server although Terraform does not record it "
              "(names are compared byte for byte, letter case included). Look it up on the server: "
              "delete it there before applying again, or bring it under Terraform with "
              "`terraform import`."};
}

MissingRecord MissingOnRead(std::string_view kind, std::string_view name) {
  std::string k(kind), n(name);
  return {"the server has no " + k + " named exactly \"" + n + "\"",
          "It was probably deleted outside Terraform. Create it again on the server, or stop "
          "managing it with `terraform state rm` and the resource's address; the next apply "
          "then creates it anew."};
}

// A partial error records the ID, so the object that may already exist is not lost from the state.
// The error is returned either way.
common::Error CreateFailed(tfplugin::ResourceData& d, const std::string& id,
                           const common::Error& error) {
  if (error.partial()) d.SetId(id);
  return error;
}

// Replaces the message of `cause` and keeps its detail.
common::Error WithDetail(std::string message, const common::Error& cause) {
  return common::Error(std::move(message), cause.detail());
}

// Null sets the attribute to null, and any other value that is not an object leaves it untouched.
// Members that are not strings are stored as JSON text: 5 becomes "5" and true becomes "true".
void SetStringMap(tfplugin::ResourceData& d, const std::string& key,
                  const apiclient::json::Value& value) {
  if (value.isNull()) {
    d.SetNull(key);
    return;
  }
  if (!value.isObject()) return;
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : value.asObject()) {
    out[k] = v.isString() ? v.asString() : apiclient::json::Write(v);
  }
  d.Set(key, out);
}

// No list gives null, while an empty list is stored as empty.
void SetStringList(tfplugin::ResourceData& d, const std::string& key,
                   const apiclient::StringList& value) {
  if (!value) {
    d.SetNull(key);
    return;
  }
  d.Set(key, *value);
}

}  // namespace korvia2
