// Certificates and private keys in PEM text, read and checked with OpenSSL
// before any request uses them. The errors say what is wrong in words and
// never quote the text, which may hold a private key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace apiclient {

struct CertificateInfo {
  std::string commonName;        // of the subject; "" when it has none
  std::string issuerCommonName;  // "" when the issuer has none
  // The DNS names and IP addresses of its subject alternative names.
  std::vector<std::string> names;
  // SHA-256 of the DER form: upper-case hex pairs joined by ":".
  std::string fingerprint;
  bool isCA = false;        // may sign certificates
  int64_t notBefore = 0;    // Unix seconds
  int64_t notAfter = 0;     // Unix seconds
  bool selfSigned = false;  // issuer and subject are the same
};

// The certificates of PEM text, in their order. Fails for text without a PEM
// block, for a block whose body does not decode and for a block that is not a
// certificate (a private key among them is named as such).
common::Result<std::vector<CertificateInfo>> ReadCertificates(std::string_view pem);

// Checks the PEM text of a private key: it must hold one, unencrypted (a key
// that needs a passphrase is refused with that reason), that decodes and,
// when `certificatePem` is not empty, belongs to the first certificate there.
common::MaybeError CheckPrivateKey(std::string_view pem, std::string_view certificatePem);

// Why the certificate is not valid at `now` (Unix seconds), "expired on
// 2024-05-01 12:00:00 UTC" or "not valid before ...", or "" when it is.
std::string ValidityProblem(const CertificateInfo& certificate, int64_t now);

// "2024-05-01 12:00:00 UTC".
std::string UTCTime(int64_t unixSeconds);

}  // namespace apiclient
