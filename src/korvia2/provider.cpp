/*
 * Defines the provider: its settings, its resources and data sources, and how it connects to the
 * server. Provider() builds the schema, with environment variables as defaults, and installs
 * configureProvider and the stop hook. configureProvider later reads the settings, checks the URL,
 * connects, and returns the server wrapped in a Meta. The stop hook takes the server back out of
 * that Meta to abort it.
 */
#include "korvia2/provider.h"

#include <cstdlib>
#include <map>
#include <memory>

#include "apiclient/client.h"
#include "apiclient/url.h"
#include "korvia2/data_sources.h"
#include "korvia2/resource_common.h"
#include "korvia2/resources.h"
#include "tfplugin/log.h"

namespace korvia2 {

namespace {

const std::map<std::string, std::string> descriptions = {
    {"api_url", "The address of the Korvia2 server.\n"},
    {"api_user", "The user to authenticate to the Korvia2 Server as.\n"},
    {"api_password", "The password for authenticating to the Korvia2 server.\n"},
    {"insecure_skip_tls_verify", "Disable TLS verify when connecting to Korvia2 Server\n"},
};

tfplugin::Attribute Setting(const std::string& name, tfplugin::AttrKind kind) {
  tfplugin::Attribute a;
  a.name = name;
  a.kind = kind;
  // at() throws for a name that is missing from the map, so a new setting needs its entry in
  // `descriptions` first.
  a.description = descriptions.at(name);
  return a;
}

tfplugin::Attribute RequiredString(const std::string& name, const std::string& variable) {
  tfplugin::Attribute a = Setting(name, tfplugin::AttrKind::String);
  a.required = true;
  a.defaultFunc = tfplugin::EnvDefaultFunc(variable);
  return a;
}

// A debug line per exchange: method, object path and status only.
void LogRequest(const apiclient::RequestRecord& r) {
  // Tested first so that the field texts are not built for each request when debug logging is off.
  if (!tfplugin::LogEnabled(tfplugin::LogLevel::Debug)) return;
  tfplugin::Log(tfplugin::LogLevel::Debug, "HTTP request",
                {{"method", r.method},
                 {"path", r.path.empty() ? std::string_view("(base URL)") : r.path},
                 {"status", r.status == 0 ? std::string("no reply") : std::to_string(r.status)},
                 {"duration_ms", std::to_string(r.milliseconds)}});
}

}  // namespace

// The returned function yields a value in every case, never nullopt. Only the exact text "true"
// turns the setting on; an unset variable, "1" or "TRUE" gives false.
tfplugin::DefaultFunc EnvBoolDefaultFunc(std::string variable) {
  return [variable = std::move(variable)]() -> std::optional<tfplugin::Value> {
    const char* v = std::getenv(variable.c_str());
    return tfplugin::Value::Bool(v != nullptr && std::string(v) == "true");
  };
}

tfplugin::ProviderDefinition Provider() {
  tfplugin::ProviderDefinition p;
  p.schema.attributes.push_back(RequiredString("api_url", "KORVIA2_API_URL"));
  p.schema.attributes.push_back(RequiredString("api_user", "KORVIA2_API_USER"));
  // Must remain the last attribute added before back() is marked sensitive below, or the mark
  // would land on another setting.
  p.schema.attributes.push_back(RequiredString("api_password", "KORVIA2_API_PASSWORD"));
  // Announced as sensitive so that Terraform never shows the secret.
  p.schema.attributes.back().sensitive = true;
  tfplugin::Attribute insecure = Setting("insecure_skip_tls_verify", tfplugin::AttrKind::Bool);
  insecure.optional = true;
  insecure.defaultFunc = EnvBoolDefaultFunc("KORVIA2_INSECURE_SKIP_TLS_VERIFY");
  p.schema.attributes.push_back(std::move(insecure));

  p.resources = ResourceRegistry();
  p.dataSources = DataSourceRegistry();
  p.configure = configureProvider;
  // When ServerOf finds no server in the Meta, there is nothing to abort.
  p.stop = [](const tfplugin::Meta& meta) {
    if (auto server = ServerOf(meta)) (*server)->Abort();
  };
  return p;
}

common::Result<tfplugin::Meta> configureProvider(tfplugin::ResourceData& d) {
  std::string user = d.GetString("api_user");
  std::string password = d.GetString("api_password");
  std::string url = d.GetString("api_url");
  bool insecure = d.GetBool("insecure_skip_tls_verify");

  std::shared_ptr<apiclient::Server> server = apiclient::New(user, password, url, insecure);
  // Set before Connect so that the requests made while connecting are logged too.
  server->SetRequestObserver(LogRequest);
  // Comes before Connect, so a URL that is not HTTPS or not v1 ends here without a connection
  // attempt.
  if (common::MaybeError err = validateURL(url)) return *err;
  if (common::MaybeError err = server->Connect()) return *err;
  return tfplugin::Meta(server);
}

common::MaybeError validateURL(const std::string& text) {
  common::Result<apiclient::URLParts> url = apiclient::ParseURL(text);
  if (!url) return common::Error("parse api_url: " + url.error().message());
  const std::string& scheme = url->scheme;
  const std::string& path = url->path;

  if (scheme != "https") {
    return common::Error(
        "Error : Requests are only allowed to use the HTTPS protocol so that traffic remains "
        "encrypted.");
  }
  // The size test keeps size() - 3 from wrapping on a short path. The path must end in "/v1"
  // exactly: "/v1" and "/api/v1" pass, while "/v1/", "/v2" and an empty path are refused.
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, "/v1") == 0) return std::nullopt;
  return common::Error("Error : Invalid API version " + path +
                       " specified. Only v1 is currently supported.");
}

}  // namespace korvia2
