#include "korvia2/provider.h"

#include <cstdlib>
#include <map>
#include <memory>

#include <uriparser/Uri.h>

#include "apiclient/client.h"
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
  a.description = descriptions.at(name);
  return a;
}

tfplugin::Attribute RequiredString(const std::string& name, const std::string& variable) {
  tfplugin::Attribute a = Setting(name, tfplugin::AttrKind::String);
  a.required = true;
  a.defaultFunc = tfplugin::EnvDefaultFunc(variable);
  return a;
}

// Describes why a URL failed to parse without repeating it: it may carry
// credentials.
common::Error URLParseError(const std::string& text, const char* errorPos) {
  size_t at = errorPos == nullptr ? text.size() : static_cast<size_t>(errorPos - text.data());
  // The parser stops inside a bad escape; name the escape itself.
  for (size_t back = 1; back <= 2 && at >= back && at - back < text.size(); ++back) {
    if (text[at - back] == '%') {
      at -= back;
      break;
    }
  }
  std::string what;
  if (at >= text.size()) {
    what = "unexpected end of URL";
  } else {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7f) {
      what = "invalid control character in URL";
    } else if (c == '%') {
      what = "invalid URL escape";
    } else if (c >= 0x80) {
      what = "invalid non-ASCII character in URL";
    } else {
      what = std::string("invalid character \"") + static_cast<char>(c) + "\" in URL";
    }
  }
  return common::Error("parse api_url: " + what + " at character " + std::to_string(at + 1));
}

// A debug line per exchange: method, object path and status only.
void LogRequest(const apiclient::RequestRecord& r) {
  if (!tfplugin::LogEnabled(tfplugin::LogLevel::Debug)) return;
  tfplugin::Log(tfplugin::LogLevel::Debug, "HTTP request",
                {{"method", r.method},
                 {"path", r.path.empty() ? std::string_view("(base URL)") : r.path},
                 {"status", r.status == 0 ? std::string("no reply") : std::to_string(r.status)},
                 {"duration_ms", std::to_string(r.milliseconds)}});
}

}  // namespace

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
  p.schema.attributes.push_back(RequiredString("api_password", "KORVIA2_API_PASSWORD"));
  // Announced as sensitive so that Terraform never shows the secret.
  p.schema.attributes.back().sensitive = true;
  tfplugin::Attribute insecure = Setting("insecure_skip_tls_verify", tfplugin::AttrKind::Bool);
  insecure.optional = true;
  insecure.defaultFunc = EnvBoolDefaultFunc("KORVIA2_INSECURE_SKIP_TLS_VERIFY");
  p.schema.attributes.push_back(std::move(insecure));

  p.resources = ResourceRegistry();
  p.configure = configureProvider;
  return p;
}

common::Result<tfplugin::Meta> configureProvider(tfplugin::ResourceData& d) {
  std::string user = d.GetString("api_user");
  std::string password = d.GetString("api_password");
  std::string url = d.GetString("api_url");
  bool insecure = d.GetBool("insecure_skip_tls_verify");

  std::shared_ptr<apiclient::Server> server = apiclient::New(user, password, url, insecure);
  server->SetRequestObserver(LogRequest);
  if (common::MaybeError err = validateURL(url)) return *err;
  if (common::MaybeError err = server->Connect()) return *err;
  return tfplugin::Meta(server);
}

common::MaybeError validateURL(const std::string& text) {
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) !=
      URI_SUCCESS) {
    return URLParseError(text, errorPos);
  }
  std::string scheme(
      uri.scheme.first == nullptr ? "" : std::string(uri.scheme.first, uri.scheme.afterLast));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  // Segments hold their own text; empty ones may point elsewhere.
  std::string path;
  for (const UriPathSegmentA* seg = uri.pathHead; seg != nullptr; seg = seg->next) {
    if (seg != uri.pathHead) path += '/';
    if (seg->text.first != nullptr) path.append(seg->text.first, seg->text.afterLast);
  }
  if (uri.absolutePath || (uri.hostText.first != nullptr && uri.pathHead != nullptr)) {
    path.insert(path.begin(), '/');
  }
  uriFreeUriMembersA(&uri);

  if (!path.empty()) {
    const char* end = uriUnescapeInPlaceExA(path.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    path.resize(static_cast<size_t>(end - path.data()));
  }

  if (scheme != "https") {
    return common::Error(
        "Error : Requests are only allowed to use the HTTPS protocol so that traffic remains "
        "encrypted.");
  }
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, "/v1") == 0) return std::nullopt;
  return common::Error("Error : Invalid API version " + path +
                       " specified. Only v1 is currently supported.");
}

}  // namespace korvia2
