// Certificates and keys made in memory for the tests of verified TLS: an
// authority, the certificates it signs, and keys in the forms users meet.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct TestCertificate {
  std::string certificatePem;
  std::string keyPem;
};

struct CertificateOptions {
  std::string commonName = {};
  std::vector<std::string> dnsNames = {};  // its subject alternative names
  bool isCA = false;
  long notBeforeSeconds = -60;  // from now
  long notAfterSeconds = 86400;
  bool rsa = false;  // else a P-256 key
};

// Signed by `issuer`, or self-signed without one; throws std::runtime_error
// when OpenSSL fails.
TestCertificate MakeCertificate(const CertificateOptions& options,
                                const TestCertificate* issuer = nullptr);

// The key encrypted with a passphrase: as PKCS#8 ("ENCRYPTED PRIVATE KEY"),
// or in the traditional form with a "Proc-Type: 4,ENCRYPTED" header.
std::string EncryptedKey(const std::string& keyPem, bool traditional);

// Whether `text` holds a piece of the body of `pem` (the first 16 characters
// of one of its base64 lines): what no message may hold of a key.
bool HoldsPartOf(const std::string& text, const std::string& pem);

// A folder of its own under the system's temporary folder, removed with it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Writes `text` to the file `name` there; its path.
  std::string Write(const std::string& name, const std::string& text) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testsupport
