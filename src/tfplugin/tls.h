// The plugin's own TLS identity for the automatic mutual TLS of the host.
#pragma once

#include <string>

#include "common/result.h"

namespace tfplugin {

struct ServerIdentity {
  std::string certificatePem;
  std::string privateKeyPem;         // secret: never logged or shown
  std::string certificateBase64Der;  // standard alphabet, no padding
};

// A fresh P-256 key and a self-signed certificate for "localhost", valid
// from 30 seconds ago for 30 years, usable as server and client certificate.
common::Result<ServerIdentity> GenerateServerIdentity();

// Whether every PEM block of `pem` decodes to an X.509 certificate; the error
// says which one does not.
common::MaybeError CheckCertificatesPem(const std::string& pem);

}  // namespace tfplugin
