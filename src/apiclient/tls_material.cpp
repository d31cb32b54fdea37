#include "apiclient/tls_material.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <ctime>
#include <memory>

namespace apiclient {

namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Names = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;

// A read-only BIO over `text`, or null when it is too large for one.
Bio ReadOnly(std::string_view text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// One PEM block as PEM_read_bio gives it; its body is wiped when it goes,
// since it may be a private key.
struct PemBlock {
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;

  PemBlock() = default;
  PemBlock(const PemBlock&) = delete;
  PemBlock& operator=(const PemBlock&) = delete;
  ~PemBlock() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    if (data != nullptr) OPENSSL_clear_free(data, static_cast<size_t>(length));
  }

  std::string_view label() const { return name == nullptr ? "" : name; }
  bool encrypted() const {
    return label() == "ENCRYPTED PRIVATE KEY" ||
           (header != nullptr && std::string_view(header).find("ENCRYPTED") != std::string::npos);
  }
  bool isKey() const { return label().find("PRIVATE KEY") != std::string_view::npos; }
};

enum class Next { Block, End, Broken };

// Reads the next block; End when no further "-----BEGIN" line follows.
Next ReadBlock(BIO* bio, PemBlock& block) {
  ERR_clear_error();
  if (PEM_read_bio(bio, &block.name, &block.header, &block.data, &block.length) == 1) {
    return Next::Block;
  }
  unsigned long reason = ERR_peek_last_error();
  ERR_clear_error();
  return ERR_GET_REASON(reason) == PEM_R_NO_START_LINE ? Next::End : Next::Broken;
}

std::string Ordinal(int n) { return "PEM block " + std::to_string(n); }

// The label for a message: short, printable characters only.
std::string Label(std::string_view label) {
  std::string out;
  for (char c : label.substr(0, 40)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

std::string Text(const ASN1_STRING* s) {
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, s);
  if (n < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  OPENSSL_free(utf8);
  return out;
}

std::string CommonName(const X509_NAME* name) {
  int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  if (at < 0) return {};
  return Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
}

std::vector<std::string> AlternativeNames(X509* cert) {
  std::vector<std::string> out;
  Names names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (!names) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names.get(), i);
    if (n->type == GEN_DNS) {
      out.push_back(Text(n->d.dNSName));
    } else if (n->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* ip = n->d.iPAddress;
      char text[INET6_ADDRSTRLEN] = {};
      int family = ASN1_STRING_length(ip) == 4 ? AF_INET : AF_INET6;
      if ((ASN1_STRING_length(ip) == 4 || ASN1_STRING_length(ip) == 16) &&
          inet_ntop(family, ASN1_STRING_get0_data(ip), text, sizeof text) != nullptr) {
        out.emplace_back(text);
      }
    }
  }
  return out;
}

int64_t UnixTime(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  return static_cast<int64_t>(timegm(&tm));
}

std::string Fingerprint(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (X509_digest(cert, EVP_sha256(), md, &n) != 1) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    if (i > 0) out += ':';
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

CertificateInfo Describe(X509* cert) {
  CertificateInfo info;
  info.commonName = CommonName(X509_get_subject_name(cert));
  info.issuerCommonName = CommonName(X509_get_issuer_name(cert));
  info.names = AlternativeNames(cert);
  info.fingerprint = Fingerprint(cert);
  info.isCA = X509_check_ca(cert) != 0;
  info.notBefore = UnixTime(X509_get0_notBefore(cert));
  info.notAfter = UnixTime(X509_get0_notAfter(cert));
  info.selfSigned = X509_check_issued(cert, cert) == X509_V_OK;
  return info;
}

// Stands in for a passphrase prompt: none is given, and the key is noted as
// encrypted.
int NoPassphrase(char*, int, int, void* asked) {
  *static_cast<bool*>(asked) = true;
  return -1;
}

}  // namespace

common::Result<std::vector<CertificateInfo>> ReadCertificates(std::string_view pem) {
  Bio bio = ReadOnly(pem);
  if (!bio) return common::Error("the text is too large");
  std::vector<CertificateInfo> out;
  for (int n = 1;; ++n) {
    PemBlock block;
    Next next = ReadBlock(bio.get(), block);
    if (next == Next::End) break;
    if (next == Next::Broken) return common::Error(Ordinal(n) + " does not decode");
    if (block.isKey()) {
      return common::Error(Ordinal(n) + " is a private key, not a certificate");
    }
    if (block.label() != "CERTIFICATE") {
      return common::Error(Ordinal(n) + " is a \"" + Label(block.label()) +
                           "\", not a certificate");
    }
    const unsigned char* p = block.data;
    Cert cert(d2i_X509(nullptr, &p, block.length));
    ERR_clear_error();
    if (!cert || p != block.data + block.length) {
      return common::Error(Ordinal(n) + " does not hold a valid certificate");
    }
    out.push_back(Describe(cert.get()));
  }
  if (out.empty()) {
    return common::Error("it is not PEM text: it holds no \"-----BEGIN CERTIFICATE-----\" line");
  }
  return out;
}

common::MaybeError CheckPrivateKey(std::string_view pem, std::string_view certificatePem) {
  Bio bio = ReadOnly(pem);
  if (!bio) return common::Error("the text is too large");
  int blocks = 0;
  int keys = 0;
  bool certificates = false;
  for (int n = 1;; ++n) {
    PemBlock block;
    Next next = ReadBlock(bio.get(), block);
    if (next == Next::End) break;
    if (next == Next::Broken) return common::Error(Ordinal(n) + " does not decode");
    ++blocks;
    if (block.isKey()) {
      if (block.encrypted()) {
        return common::Error(
            "the private key is encrypted: it needs a passphrase, and the provider takes none");
      }
      ++keys;
    } else if (block.label() == "CERTIFICATE") {
      certificates = true;
    }
  }
  if (blocks == 0) {
    return common::Error("it is not PEM text: it holds no \"-----BEGIN PRIVATE KEY-----\" line");
  }
  if (keys == 0) {
    return common::Error(certificates ? "it holds a certificate, not a private key"
                                      : "it holds no private key");
  }
  if (keys > 1) return common::Error("it holds " + std::to_string(keys) + " private keys, not one");

  Bio again = ReadOnly(pem);
  bool asked = false;
  ERR_clear_error();
  PKey key(again ? PEM_read_bio_PrivateKey(again.get(), nullptr, &NoPassphrase, &asked) : nullptr);
  ERR_clear_error();
  if (!key) {
    return common::Error(asked ? "the private key is encrypted: it needs a passphrase, and the "
                                 "provider takes none"
                               : "the private key does not decode");
  }
  if (certificatePem.empty()) return std::nullopt;
  Bio certBio = ReadOnly(certificatePem);
  Cert cert(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr);
  ERR_clear_error();
  if (!cert) return common::Error("the certificate it should belong to does not decode");
  bool matches = X509_check_private_key(cert.get(), key.get()) == 1;
  ERR_clear_error();
  if (!matches) return common::Error("the private key does not belong to the certificate");
  return std::nullopt;
}

std::string UTCTime(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return std::to_string(unixSeconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

std::string ValidityProblem(const CertificateInfo& certificate, int64_t now) {
  if (now < certificate.notBefore) return "not valid before " + UTCTime(certificate.notBefore);
  if (now > certificate.notAfter) return "expired on " + UTCTime(certificate.notAfter);
  return {};
}

}  // namespace apiclient
