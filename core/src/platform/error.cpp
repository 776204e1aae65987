/*
 * Joins an error's messages into one text: "could not read x" over "denied" gives "could not read
 * x: denied".
 */
#include "platform/error.hpp"

namespace kelvaro::platform {

std::string Error::full() const {
  std::string joined;
  for (const auto& message : chain_) {
    if (!joined.empty()) joined += ": ";
    joined += message;
  }
  return joined;
}

}  // namespace kelvaro::platform
