// The provider's settings of verified TLS and of login by client
// certificate (ca_certificate, client_certificate, client_key,
// tls_server_name, tls_server_names): their checks, and the words for a
// server certificate that fails verification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apiclient/tls_material.h"
#include "apiclient/tls_settings.h"
#include "common/result.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"

namespace korvia2 {

// Where the cluster's CA certificate lives on every master.
inline constexpr char kClusterCAPath[] = "/var/lib/korvia2/certs/ca.crt";

// What the settings come to once read (a variable's file read) and checked.
struct TLSSetup {
  apiclient::TLSSettings settings;
  // The client certificate, for the log; none without one.
  std::optional<apiclient::CertificateInfo> clientCertificate;
  size_t authorities = 0;  // certificates in ca_certificate
  std::vector<common::Error> warnings;
};

// Reads and checks the block's settings (defaults applied): a client
// certificate only together with its key, the PEM texts and keys, the server
// names. `now` (Unix seconds) judges validity: a certificate that is not
// valid then gives a warning. Settings that are not known yet are not judged.
common::Result<TLSSetup> ReadTLSSetup(const tfplugin::ResourceData& d, int64_t now);

// The same checks for validation, where warnings wait for the configure step.
common::MaybeError CheckTLSSettings(const tfplugin::ResourceData& d);

// The warning of a probe answered 401 when a client certificate was sent.
common::Error CertificateRefused(const tfplugin::ResourceData& d,
                                 const apiclient::CertificateInfo& certificate);

}  // namespace korvia2
