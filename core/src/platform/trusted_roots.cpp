#include "platform/trusted_roots.hpp"

#include <openssl/x509.h>

#include <cstdlib>

namespace kelvaro::platform {
namespace {

std::string variable_or(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

TrustedRoots trusted_roots_from_environment() {
  return TrustedRoots{
      .file = variable_or(X509_get_default_cert_file_env(), X509_get_default_cert_file()),
      .folder = variable_or(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()),
  };
}

}  // namespace kelvaro::platform
