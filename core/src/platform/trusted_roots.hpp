#pragma once

#include <string>

namespace kelvaro::platform {

// The certificate authorities that every TLS connection trusts, the HTTP client's and the
// websockets' alike: OpenSSL's default file of roots and its default folder, each replaced on
// its own by SSL_CERT_FILE or SSL_CERT_DIR when that holds a non-empty value. So SSL_CERT_FILE
// alone leaves the system's folder trusted, and SSL_CERT_DIR alone its file.
struct TrustedRoots {
  std::string file;    // PEM certificates, one after another
  std::string folder;  // certificates under their subject hash names ("<hash>.0"); OpenSSL
                       // also reads several folders separated by ':'

  bool operator==(const TrustedRoots&) const = default;
};

TrustedRoots trusted_roots_from_environment();

}  // namespace kelvaro::platform
