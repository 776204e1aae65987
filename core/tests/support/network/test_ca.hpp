#pragma once

#include <filesystem>
#include <string>

namespace kelvaro::test_support {

// A certificate authority made at test time, with one server certificate for
// 127.0.0.1 and "localhost". The first call generates it and points
// SSL_CERT_FILE at the authority, so every TLS client in the process trusts it.
struct TestCa {
  std::filesystem::path ca_file;  // the authority's certificate (PEM)
  std::string server_cert_pem;
  std::string server_key_pem;
  // A server certificate for the same names from another authority, which nothing trusts
  // unless a test puts that authority's certificate among the roots.
  std::string untrusted_cert_pem;
  std::string untrusted_key_pem;
  std::string untrusted_ca_pem;
};

const TestCa& test_ca();

// The certificate and key a fake server serves: the test authority's, or the other one's.
struct ServerIdentity {
  const std::string& cert_pem;
  const std::string& key_pem;
};
ServerIdentity server_identity(bool untrusted);

// Writes an authority's certificate (PEM) into folder under its subject hash name,
// "<hash>.0", as c_rehash does, so that OpenSSL finds it there as a root (SSL_CERT_DIR).
void add_hashed_root(const std::filesystem::path& folder, const std::string& ca_pem);

}  // namespace kelvaro::test_support
