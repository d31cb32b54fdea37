/*
 * Defines the provider: the schema of its settings, the registries of resources, data sources and
 * functions, and the hooks that validate, configure, stop and abort. Provider() assembles these,
 * and each setting gets a default function that reads an environment variable. configureProvider
 * later turns the settings into one shared apiclient::Server, probes it and returns it inside a
 * Connection for the resources to use. Errors about a wrong setting name the environment variable
 * instead when the value came from there. The server must be fully set up before Connect is called
 * on it, because that call is the probe.
 */
#include "korvia2/provider/provider.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/connection_pool.h"
#include "apiclient/redact.h"
#include "apiclient/url.h"
#include "korvia2/provider/functions.h"
#include "korvia2/provider/tls_setup.h"
#include "korvia2/resource/data_sources.h"
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/resources.h"
#include "korvia2/resource/run_memory.h"
#include "tfplugin/log.h"

namespace korvia2 {

namespace {

// Setting() looks its name up here with at(), so a setting added to the schema without an entry
// here throws std::out_of_range as soon as Provider() runs. The map is built during static
// initialization, so Provider() must not be called from another file's static initializer.
const std::map<std::string, std::string> descriptions = {
    {"api_url", "The address of the Korvia2 server.\n"},
    {"api_user", "The user to authenticate to the Korvia2 Server as.\n"},
    {"api_password", "The password for authenticating to the Korvia2 server.\n"},
    {"insecure_skip_tls_verify", "Disable TLS verify when connecting to Korvia2 Server\n"},
    {"update_in_place",
     "Update objects in place where the API allows it, instead of replacing them\n"},
    {"check_references",
     "Look up the objects a create or update names (check commands, groups, templates, "
     "hosts, ...) at plan, and again before each create\n"},
    {"api_failover_urls",
     "Addresses of further masters of the same Korvia2 cluster, tried in order when the one "
     "in use does not answer.\n"},
    {"reuse_connections",
     "Keep connections to the server open and share them between requests, instead of "
     "opening one per request.\n"},
    {"forget_deleted_objects",
     "Remove an object that a refresh finds deleted on the server from the state, with a "
     "warning, instead of failing the refresh.\n"},
    {"ca_certificate",
     "PEM text of the certificate authority (or authorities) that the server's certificate must "
     "chain to, instead of the system's store: the cluster's CA, kept on every master at "
     "/var/lib/korvia2/certs/ca.crt.\n"},
    {"client_certificate",
     "PEM text of a client certificate signed by the cluster's CA, presented on every request; "
     "its CN names the API user that logs in when api_user is empty.\n"},
    {"client_key", "PEM text of the client certificate's private key, unencrypted.\n"},
    {"tls_server_name",
     "The name the server's certificate must carry when it is not the host in api_url; it is "
     "also the name sent in the TLS handshake.\n"},
    {"tls_server_names",
     "The name each master's certificate must carry when it is not its URL's host, keyed by the "
     "URL as written in api_url or api_failover_urls.\n"},
};

tfplugin::Attribute Setting(const std::string& name, tfplugin::AttrKind kind) {
  tfplugin::Attribute a;
  a.name = name;
  a.kind = kind;
  a.description = descriptions.at(name);
  return a;
}

// A required setting may still be left out of the provider block when defaultFunc supplies a
// value; IsDefaulted then tells the messages below to name the variable.
tfplugin::Attribute RequiredString(const std::string& name, tfplugin::DefaultFunc defaultFunc) {
  tfplugin::Attribute a = Setting(name, tfplugin::AttrKind::String);
  a.required = true;
  a.defaultFunc = std::move(defaultFunc);
  return a;
}

// The user or password from `variable`; else, while the environment holds a
// client certificate, an empty one, so that the certificate logs in alone.
tfplugin::DefaultFunc LoginDefaultFunc(std::string variable) {
  // With a certificate in the environment and KORVIA2_API_USER unset, the user becomes an empty
  // string, which satisfies the required attribute and which PasswordLogin in tls_setup.cpp reads
  // as no password login. A user from the variable wins over this. With neither, the function
  // gives no value and the setting counts as missing.
  return [own = tfplugin::EnvDefaultFunc(std::move(variable)),
          certificate = tfplugin::EnvDefaultFunc("KORVIA2_CLIENT_CERTIFICATE")] {
    std::optional<tfplugin::Value> v = own();
    if (!v && certificate()) v = tfplugin::Value::String("");
    return v;
  };
}

tfplugin::Attribute OptionalSetting(const std::string& name, tfplugin::AttrKind kind,
                                    tfplugin::DefaultFunc defaultFunc) {
  tfplugin::Attribute a = Setting(name, kind);
  a.optional = true;
  a.defaultFunc = std::move(defaultFunc);
  return a;
}

// A debug line per exchange: method, object path, status, attempt and duration
// only, and with failover URLs the master that served it.
void LogRequest(const apiclient::RequestRecord& r) {
  // The observer runs for each exchange, so it leaves before it formats anything when debug
  // logging is off.
  if (!tfplugin::LogEnabled(tfplugin::LogLevel::Debug)) return;
  std::string_view path = r.path.empty() ? std::string_view("(base URL)") : r.path;
  // Status 0 marks an exchange that ended without an HTTP reply; it is logged in words so that it
  // is not taken for a status code.
  std::string status = r.status == 0 ? std::string("no reply") : std::to_string(r.status);
  std::string attempt = std::to_string(r.attempt);
  std::string duration = tfplugin::LogMilliseconds(r.milliseconds);
  // The master field is left out altogether when the record names none, rather than logged as an
  // empty value.
  if (r.master.empty()) {
    tfplugin::Log(tfplugin::LogLevel::Debug, "HTTP request",
                  {{"method", r.method},
                   {"path", path},
                   {"status", status},
                   {"attempt", attempt},
                   {"duration_ms", duration}});
    return;
  }
  tfplugin::Log(tfplugin::LogLevel::Debug, "HTTP request",
                {{"method", r.method},
                 {"path", path},
                 {"status", status},
                 {"attempt", attempt},
                 {"duration_ms", duration},
                 {"master", r.master}});
}

// The entries of a variable's value: separated by commas, each trimmed of
// blanks; empty entries are skipped.
std::vector<std::string> CommaSeparated(std::string_view rest) {
  std::vector<std::string> items;
  while (true) {
    // For "a, ,b" the first pass cuts at index 1 and keeps "a", the second trims " " to nothing
    // and skips it, and the third finds no comma. There substr(0, npos) takes the whole rest, "b",
    // and the loop ends after storing it.
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return items;
}

// The failover URLs from the block's list, or from the environment variable,
// comma-separated.
tfplugin::DefaultFunc FailoverURLsFromEnv(std::string variable) {
  return [variable = std::move(variable)]() -> std::optional<tfplugin::Value> {
    const char* v = std::getenv(variable.c_str());
    // An unset and an empty variable both mean that no list is given, so the setting stays null. A
    // value made up of commas and blanks, on the other hand, gives an empty list.
    if (v == nullptr || *v == '\0') return std::nullopt;
    return tfplugin::Value::StringList(CommaSeparated(v));
  };
}

// The names of the masters' certificates from the variable: comma-separated
// "URL=NAME" entries, the name after the last "=".
tfplugin::DefaultFunc ServerNamesFromEnv(std::string variable) {
  return [variable = std::move(variable)]() -> std::optional<tfplugin::Value> {
    const char* v = std::getenv(variable.c_str());
    if (v == nullptr || *v == '\0') return std::nullopt;
    std::map<std::string, std::string> names;
    for (const std::string& item : CommaSeparated(v)) {
      size_t equals = item.rfind('=');
      names[item.substr(0, equals)] = equals == std::string::npos ? "" : item.substr(equals + 1);
    }
    return tfplugin::Value::StringMap(names);
  };
}

// The debug lines that say what the handshakes use: never a key.
void LogTLS(const TLSSetup& tls) {
  if (!tfplugin::LogEnabled(tfplugin::LogLevel::Debug)) return;
  // A count of 0 means that no ca_certificate was read, and the line is left out.
  if (tls.authorities > 0) {
    std::string count = std::to_string(tls.authorities);
    tfplugin::Log(tfplugin::LogLevel::Debug, "TLS authorities", {{"ca_certificates", count}});
  }
  // The password_login field below is "false" when the certificate is the only login, which helps
  // to tell a refused certificate from a wrong password.
  if (!tls.clientCertificate) return;
  const apiclient::CertificateInfo& c = *tls.clientCertificate;
  std::string notAfter = apiclient::UTCTime(c.notAfter);
  tfplugin::Log(tfplugin::LogLevel::Debug, "client certificate",
                {{"cn", c.commonName},
                 {"sha256", c.fingerprint},
                 {"not_after", notAfter},
                 {"password_login", tls.settings.basicAuth ? "true" : "false"}});
}

// The warning of a probe that api_url did not answer and a failover URL did.
common::Error UsingFailover(const apiclient::Server& server) {
  // Both URLs can carry credentials, so they pass through Redact before they go into a warning
  // that the user sees.
  std::string configured = apiclient::Redact(server.BaseURL, server.Password);
  std::string used = apiclient::Redact(server.MasterInUse(), server.Password);
  return common::Error("master " + configured + " is not reachable: using " + used,
                       "The configure step's probe got no answer from " + configured +
                           ", so requests go to " + used + " while it answers.");
}

// The warning of a probe answered 401.
common::Error CredentialsRefused(const tfplugin::ResourceData& d) {
  // Names the place where the user has to correct the value: the variable when the setting was
  // defaulted from the environment, else the setting in the provider block.
  auto from = [&](const char* key, const char* variable) {
    return std::string(d.IsDefaulted(key) ? variable : key);
  };
  return common::Error(
      "The Korvia2 server refused the credentials",
      "The server answered the configure step's probe with 401 Unauthorized. Every request to "
      "the API will fail until the user name and password are right: check " +
          from("api_user", "KORVIA2_API_USER") + " and " +
          from("api_password", "KORVIA2_API_PASSWORD") + ".");
}

}  // namespace

// Gives a value even for an unset variable, so a boolean setting that is left out becomes false
// and not null. The comparison is exact: "1", "TRUE" and "yes" all give false. The variable is
// read when the default is asked for, not when the schema is built.
tfplugin::DefaultFunc EnvBoolDefaultFunc(std::string variable) {
  return [variable = std::move(variable)]() -> std::optional<tfplugin::Value> {
    const char* v = std::getenv(variable.c_str());
    return tfplugin::Value::Bool(v != nullptr && std::string(v) == "true");
  };
}

// Builds the whole definition anew on each call and contacts no server; that is left to
// configureProvider.
tfplugin::ProviderDefinition Provider() {
  tfplugin::ProviderDefinition p;
  p.schema.attributes.push_back(
      RequiredString("api_url", tfplugin::EnvDefaultFunc("KORVIA2_API_URL")));
  p.schema.attributes.push_back(RequiredString("api_user", LoginDefaultFunc("KORVIA2_API_USER")));
  // This must stay the last attribute pushed before the sensitive flag is set, because the flag
  // goes to attributes.back().
  p.schema.attributes.push_back(
      RequiredString("api_password", LoginDefaultFunc("KORVIA2_API_PASSWORD")));
  // Announced as sensitive so that Terraform never shows the secret.
  p.schema.attributes.back().sensitive = true;
  // These three go through EnvBoolDefaultFunc, so configureProvider can read them with GetBool
  // without a null check.
  for (const auto& [name, variable] : {
           std::pair{"insecure_skip_tls_verify", "KORVIA2_INSECURE_SKIP_TLS_VERIFY"},
           std::pair{"update_in_place", "KORVIA2_UPDATE_IN_PLACE"},
           std::pair{"check_references", "KORVIA2_CHECK_REFERENCES"},
       }) {
    p.schema.attributes.push_back(
        OptionalSetting(name, tfplugin::AttrKind::Bool, EnvBoolDefaultFunc(variable)));
  }
  p.schema.attributes.push_back(OptionalSetting("api_failover_urls",
                                                tfplugin::AttrKind::ListOfString,
                                                FailoverURLsFromEnv("KORVIA2_API_FAILOVER_URLS")));
  p.schema.attributes.push_back(OptionalSetting("reuse_connections", tfplugin::AttrKind::Bool,
                                                EnvBoolDefaultFunc("KORVIA2_REUSE_CONNECTIONS")));
  p.schema.attributes.push_back(
      OptionalSetting("forget_deleted_objects", tfplugin::AttrKind::Bool,
                      EnvBoolDefaultFunc("KORVIA2_FORGET_DELETED_OBJECTS")));
  for (const auto& [name, variable] : {
           std::pair{"ca_certificate", "KORVIA2_CA_CERTIFICATE"},
           std::pair{"client_certificate", "KORVIA2_CLIENT_CERTIFICATE"},
           std::pair{"client_key", "KORVIA2_CLIENT_KEY"},
           std::pair{"tls_server_name", "KORVIA2_TLS_SERVER_NAME"},
       }) {
    p.schema.attributes.push_back(
        OptionalSetting(name, tfplugin::AttrKind::String, tfplugin::EnvDefaultFunc(variable)));
  }
  // A secret like the password.
  for (tfplugin::Attribute& a : p.schema.attributes) {
    // The key is found by name, so this loop has to run after the attributes above are pushed; it
    // does not depend on their order.
    if (a.name == "client_key") a.sensitive = true;
  }
  p.schema.attributes.push_back(OptionalSetting("tls_server_names", tfplugin::AttrKind::MapOfString,
                                                ServerNamesFromEnv("KORVIA2_TLS_SERVER_NAMES")));
  // The same reading of the TLS settings that configureProvider does, run early so that a bad
  // certificate or a contradiction is reported at validation.
  p.validateConfig = CheckTLSSettings;

  p.resources = ResourceRegistry();
  p.dataSources = DataSourceRegistry();
  p.functions = FunctionRegistry();
  p.configure = configureProvider;
  // The meta is the value that configureProvider returned. Both hooks do nothing when ServerOf
  // finds no server in it, as can be the case before a successful configure.
  p.stop = [](const tfplugin::Meta& meta) {
    if (auto server = ServerOf(meta)) (*server)->Stop();
  };
  p.abort = [](const tfplugin::Meta& meta) {
    if (auto server = ServerOf(meta)) (*server)->Abort();
  };
  return p;
}

// Returns the first error it meets, in this order: the URLs, the TLS settings, the probe. A 401 or
// a switch to a failover master adds a warning and still returns a usable Connection.
common::Result<tfplugin::Meta> configureProvider(tfplugin::ResourceData& d) {
  std::string user = d.GetString("api_user");
  std::string password = d.GetString("api_password");
  std::string url = d.GetString("api_url");
  bool insecure = d.GetBool("insecure_skip_tls_verify");
  std::string_view urlSetting = d.IsDefaulted("api_url") ? "KORVIA2_API_URL" : "api_url";
  std::vector<std::string> failover = d.GetList("api_failover_urls");
  std::string failoverSetting =
      d.IsDefaulted("api_failover_urls") ? "KORVIA2_API_FAILOVER_URLS" : "api_failover_urls";

  // The server is created before the URLs are validated because its WithoutURLSecrets cleans the
  // errors of that validation. From here to Connect the code only sets it up.
  std::shared_ptr<apiclient::Server> server =
      apiclient::New(user, password, url, insecure, failover);
  server->SetRequestObserver(LogRequest);
  if (d.GetBool("reuse_connections")) {
    server->ReuseConnections(apiclient::ConnectionPool::kDefaultSize);
  }
  // For tests that compare with reads sent one by one.
  if (const char* single = std::getenv("KORVIA2_TEST_SINGLE_READS");
      single != nullptr && std::string_view(single) == "true") {
    // Turns batching off for this server when the variable holds exactly "true"; otherwise the
    // server's own default stands.
    server->BatchReads(false);
  }
  // An error quotes the URL or parts of it, and a URL can hold a user name and password, hence the
  // pass through WithoutURLSecrets.
  if (common::MaybeError err = validateURL(url, urlSetting)) return server->WithoutURLSecrets(*err);
  // Errors give the index counted from 0, so a bad second entry is reported as
  // "api_failover_urls[1]", or with the variable's name when the list came from the environment.
  for (size_t i = 0; i < failover.size(); ++i) {
    std::string setting = failoverSetting + "[" + std::to_string(i) + "]";
    if (common::MaybeError err = validateURL(failover[i], setting)) {
      return server->WithoutURLSecrets(*err);
    }
  }
  common::Result<TLSSetup> tls = ReadTLSSetup(d, static_cast<int64_t>(std::time(nullptr)));
  if (!tls) return server->WithoutURLSecrets(tls.error());
  // Validation drops these warnings, so this is where the user sees that a certificate is expired
  // or not yet valid.
  for (const common::Error& warning : tls->warnings) d.AddWarning(warning);
  // LogTLS reads settings.basicAuth, so it has to run before UseTLS takes the settings by move.
  // The certificate's details are copied as well, for the warning about a 401 further down.
  LogTLS(*tls);
  std::optional<apiclient::CertificateInfo> clientCertificate = tls->clientCertificate;
  server->UseTLS(std::move(tls->settings));
  // The probe only reads: a stop ends it at once.
  d.OnStop([weak = std::weak_ptr<apiclient::Server>(server)] {
    // The callback holds a weak pointer, so it neither keeps the server alive nor touches one that
    // is already gone.
    if (auto s = weak.lock()) s->Abort();
  });
  int64_t status = 0;
  // An HTTP status, 401 included, comes back through status; an error returned here ends the
  // configure step.
  if (common::MaybeError err = server->Connect(&status)) return *err;
  // Refused credentials are a warning and not an error, so the configure step still succeeds. The
  // text depends on whether a client certificate was presented.
  if (status == 401) {
    d.AddWarning(clientCertificate ? CertificateRefused(d, *clientCertificate)
                                   : CredentialsRefused(d));
  }
  // Meaningful only after Connect, which may have moved on to a failover URL. The comparison is
  // with api_url as written.
  if (server->MasterInUse() != url) d.AddWarning(UsingFailover(*server));
  // The Connection shares ownership of the server, and each configure starts with a RunMemory of
  // its own.
  return tfplugin::Meta(
      Connection{server, d.GetBool("update_in_place"), d.GetBool("check_references"),
                 d.GetBool("forget_deleted_objects"), std::make_shared<RunMemory>()});
}

// Checks in a fixed order and reports only the first problem: parsing, scheme, version path, then
// query and fragment. The setting's name is a parameter so that one function serves api_url, its
// variable and each failover entry.
common::MaybeError validateURL(const std::string& text, std::string_view setting) {
  std::string name(setting);
  // What was given, and what is expected, for the detail of each error.
  std::string detail = name + " is " + apiclient::Quote(apiclient::Redact(text, "")) +
                       "; the expected form is https://HOST[:PORT]/.../v1, with no trailing "
                       "slash, for example https://korvia2.example.com:5665/v1.";
  common::Result<apiclient::URLParts> url = apiclient::ParseURL(text);
  if (!url) return common::Error("parse " + name + ": " + url.error().message(), detail);
  const std::string& scheme = url->scheme;
  const std::string& path = url->path;

  // Requests carry the password or a certificate login, so plain HTTP is refused here before
  // anything is sent.
  if (scheme != "https") {
    return common::Error(
        "Error : Requests are only allowed to use the HTTPS protocol so that traffic remains "
        "encrypted.",
        detail);
  }
  // The length test comes first because size() - 3 would wrap around for a shorter path. "/v1" and
  // "/api/v1" pass; "/v1/" fails, since its last three characters are "v1/", and so does "/xv1".
  if (path.size() < 3 || path.compare(path.size() - 3, 3, "/v1") != 0) {
    return common::Error(
        "Error : Invalid API version " + path + " specified. Only v1 is currently supported.",
        detail);
  }
  // Object paths are appended to the URL: behind a query or fragment they would
  // not reach the API.
  if (url->hasQuery || url->hasFragment) {
    // With both present, the message names the query.
    return common::Error("Error : " + name + " must not contain a " +
                             (url->hasQuery ? "query (\"?...\")" : "fragment (\"#...\")") +
                             ": object paths are appended to it.",
                         detail);
  }
  return std::nullopt;
}

}  // namespace korvia2
