#pragma once

#include <string>
#include <vector>

#include "platform/log/log.hpp"

namespace kelvaro::test_support {

// The captured lines without their time stamps and level padding: "WARN target: message".
std::vector<std::string> lines_without_time(const platform::log::LogCapture& capture);

}  // namespace kelvaro::test_support
