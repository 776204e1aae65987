/*
 * Finds a host's WebKit web process by scanning /proc for a process with that name whose parent is
 * the host.
 */
#include "web_process.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kelvaro::test_support {

std::optional<pid_t> web_process_of(pid_t host) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries that are not processes, such as /proc/meminfo, have no stat file below them and drop
    // out here.
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces, so read after its last ')'.
    const auto name_end = line.rfind(')');
    // Linux keeps 15 characters of a process name, so WebKitWebProcess loses its last letter.
    if (name_end == std::string::npos || line.find("(WebKitWebProces)") == std::string::npos)
      continue;
    std::istringstream rest(line.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0;
    if (!(rest >> state >> parent) || parent != host) continue;
    return static_cast<pid_t>(std::stol(entry.path().filename().string()));
  }
  return std::nullopt;
}

}  // namespace kelvaro::test_support
