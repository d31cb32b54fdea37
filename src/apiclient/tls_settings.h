// How the requests of one API connection verify the server and present
// themselves: the authorities trusted instead of the system's store, a client
// certificate, the name each master's certificate carries, and how a failed
// verification is told.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apiclient/tls_material.h"

namespace apiclient {

// Why the server's certificate was not accepted.
struct VerifyFailure {
  enum class Reason {
    UnknownAuthority,  // it chains to no trusted authority
    NameMismatch,      // it does not carry the expected name
    NotValidNow,       // expired, or not valid yet
    Other,
  };
  Reason reason = Reason::Other;
  // The name it was checked for: the master's server name, or its URL's host.
  std::string expectedName;
  // The server's certificate, when a second handshake could read it.
  std::optional<CertificateInfo> certificate;
  bool ownAuthorities = false;  // trusted: the given authorities, not the system's store
  size_t master = 0;            // index of the master (0: the base URL)
};

struct TLSSettings {
  TLSSettings() = default;
  TLSSettings(const TLSSettings&) = default;
  TLSSettings& operator=(const TLSSettings&) = default;
  ~TLSSettings() { OPENSSL_cleanse(clientKey.data(), clientKey.size()); }

  // PEM: the certificate authorities the server's certificate must chain to,
  // instead of the system's store; empty: the system's store.
  std::string caCertificates;
  // PEM: the client certificate (then any intermediate ones) and its key,
  // presented in every handshake; both empty: none. The key is a secret.
  std::string clientCertificate;
  std::string clientKey;
  // False: requests carry no Authorization header (the client certificate
  // alone logs in).
  bool basicAuth = true;
  // Per master, in the order of the base URL and the failover URLs: the name
  // its certificate must carry, sent in the handshake and the Host header,
  // while the connection goes to the URL's host; "" (or missing): the URL's
  // host.
  std::vector<std::string> serverNames;
  // The detail of the error of a failed verification; none: no detail.
  std::function<std::string(const VerifyFailure&)> explain;
};

}  // namespace apiclient
