#include <cstdio>

#include "platform/log.hpp"

int main() {
  if (!kelvaro::platform::init_logging()) {
    std::fputs("Unable to install global subscriber\n", stderr);
    return 1;
  }
  return 0;
}
