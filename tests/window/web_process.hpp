#pragma once

#include <sys/types.h>

#include <optional>

namespace kelvaro::test_support {

// The web process that WebKit started for the process `host`; nothing while it has none.
std::optional<pid_t> web_process_of(pid_t host);

}  // namespace kelvaro::test_support
