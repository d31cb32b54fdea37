// The host's side of the plugin channel's mutual TLS, for the protocol tests
// and the benchmark: a client identity like Terraform's, and the plugin's
// certificate from its handshake line.
#pragma once

#include <string>

namespace testsupport {

struct ClientIdentity {
  std::string certificatePem;
  std::string privateKeyPem;
};

// A fresh P-521 key and self-signed "localhost" certificate, like the host's.
ClientIdentity GenerateClientIdentity();

// PEM text of the DER certificate in the handshake's last field.
std::string CertificatePemFromHandshake(const std::string& base64NoPadding);

}  // namespace testsupport
