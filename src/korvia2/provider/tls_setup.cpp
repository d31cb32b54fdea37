/*
 * Reads the provider's TLS settings, checks them against each other and turns them into a
 * TLSSetup: the settings for the API client, the warnings, and what the log may show. ReadTLSSetup
 * runs the steps in order, from the contradictions that need no parsing, through the authorities
 * and the client certificate with its key, to the server name of each master. Validation and the
 * configure step share it, so steps whose values are not yet known are skipped rather than failed.
 * It also installs the function that later explains a failed verification in terms of the settings
 * to change.
 */
#include "korvia2/provider/tls_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "apiclient/redact.h"

namespace korvia2 {

namespace {

using apiclient::CertificateInfo;
using apiclient::Quote;
using apiclient::VerifyFailure;
using common::Error;
using tfplugin::ResourceData;

// A file named by a variable holds one or a few PEM blocks.
constexpr size_t kPEMFileLimit = size_t{1} << 20;

// Ties a setting to its environment variable, so that reading and error messages use one set of
// names. With secret set, ReadPEM keeps the file's path out of its messages.
struct Setting {
  const char* key;
  const char* variable;
  bool secret;
};
constexpr Setting kCA{"ca_certificate", "KORVIA2_CA_CERTIFICATE", false};
constexpr Setting kCertificate{"client_certificate", "KORVIA2_CLIENT_CERTIFICATE", false};
constexpr Setting kKey{"client_key", "KORVIA2_CLIENT_KEY", true};

// During validation a value may still depend on something not yet computed. Checks ask this first
// and skip themselves when the answer is no, because neither a null test nor the text means
// anything yet.
bool Known(const ResourceData& d, const char* key) { return d.Get(key).isWhollyKnown(); }
// Tests for null and not for emptiness: a setting given as an empty text counts as given.
bool Given(const ResourceData& d, const char* key) { return !d.Get(key).isNull(); }
// Whether a user name is given: beside a client certificate, an empty one
// leaves the login to the certificate.
bool PasswordLogin(const ResourceData& d) {
  return Known(d, "api_user") && !d.GetString("api_user").empty();
}

// The name that the user has to look for: the variable when the value came from the environment,
// else the setting.
std::string Source(const ResourceData& d, const char* key, const char* variable) {
  return d.IsDefaulted(key) ? variable : key;
}

// A setting's PEM text and the name messages give it.
struct PEM {
  // The name is the setting, the variable, or the variable together with the file's path,
  // depending on where the text was found.
  std::string text;
  std::string name;
};

bool HoldsPEM(const std::string& text) { return text.find("-----BEGIN") != std::string::npos; }

// The text itself from the block; from a variable, the text or the file it names.
common::Result<PEM> ReadPEM(const ResourceData& d, const Setting& s) {
  std::string value = d.GetString(s.key);
  // Text from the provider block is never taken as a path, even when it holds no PEM; the parser
  // then refuses it and Unusable adds the advice to use file(). For a variable, a "-----BEGIN"
  // anywhere in the value makes it the text itself.
  if (!d.IsDefaulted(s.key) || HoldsPEM(value)) return PEM{value, Source(d, s.key, s.variable)};
  // Where a key lies is left out of messages too.
  std::string path = s.secret ? std::string() : Quote(apiclient::Shorten(value, 200));
  // For client_key this is just the variable's name. For the others the path, shortened by
  // Shorten, is added so that the user can find the file.
  std::string shown =
      s.secret ? std::string(s.variable) : std::string(s.variable) + " (the file " + path + ")";
  auto unreadable = [&](const std::string& why) {
    return Error(
        std::string(s.variable) + " holds no PEM text, and no file of that name can be read",
        std::string(s.variable) +
            " holds no \"-----BEGIN\" line, so it is read as the path of a file" +
            (s.secret ? "" : ", " + path) + ", which cannot be read: " + why + ".");
  };
  // O_CLOEXEC keeps the descriptor from leaking into programs that the process starts.
  int fd = open(value.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unreadable(std::strerror(errno));
  struct stat st {};
  std::string text;
  std::string problem;
  // Checks the open descriptor and not the path, so the file examined is the file read. The reason
  // is kept as text because the close below may change errno.
  if (fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    // Only a regular file has a size that can be relied on to allocate the buffer; a directory or
    // a device is refused here.
    problem = "it is not a regular file";
  } else if (static_cast<size_t>(st.st_size) > kPEMFileLimit) {
    // The limit is inclusive: 1048576 bytes are read, one more is refused. It bounds the
    // allocation when a variable names a wrong, huge file.
    problem = "it is larger than 1 MiB";
  } else {
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // read() may return less than was asked for, so the loop goes on until the size from fstat is
    // reached, and repeats a call that a signal interrupted. If the file has shrunk meanwhile,
    // read() returns 0 and the text is cut to what arrived.
    while (got < text.size()) {
      ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text.resize(got);
  }
  // Each path after a successful open comes through here, so the descriptor is closed before
  // either return.
  close(fd);
  if (!problem.empty()) return unreadable(problem);
  return PEM{std::move(text), shown};
}

// How a setting takes its text, for the detail of a text that is no PEM.
std::string TakesPEM(const Setting& s) {
  return std::string(s.key) +
         " takes the PEM text itself, whose blocks begin with \"-----BEGIN\": " +
         "to read a file, write " + s.key + " = file(\"PATH\"). The environment variable " +
         s.variable + " may hold the text or a file's path.";
}

// Puts the source's name in front of the parser's reason. A detail passed in is kept; the general
// advice from TakesPEM is added only when there is none and the reason contains "not PEM text".
// That wording belongs to apiclient: if it changes there, the advice disappears without an error.
Error Unusable(const PEM& pem, const Setting& s, const Error& why, std::string detail = {}) {
  if (detail.empty() && why.message().find("not PEM text") != std::string::npos) {
    detail = TakesPEM(s);
  }
  return Error(pem.name + " is not usable: " + why.message(), detail);
}

// A certificate may have an empty common name, and the messages should still read as sentences.
std::string Described(const CertificateInfo& c) {
  return c.commonName.empty() ? std::string("(without a common name)") : Quote(c.commonName);
}

// A host name that a certificate can carry: letters, digits, "-", "_", ".".
common::MaybeError CheckServerName(const std::string& setting, const std::string& name) {
  bool good = !name.empty() && name.size() <= 253 && name.front() != '.' && name.front() != '-';
  for (char c : name) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && c != '-' && c != '_' && c != '.') good = false;
  }
  if (good) return std::nullopt;
  return Error(setting + " is not a host name",
               setting + " is " + Quote(apiclient::Shorten(name, 100)) +
                   "; it takes the name that the server's certificate carries, such as "
                   "master1.example.com: letters, digits, \"-\", \"_\" and \".\".");
}

// Refuses a certificate without its key and a key without its certificate. When either value is
// not yet known the pair cannot be judged, and the check passes.
common::MaybeError CheckLogin(const ResourceData& d) {
  for (const char* key : {kCertificate.key, kKey.key}) {
    if (!Known(d, key)) return std::nullopt;
  }
  bool certificate = Given(d, kCertificate.key);
  bool key = Given(d, kKey.key);
  if (certificate == key) return std::nullopt;
  // Names the missing half: with a certificate but no key the message says that client_key is not
  // set.
  return Error(std::string(certificate ? kKey.key : kCertificate.key) + " is not set",
               "A client certificate logs in only together with its private key: set both "
               "client_certificate and client_key (or KORVIA2_CLIENT_CERTIFICATE and "
               "KORVIA2_CLIENT_KEY), or neither.");
}

// Giving an authority and turning verification off contradict each other, and going on would leave
// the authority without effect. That is an error, so that the user does not believe the server is
// being verified.
common::MaybeError CheckInsecure(const ResourceData& d) {
  if (!Known(d, "insecure_skip_tls_verify") || !Known(d, kCA.key)) return std::nullopt;
  if (!d.GetBool("insecure_skip_tls_verify") || !Given(d, kCA.key)) return std::nullopt;
  std::string insecure = Source(d, "insecure_skip_tls_verify", "KORVIA2_INSECURE_SKIP_TLS_VERIFY");
  std::string ca = Source(d, kCA.key, kCA.variable);
  return Error(insecure + " contradicts " + ca,
               insecure + " = true turns off the verification of the server's certificate that " +
                   ca + " is given for. Leave out " + insecure +
                   " to verify the server against that certificate authority.");
}

// A setting's certificates; `keyAdvice` is the detail when a private key
// stands among them.
struct Certificates {
  // The list is parsed from the text in pem; both are kept because the client is handed the text
  // while the checks need the parsed fields.
  PEM pem;
  std::vector<CertificateInfo> list;
};
common::Result<Certificates> ReadCertificateSetting(const ResourceData& d, const Setting& s,
                                                    const char* keyAdvice) {
  common::Result<PEM> pem = ReadPEM(d, s);
  if (!pem) return pem.error();
  auto list = apiclient::ReadCertificates(pem->text);
  if (!list) {
    // Pasting the key into the wrong setting is told apart by the words "private key" in the
    // parser's message, and gets the caller's advice. For other failures the empty detail lets
    // Unusable decide.
    bool key = list.error().message().find("private key") != std::string::npos;
    return Unusable(*pem, s, list.error(), key ? keyAdvice : "");
  }
  return Certificates{std::move(*pem), std::move(*list)};
}

// Returns the PEM text for the client, adds warnings to setup and records the number of
// certificates there. A certificate that is no authority is an error, while one outside its
// validity period gives a warning.
common::Result<std::string> ReadAuthorities(const ResourceData& d, int64_t now, TLSSetup& setup) {
  common::Result<Certificates> read = ReadCertificateSetting(
      d, kCA,
      "ca_certificate takes certificates only. The cluster's CA key stays on the master that "
      "holds it; never copy it.");
  if (!read) return read.error();
  const PEM& pem = read->pem;
  const std::vector<CertificateInfo>& certificates = read->list;
  for (size_t i = 0; i < certificates.size(); ++i) {
    const CertificateInfo& c = certificates[i];
    // Counted from 1 for the reader: the second block of a bundle is "certificate 2".
    std::string which = "certificate " + std::to_string(i + 1) + " " + Described(c);
    // A master's own certificate is an easy mistake here. It could not vouch for the other
    // masters, so it is refused now with an explanation rather than at the handshake.
    if (!c.isCA) {
      return Error(pem.name + " holds a certificate that is not a certificate authority",
                   "Its " + which +
                       " cannot sign other certificates: its basic constraints do not say "
                       "CA:TRUE. Give the cluster's CA certificate, which every master keeps at " +
                       kClusterCAPath + ", not a master's own certificate.");
    }
    // Not an error, because another certificate in the same bundle may still verify the server,
    // and the fault may lie in this machine's clock.
    std::string problem = apiclient::ValidityProblem(c, now);
    if (!problem.empty()) {
      setup.warnings.push_back(
          Error("The certificate authority " + Described(c) + " in " + pem.name + " " + problem,
                "No certificate that it signed verifies while it is not valid: renew the "
                "cluster's CA, or check this machine's clock."));
    }
  }
  setup.authorities = certificates.size();
  // The text is moved out last, since pem refers to it and the messages above use pem.
  return std::move(read->pem.text);
}

// Fills in the client certificate's part of setup. The certificate and the key are stored only
// after both were read and found to match, so a failure leaves no half login in the settings;
// warnings may have been added by then.
common::MaybeError ReadClientCertificate(const ResourceData& d, int64_t now, TLSSetup& setup) {
  common::Result<Certificates> read = ReadCertificateSetting(
      d, kCertificate,
      "client_certificate takes the certificate (and any intermediate certificates); its "
      "private key goes into client_key.");
  if (!read) return read.error();
  PEM& certificate = read->pem;
  // The first block must be the client's own certificate, with intermediates after it. front()
  // needs a non-empty list, so this relies on ReadCertificates reporting an error for a text
  // without certificates.
  const CertificateInfo& leaf = read->list.front();
  std::string problem = apiclient::ValidityProblem(leaf, now);
  if (!problem.empty()) {
    setup.warnings.push_back(Error(
        "The client certificate " + Described(leaf) + " " + problem,
        "The server takes no certificate as a login while it is not valid: renew it (signed by "
        "the cluster's CA), or check this machine's clock."));
  }
  common::Result<PEM> key = ReadPEM(d, kKey);
  if (!key) return key.error();
  // Needs the certificate's text as well, to tell whether the two belong together, so it has to
  // come before the text is moved into the settings.
  if (common::MaybeError err = apiclient::CheckPrivateKey(key->text, certificate.text)) {
    std::string detail;
    // The advice is picked by words in the message from CheckPrivateKey, "encrypted" or "belong".
    // Other messages leave the detail empty, and Unusable may then add how the setting takes its
    // text.
    if (err->message().find("encrypted") != std::string::npos) {
      detail =
          "The provider cannot ask for a passphrase. Store the key without one (for "
          "example: openssl pkey -in encrypted.key -out terraform.key), in a file that "
          "only the user who runs Terraform can read, or pass it in KORVIA2_CLIENT_KEY "
          "from a secret store.";
    } else if (err->message().find("belong") != std::string::npos) {
      detail = key->name + " must be the private key of the certificate " + Described(leaf) +
               " in " + certificate.name + ".";
    }
    return Unusable(*key, kKey, *err, detail);
  }
  setup.settings.clientCertificate = std::move(certificate.text);
  setup.settings.clientKey = std::move(key->text);
  // Copied, because leaf refers into a list that ends with this function.
  setup.clientCertificate = leaf;
  return std::nullopt;
}

// Per master, the name its certificate must carry ("": its URL's host).
common::Result<std::vector<std::string>> ServerNames(const ResourceData& d,
                                                     std::vector<std::string>& masters) {
  // If one of the four is not yet known, nothing can be matched: the names come back empty and
  // masters stays empty, which Advice has to allow for.
  for (const char* key : {"api_url", "api_failover_urls", "tls_server_name", "tls_server_names"}) {
    if (!Known(d, key)) return std::vector<std::string>{};
  }
  masters = d.GetList("api_failover_urls");
  // The position is what links the lists: api_url is master 0 and the failover URLs follow from 1,
  // in order. names is built to the same length, and VerifyFailure::master indexes both.
  masters.insert(masters.begin(), d.GetString("api_url"));
  std::vector<std::string> names(masters.size());
  std::string single = Source(d, "tls_server_name", "KORVIA2_TLS_SERVER_NAME");
  if (Given(d, "tls_server_name")) {
    if (auto err = CheckServerName(single, d.GetString("tls_server_name"))) return *err;
    // tls_server_name applies to api_url alone; a failover master gets its name through
    // tls_server_names.
    names[0] = d.GetString("tls_server_name");
  }
  std::string each = Source(d, "tls_server_names", "KORVIA2_TLS_SERVER_NAMES");
  for (const auto& [url, name] : d.GetMap("tls_server_names")) {
    std::string shown = Quote(apiclient::Redact(url, ""));
    size_t m = 0;
    while (m < masters.size() && masters[m] != url) ++m;
    // URLs are compared as text, so a key that differs from the setting by one character matches
    // nothing. It is reported, since ignoring it would leave that master checked against its host
    // name.
    if (m == masters.size()) {
      return Error(each + " names a URL that is neither api_url nor one of api_failover_urls",
                   "Its key " + shown +
                       " matches none of them; the keys are the URLs exactly as written in "
                       "api_url and api_failover_urls.");
    }
    if (auto err = CheckServerName(each + "[" + shown + "]", name)) return *err;
    // Only master 0 can already have a name here, from tls_server_name, because the map's keys are
    // distinct. Giving the same name twice is accepted; "a" in one setting and "b" in the other is
    // an error.
    if (!names[m].empty() && names[m] != name) {
      return Error(single + " and " + each + " name api_url differently",
                   single + " is " + Quote(names[m]) + " and " + each + " gives " + shown + " " +
                       Quote(name) + ": give the name once.");
    }
    names[m] = name;
  }
  return names;
}

// Falls back to the common name only when the certificate lists no other names. At most eight are
// shown: for ten names the text ends in "and 2 more". The result is empty when there is no name at
// all.
std::string CarriedNames(const CertificateInfo& c) {
  std::vector<std::string> names = c.names;
  if (names.empty() && !c.commonName.empty()) names.push_back(c.commonName);
  std::string out;
  for (size_t i = 0; i < names.size() && i < 8; ++i) {
    out += (i == 0 ? "" : ", ") + Quote(names[i]);
  }
  if (names.size() > 8) out += " and " + std::to_string(names.size() - 8) + " more";
  return out;
}

// The subject of a sentence, so it has to read well without a certificate, without names and
// without an issuer.
std::string About(const std::optional<CertificateInfo>& c) {
  if (!c) return "The server's certificate";
  std::string names = CarriedNames(*c);
  std::string from = c->selfSigned                 ? ", self-signed"
                     : c->issuerCommonName.empty() ? ""
                                                   : ", issued by " + Quote(c->issuerCommonName);
  return "The server's certificate (" + (names.empty() ? "without a name" : "for " + names) + from +
         ")";
}

// The detail of a failed verification: why, in words, and what to set.
std::function<std::string(const VerifyFailure&)> Advice(std::vector<std::string> masters,
                                                        std::vector<std::string> names) {
  // Redacted once before they are captured, so the returned function, which lives on with the
  // client's settings, holds no credentials and can quote the URLs freely.
  for (std::string& url : masters) url = apiclient::Redact(url, "");
  return [masters = std::move(masters), names = std::move(names)](const VerifyFailure& f) {
    const std::optional<CertificateInfo>& c = f.certificate;
    switch (f.reason) {
      case VerifyFailure::Reason::UnknownAuthority: {
        std::string about = About(c);
        // With ca_certificate set, the wrong authority was given; without it, the system's store
        // was used and the setting is probably missing. The two cases need different advice.
        if (f.ownAuthorities) {
          return about +
                 " is not signed by the certificate authority in ca_certificate. Set "
                 "ca_certificate to the cluster's CA certificate, which every master keeps at " +
                 std::string(kClusterCAPath) + ".";
        }
        return about +
               " is not signed by a certificate authority in the system's store. A Korvia2 "
               "cluster signs its masters' certificates with a certificate authority of its own: "
               "set ca_certificate to the cluster's CA certificate, which every master keeps at " +
               std::string(kClusterCAPath) +
               ", for example with a copy of that file beside the configuration and "
               "ca_certificate = file(\"${path.module}/ca.crt\").";
      }
      case VerifyFailure::Reason::NameMismatch: {
        // Index 0 is api_url, which has a setting of its own for the name; the other masters are
        // addressed by URL in tls_server_names.
        bool first = f.master == 0;
        // Both lists are empty when ServerNames skipped its work, so the index is checked against
        // each of them.
        std::string url = f.master < masters.size() ? masters[f.master] : "";
        bool given = f.master < names.size() && !names[f.master].empty();
        std::string setting = first ? "tls_server_name" : "tls_server_names";
        std::string where = first ? "api_url" : "the failover URL " + Quote(url);
        std::string carried = c && !CarriedNames(*c).empty()
                                  ? "carries " + CarriedNames(*c) + ", not " + Quote(f.expectedName)
                                  : "does not carry the name " + Quote(f.expectedName);
        std::string text =
            "The server's certificate " + carried +
            (given ? ", the name that " + setting + " gives " + where : ", the host in " + where) +
            ".";
        // The advice ends in a line that can be copied, with the first name the certificate lists,
        // else its common name. "NAME" stays as a placeholder when neither is available.
        std::string suggested = "NAME";
        if (c && !c->names.empty()) {
          suggested = c->names.front();
        } else if (c && !c->commonName.empty()) {
          suggested = c->commonName;
        }
        if (first) {
          return text +
                 (given ? " Set tls_server_name to a name that it carries"
                        : " Write a name that it carries in api_url, or set "
                          "tls_server_name") +
                 " = \"" + suggested +
                 "\": the provider then checks that name, and sends it in the handshake, while "
                 "it connects to the host in api_url.";
        }
        return text +
               (given ? " Give that URL a name that it carries"
                      : " Write a name that it carries in that URL, or give the URL its own name") +
               ": tls_server_names = { \"" + url + "\" = \"" + suggested + "\" }.";
      }
      case VerifyFailure::Reason::NotValidNow: {
        // Uses the clock at the time of the failure and not the time of the configure step,
        // because a handshake can fail much later in a long run.
        std::string problem =
            c ? apiclient::ValidityProblem(*c, static_cast<int64_t>(std::time(nullptr))) : "";
        return About(c) + (problem.empty() ? " is not valid now" : " " + problem) +
               ". Renew the master's certificate, or check this machine's clock.";
      }
      case VerifyFailure::Reason::Other:
        break;
    }
    // An empty text means that there is no advice to add for this reason.
    return std::string();
  };
}

}  // namespace

// The cheap checks for contradictions come first, so they are reported before a file is read. The
// time is passed in, so the validity checks of one call share the same moment.
common::Result<TLSSetup> ReadTLSSetup(const ResourceData& d, int64_t now) {
  if (common::MaybeError err = CheckLogin(d)) return *err;
  if (common::MaybeError err = CheckInsecure(d)) return *err;
  TLSSetup setup;
  if (Known(d, kCA.key) && Given(d, kCA.key)) {
    common::Result<std::string> authorities = ReadAuthorities(d, now, setup);
    if (!authorities) return authorities.error();
    setup.settings.caCertificates = std::move(*authorities);
  }
  // Testing the certificate alone is enough here: with both values known, CheckLogin has already
  // refused a certificate without a key.
  if (Known(d, kCertificate.key) && Known(d, kKey.key) && Given(d, kCertificate.key)) {
    if (common::MaybeError err = ReadClientCertificate(d, now, setup)) return *err;
    // With an empty user the certificate alone logs in.
    setup.settings.basicAuth = PasswordLogin(d);
  }
  std::vector<std::string> masters;
  common::Result<std::vector<std::string>> names = ServerNames(d, masters);
  if (!names) return names.error();
  // The names are copied here because the next line moves them into Advice; swapping the two would
  // leave the client without names.
  setup.settings.serverNames = *names;
  setup.settings.explain = Advice(std::move(masters), std::move(*names));
  return setup;
}

// Keeps only the error: the warnings and the parsed setup are dropped, and the configure step
// reads the settings again.
common::MaybeError CheckTLSSettings(const ResourceData& d) {
  common::Result<TLSSetup> setup = ReadTLSSetup(d, static_cast<int64_t>(std::time(nullptr)));
  if (!setup) return setup.error();
  return std::nullopt;
}

// Explains a 401 when a client certificate was presented. It names the certificate by CN and
// fingerprint, so that the user can compare it with the one the server is meant to accept.
common::Error CertificateRefused(const ResourceData& d, const CertificateInfo& certificate) {
  std::string cn = Described(certificate);
  std::string needs =
      "The server takes a client certificate as a login only when the cluster's CA signed it "
      "and an API user has its CN as client_cn (client_cn = " +
      Quote(certificate.commonName) + " in a korvia2_apiuser, say).";
  std::string which = "the client certificate " + cn + " (SHA-256 " + certificate.fingerprint + ")";
  // Without a user name the certificate was the only login, so the message does not send the user
  // to check a password. Otherwise both ways of logging in have failed, and both are named.
  if (!PasswordLogin(d)) {
    return Error("The Korvia2 server did not accept the client certificate",
                 "The server answered the configure step's probe with 401 Unauthorized: no API "
                 "user logs in with " +
                     which + ". " + needs + " Every request to the API will fail until then.");
  }
  return Error("The Korvia2 server refused the credentials",
               "The server answered the configure step's probe with 401 Unauthorized: neither " +
                   which + " nor the user name and password log in. " + needs +
                   " Otherwise check api_user and api_password.");
}

}  // namespace korvia2
