/*
 * Creates the throwaway TLS identity of a plugin process and checks PEM certificates with OpenSSL.
 * The identity is built in a fixed order: key, certificate fields, extensions, signature, then
 * export as PEM for the server and as unpadded base64 DER for the handshake line. Each OpenSSL
 * failure becomes an error naming the step, and owning pointers release the objects on early
 * returns.
 */
#include "tfplugin/tls.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tfplugin {

namespace {

// Free is a template argument, so the pointer stores no function. It must return void, which is
// why Bio uses BIO_free_all: BIO_free returns int.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

common::Error OpenSSLError(const char* what) {
  // Takes the oldest queued error, usually nearest the cause, then empties the queue so that a
  // later failure does not report leftovers.
  unsigned long code = ERR_get_error();
  char buf[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return common::Error(std::string("TLS set-up failed: ") + what + ": " + buf);
}

// The BIO keeps owning the memory behind `data`, hence the copy with an explicit length.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len));
}

bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are the same certificate because it signs itself.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  // X509_add_ext stores a copy, so the extension is freed here whether or not that worked.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Go's raw standard encoding: the standard alphabet without "=" padding.
std::string Base64NoPadding(const unsigned char* data, int len) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes. For 4 bytes that is 8 + 1; the returned count of 8 drops the NUL, and stripping "=="
  // leaves 6.
  std::string out(static_cast<size_t>(4 * ((len + 2) / 3)) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, len);
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

}  // namespace

common::Result<ServerIdentity> GenerateServerIdentity() {
  PKey key(EVP_EC_gen("P-256"));
  if (!key) return OpenSSLError("generating the key");

  Cert cert(X509_new());
  // Versions count from zero: 2 means X.509 v3, which extensions need.
  if (!cert || X509_set_version(cert.get(), 2) != 1)
    return OpenSSLError("creating the certificate");

  Bignum serial(BN_new());
  // At most 127 bits keeps the serial within 16 bytes as a positive DER integer.
  if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    return OpenSSLError("choosing a serial number");
  }
  // Starting 30 seconds back tolerates a slightly slow clock. 262980 hours are 30 years of 365.25
  // days.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -30) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 262980L * 3600L) == nullptr) {
    return OpenSSLError("setting the validity");
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto* cn = reinterpret_cast<const unsigned char*>("localhost");
  const auto* org = reinterpret_cast<const unsigned char*>("terraform-provider-korvia2");
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, org, -1, -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key.get()) != 1) {
    return OpenSSLError("naming the certificate");
  }
  if (!AddExtension(cert.get(), NID_subject_alt_name, "DNS:localhost") ||
      !AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), NID_key_usage,
                    "critical,digitalSignature,keyEncipherment,keyAgreement,keyCertSign") ||
      !AddExtension(cert.get(), NID_ext_key_usage, "serverAuth,clientAuth")) {
    return OpenSSLError("adding extensions");
  }
  // Signing comes last, since the signature covers every field and extension set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return OpenSSLError("signing");

  ServerIdentity id;
  Bio certBio(BIO_new(BIO_s_mem()));
  Bio keyBio(BIO_new(BIO_s_secmem()));
  if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) !=
          1) {
    return OpenSSLError("writing PEM");
  }
  id.certificatePem = BioText(certBio.get());
  // This copy lives in an ordinary string outside the BIO, so the caller has to wipe it, as
  // Credentials does.
  id.privateKeyPem = BioText(keyBio.get());

  // With a null pointer i2d_X509 allocates the buffer itself, to be released with OPENSSL_free.
  unsigned char* der = nullptr;
  int derLen = i2d_X509(cert.get(), &der);
  if (derLen <= 0) return OpenSSLError("writing DER");
  id.certificateBase64Der = Base64NoPadding(der, derLen);
  OPENSSL_free(der);
  return id;
}

common::MaybeError CheckCertificatesPem(const std::string& pem) {
  // The BIO reads straight from `pem` without copying it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) return common::Error("cannot read the certificate");
  int count = 0;
  while (true) {
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (cert == nullptr) break;
    X509_free(cert);
    ++count;
  }
  // The loop ends on both a bad block and the end of input; only the last queued error tells them
  // apart.
  unsigned long reason = ERR_peek_last_error();
  ERR_clear_error();
  // The end of the input after at least one certificate is the good ending.
  if (count > 0 && (ERR_GET_REASON(reason) == PEM_R_NO_START_LINE || reason == 0)) {
    return std::nullopt;
  }
  // `count` holds the good ones before the failure: after two, the message names certificate 3.
  // Input without any certificate names certificate 1.
  return common::Error("certificate " + std::to_string(count + 1) +
                       " is not a valid PEM certificate (its body does not decode)");
}

}  // namespace tfplugin
