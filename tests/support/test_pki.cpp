/*
 * Builds X.509 certificates and keys with OpenSSL and hands them out as PEM text, so callers hold
 * no OpenSSL objects. MakeCertificate parses the issuer's PEM back into objects, fills in the new
 * certificate, signs it last and serialises it with its key. EncryptedKey rewrites such a key
 * under a passphrase, HoldsPartOf searches text for pieces of a PEM body, and TempFolder puts
 * texts on disk for code that needs paths. Failures go through Check, which throws, while smart
 * pointers free the OpenSSL objects.
 */
#include "support/test_pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {

// The free function is a template argument, so the deleter has no state and the smart pointer
// needs no room for a function pointer.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The BIO owns the bytes `data` points to, so they are copied into a string before the BIO goes
// away.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len));
}

// `value` uses OpenSSL's configuration syntax, in which a leading "critical," marks the extension
// critical. The context names issuer and subject because some values are computed from them:
// "hash" digests the subject's public key, which must be set by then.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(ext != nullptr, "extension");
  // The certificate takes a copy, so the original is still freed here. Position -1 appends.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// The memory BIO reads straight from `pem` without copying, which works because it is gone before
// the function returns. No passphrase is supplied, so the key must be unencrypted.
PKey ReadKey(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  Check(key != nullptr, "reading a key");
  return key;
}

Cert ReadCert(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  Check(cert != nullptr, "reading a certificate");
  return cert;
}

}  // namespace

TestCertificate MakeCertificate(const CertificateOptions& options, const TestCertificate* issuer) {
  PKey key(options.rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
  Check(key != nullptr, "generating a key");
  Cert cert(X509_new());
  // Versions count from zero: 2 stands for X.509 v3, the version that permits extensions.
  Check(cert && X509_set_version(cert.get(), 2) == 1, "creating a certificate");
  // Counts on across calls, so the first certificate gets 1001 and the next 1002, giving those
  // from one issuer different serial numbers.
  static long serial = 1000;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
  // Both limits are offsets from now. The defaults run from a minute ago to a day ahead; a
  // negative notAfterSeconds makes a certificate that has already expired.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), options.notBeforeSeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), options.notAfterSeconds);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(options.commonName.c_str()), -1,
                             -1, 0);
  Cert issuerCert = issuer ? ReadCert(issuer->certificatePem) : nullptr;
  PKey issuerKey = issuer ? ReadKey(issuer->keyPem) : nullptr;
  // Without an issuer the certificate is its own signer: its subject becomes the issuer name, and
  // further down its own key signs.
  X509* signer = issuer ? issuerCert.get() : cert.get();
  Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1 &&
            X509_set_pubkey(cert.get(), key.get()) == 1,
        "naming the certificate");
  AddExtension(cert.get(), signer, NID_basic_constraints,
               options.isCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExtension(cert.get(), signer, NID_key_usage,
               options.isCA ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (!options.dnsNames.empty()) {
    std::string names;
    // Joins the names into one value: "a" and "b" give "DNS:a,DNS:b".
    for (const std::string& n : options.dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + n;
    AddExtension(cert.get(), signer, NID_subject_alt_name, names);
  }
  // Signing comes last because the signature covers the names, dates, key and extensions set
  // above. X509_sign returns the signature's length, so success is any nonzero value, not 1.
  Check(X509_sign(cert.get(), issuer ? issuerKey.get() : key.get(), EVP_sha256()) != 0, "signing");

  Bio certBio(BIO_new(BIO_s_mem()));
  Bio keyBio(BIO_new(BIO_s_mem()));
  Check(PEM_write_bio_X509(certBio.get(), cert.get()) == 1 &&
            PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                     nullptr) == 1,
        "writing PEM");
  return TestCertificate{BioText(certBio.get()), BioText(keyBio.get())};
}

std::string EncryptedKey(const std::string& keyPem, bool traditional) {
  PKey key = ReadKey(keyPem);
  Bio bio(BIO_new(BIO_s_mem()));
  static char passphrase[] = "test-passphrase";
  auto* pass = reinterpret_cast<unsigned char*>(passphrase);
  // Leaves out the terminating null: 15 of the array's 16 bytes.
  int n = sizeof passphrase - 1;
  bool ok = traditional
                ? PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), EVP_aes_128_cbc(),
                                                       pass, n, nullptr, nullptr) == 1
                : PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), EVP_aes_128_cbc(), passphrase,
                                                n, nullptr, nullptr) == 1;
  Check(ok, "encrypting a key");
  return BioText(bio.get());
}

// Skips the BEGIN and END lines and headers such as "Proc-Type: ...", since base64 contains
// neither '-' nor ':'. Lines under 16 characters, often the last one, are skipped too, as short
// pieces could match by chance. A fragment counts only if it includes the start of a line:
// characters 17 to 64 alone aren't found.
bool HoldsPartOf(const std::string& text, const std::string& pem) {
  size_t at = 0;
  while (at < pem.size()) {
    size_t end = pem.find('\n', at);
    std::string line = pem.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.size() >= 16 && line.find("-----") == std::string::npos &&
        line.find(':') == std::string::npos && text.find(line.substr(0, 16)) != std::string::npos) {
      return true;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvia2-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` must be writable and holds the real path
  // afterwards.
  Check(mkdtemp(pattern.data()) != nullptr, "making a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overload reports failures instead of throwing them, as an exception must not
  // leave a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& text) const {
  std::string path = path_ + "/" + name;
  // Binary mode writes line ends unchanged. An existing file is overwritten, but a folder within
  // `name` must already exist.
  std::ofstream out(path, std::ios::binary);
  out << text;
  Check(out.good(), "writing a file");
  return path;
}

}  // namespace testsupport
