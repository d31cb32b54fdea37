/*
 * Makes a short-lived TLS identity with OpenSSL and turns a certificate received as unpadded
 * Base64 into PEM. One path creates an EC key, fills in a certificate that names itself as issuer,
 * signs it with that key and returns both as PEM text. The other restores the padding, decodes to
 * DER, parses the certificate and writes it out again. Both write into memory BIOs and copy the
 * text out through BioText before freeing them.
 */
#include "support/plugin_identity.h"

#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testsupport {

namespace {

std::string BioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len));
}

void AddExt(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("extension");
  // X509_add_ext puts a copy at the end of the list (-1), so the original still has to be freed
  // here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

ClientIdentity GenerateClientIdentity() {
  EVP_PKEY* key = EVP_EC_gen("P-521");
  X509* cert = X509_new();
  // The version field counts from zero: 2 means X.509 v3, the version that may carry extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 4242);
  // Starts 30 seconds in the past, so that a peer whose clock is slightly behind does not find the
  // certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -30);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("HashiCorp"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  AddExt(cert, NID_subject_alt_name, "DNS:localhost");
  AddExt(cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExt(cert, NID_key_usage, "digitalSignature,keyEncipherment,keyAgreement,keyCertSign");
  AddExt(cert, NID_ext_key_usage, "clientAuth,serverAuth");
  // The signature covers the names, key, dates and extensions, so signing has to come after all of
  // them are set.
  X509_sign(cert, key, EVP_sha512());
  BIO* c = BIO_new(BIO_s_mem());
  BIO* k = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(c, cert);
  PEM_write_bio_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  ClientIdentity id{BioText(c), BioText(k)};
  BIO_free(c);
  BIO_free(k);
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

std::string CertificatePemFromHandshake(const std::string& base64NoPadding) {
  std::string padded = base64NoPadding;
  while (padded.size() % 4 != 0) padded += '=';
  std::string der(padded.size(), '\0');
  // Base64 is decoded in groups of four characters, hence the "=" added above: 10 characters
  // become 12. EVP_DecodeBlock counts the padding as zero bytes, so n may be up to two more than
  // the DER length; d2i_X509 stops at the length given inside the DER.
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                          reinterpret_cast<const unsigned char*>(padded.data()),
                          static_cast<int>(padded.size()));
  if (n < 0) throw std::runtime_error("bad base64 in handshake");
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, n);
  if (cert == nullptr) throw std::runtime_error("bad certificate in handshake");
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, cert);
  std::string pem = BioText(b);
  BIO_free(b);
  X509_free(cert);
  return pem;
}

}  // namespace testsupport
