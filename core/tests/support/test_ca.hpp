#pragma once

#include <filesystem>
#include <string>

namespace kelvaro::testing {

// A certificate authority made at test time, with one server certificate for
// 127.0.0.1 and "localhost". The first call generates it and points
// SSL_CERT_FILE at the authority, so every TLS client in the process trusts it.
struct TestCa {
  std::filesystem::path ca_file;  // the authority's certificate (PEM)
  std::string server_cert_pem;
  std::string server_key_pem;
  // A server certificate for the same names from another authority, which nothing trusts.
  std::string untrusted_cert_pem;
  std::string untrusted_key_pem;
};

const TestCa& test_ca();

}  // namespace kelvaro::testing
