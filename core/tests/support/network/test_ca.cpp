/*
 * Generates, on first use, two certificate authorities and a localhost server certificate from
 * each, all held as PEM text in one process-wide TestCa. The first authority's root is written to
 * a file that SSL_CERT_FILE is set to name; the second's is left out, so a client relying on that
 * file rejects its certificate. test_ca() must therefore run before a client loads its default
 * trust store. OpenSSL objects are held by unique_ptr, and failures caught by check() surface as
 * exceptions.
 */
#include "support/network/test_ca.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace kelvaro::test_support {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

KeyPtr make_key() {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key generation");
  return key;
}

// The context names issuer and subject for extensions that derive their value from them.
// X509_add_ext stores a copy, so the extension is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed authority, for which `issuer_key` must be the certificate's
// own key. Otherwise the result is a server certificate signed by the issuer.
CertPtr make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                  long serial) {
  CertPtr cert(X509_new(), X509_free);
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour in the past tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  // For a self-signed certificate this copies its own subject, so the common name must be set
  // first.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  // Signing comes last because the signature covers every field and extension set above.
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signing");
  return cert;
}

template <class Write>
std::string to_pem(Write write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  check(write(bio.get()) == 1, "PEM output");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO, so it is copied out before the BIO is freed.
  return std::string(data, static_cast<size_t>(size));
}

std::string cert_pem(X509* cert) {
  return to_pem([&](BIO* b) { return PEM_write_bio_X509(b, cert); });
}

std::string key_pem(EVP_PKEY* key) {
  return to_pem([&](BIO* b) {
    // The null cipher leaves the key unencrypted, so loading it needs no password.
    return PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

TestCa generate() {
  KeyPtr ca_key = make_key();
  CertPtr ca_cert = make_cert(ca_key.get(), "Kelvaro Test CA", nullptr, ca_key.get(), 1);
  KeyPtr server_key = make_key();
  CertPtr server_cert = make_cert(server_key.get(), "localhost", ca_cert.get(), ca_key.get(), 2);

  KeyPtr stranger_key = make_key();
  CertPtr stranger_cert =
      make_cert(stranger_key.get(), "Untrusted Test CA", nullptr, stranger_key.get(), 3);
  KeyPtr untrusted_key = make_key();
  CertPtr untrusted_cert =
      make_cert(untrusted_key.get(), "localhost", stranger_cert.get(), stranger_key.get(), 4);

  TestCa ca;
  ca.server_cert_pem = cert_pem(server_cert.get());
  ca.server_key_pem = key_pem(server_key.get());
  ca.untrusted_cert_pem = cert_pem(untrusted_cert.get());
  ca.untrusted_key_pem = key_pem(untrusted_key.get());
  ca.untrusted_ca_pem = cert_pem(stranger_cert.get());
  // The process id keeps test programs running in parallel from overwriting each other's root.
  auto dir =
      std::filesystem::temp_directory_path() / ("kelvaro-test-ca-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ca.ca_file = dir / "ca.pem";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // SSL_CERT_FILE names it.
  std::ofstream(ca.ca_file) << cert_pem(ca_cert.get());
  ::setenv("SSL_CERT_FILE", ca.ca_file.c_str(), 1);
  return ca;
}

}  // namespace

const TestCa& test_ca() {
  // Initialised once even if several threads call together; if generate() throws, the next call
  // tries again.
  static const TestCa ca = generate();
  return ca;
}

ServerIdentity server_identity(bool untrusted) {
  const TestCa& ca = test_ca();
  if (untrusted) return {ca.untrusted_cert_pem, ca.untrusted_key_pem};
  return {ca.server_cert_pem, ca.server_key_pem};
}

// OpenSSL looks up roots in a folder by subject hash, so a hash of 0x1a2b3c needs the name
// "001a2b3c.0". The folder must already exist, and a root with the same hash is overwritten.
void add_hashed_root(const std::filesystem::path& folder, const std::string& ca_pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(ca_pem.data(), static_cast<int>(ca_pem.size())), BIO_free);
  CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
  check(cert != nullptr, "PEM input");
  std::ofstream(folder / fmt::format("{:08x}.0", X509_subject_name_hash(cert.get()))) << ca_pem;
}

}  // namespace kelvaro::test_support
