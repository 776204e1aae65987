/*
 * Only picks the two path strings, reading the environment anew on each call; a path that cannot
 * be loaded shows up later, when a TLS context uses it.
 */
#include "platform/trusted_roots.hpp"

#include <openssl/x509.h>

#include <cstdlib>

namespace kelvaro::platform {
namespace {

std::string value_or(const char* value, const char* fallback) {
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

TrustedRoots trusted_roots_from_environment() {
  return TrustedRoots{
      .file = value_or(std::getenv("SSL_CERT_FILE"), X509_get_default_cert_file()),
      .folder = value_or(std::getenv("SSL_CERT_DIR"), X509_get_default_cert_dir()),
  };
}

}  // namespace kelvaro::platform
