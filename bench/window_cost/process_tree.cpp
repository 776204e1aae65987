/*
 * Takes stock of a process and its descendants from /proc. Each sample lists all processes afresh,
 * keeps those that descend from the root and sorts them into kinds by id and name. CPU time is
 * cumulative, so a share needs two samples and the time between them, while memory is read as it
 * stands. The root's engine threads are taken out of its own CPU time and entered separately, so
 * that adding up the kinds counts nothing twice.
 */
#include "process_tree.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace kelvaro::bench {
namespace {

struct ProcessStat {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;
  std::uint64_t ticks = 0;  // user and system
};

// Compared with the whole name the kernel reports, so it must fit in the 15 characters kept there.
constexpr std::string_view kEngineThread = "market-data";

// /proc/<pid>/stat: the name sits in parentheses and may hold spaces, so the
// fields are counted from the last ')'.
bool read_stat(const std::filesystem::path& path, pid_t pid, ProcessStat& stat) {
  std::ifstream file(path);
  std::string text;
  // A process can end between the listing and this read; the caller then leaves it out.
  if (!std::getline(file, text)) return false;
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  stat.pid = pid;
  stat.name = text.substr(open + 1, close - open - 1);
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  // From field 3 (state) on: ppid is field 4, utime 14, stime 15.
  if (values.size() < 13) return false;
  // values[0] is field 3, so field n sits at n - 3: ppid at 1, utime at 11, stime at 12, the last
  // index the size check above allows for.
  stat.parent = std::stoi(values[1]);
  stat.ticks = std::stoull(values[11]) + std::stoull(values[12]);
  return true;
}

std::vector<ProcessStat> tree_of(pid_t root) {
  std::vector<ProcessStat> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only names made up of digits are processes, which also keeps std::stoi below from meeting
    // other text.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessStat stat;
    if (read_stat(entry.path() / "stat", std::stoi(name), stat)) all.push_back(stat);
  }
  std::set<pid_t> members{root};
  std::vector<ProcessStat> tree;
  // Repeats until a pass adds nothing, because a child may be listed before its parent. With root
  // 10 and the order 30 (child of 20), 20 (child of 10), the first pass adds 20, the second 30,
  // and the third ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const ProcessStat& stat : all)
      if (!members.contains(stat.pid) && members.contains(stat.parent)) {
        members.insert(stat.pid);
        grew = true;
      }
  }
  for (const ProcessStat& stat : all)
    if (members.contains(stat.pid)) tree.push_back(stat);
  return tree;
}

ProcessKind kind_of(const ProcessStat& stat, pid_t root) {
  // Tested before the names, so the root is the host whatever it is called.
  if (stat.pid == root) return ProcessKind::Host;
  // The kernel keeps 15 characters of a name: "WebKitWebProces", "WebKitNetworkPr".
  if (stat.name.starts_with("WebKitWeb")) return ProcessKind::Web;
  if (stat.name.starts_with("WebKitNetwork")) return ProcessKind::Network;
  return ProcessKind::Other;
}

std::uint64_t pss_kb(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(file, line);) {
    // The colon keeps out longer keys such as "Pss_Anon:". A file that cannot be read gives 0 in
    // the end.
    if (!line.starts_with("Pss:")) continue;
    return std::stoull(line.substr(4));
  }
  return 0;
}

}  // namespace

const char* process_kind_name(ProcessKind kind) {
  switch (kind) {
    case ProcessKind::Host:
      return "host";
    case ProcessKind::Engines:
      return "engines";
    case ProcessKind::Web:
      return "web";
    case ProcessKind::Network:
      return "network";
    case ProcessKind::Other:
      break;
  }
  return "other";
}

namespace {

// The CPU ticks of the engine threads of `pid` (threads that ended are lost).
std::uint64_t engine_ticks(pid_t pid) {
  std::uint64_t ticks = 0;
  // With an error code, a task directory that cannot be opened gives an empty loop instead of an
  // exception.
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    ProcessStat thread;
    if (read_stat(entry.path() / "stat", pid, thread) && thread.name == kEngineThread)
      ticks += thread.ticks;
  }
  return ticks;
}

std::chrono::nanoseconds cpu_time(std::uint64_t ticks) {
  static const long ticks_per_second = sysconf(_SC_CLK_TCK);
  // Multiplies before dividing, as whole seconds would lose the rest: 150 ticks at 100 a second
  // are 1.5 s, not 1 s.
  return std::chrono::nanoseconds(ticks * 1'000'000'000ull / std::uint64_t(ticks_per_second));
}

}  // namespace

TreeCpu sample_tree_cpu(pid_t root) {
  TreeCpu sample;
  for (ProcessStat& stat : tree_of(root)) {
    if (stat.pid == root) {
      // The threads are read later than the process total and may have run on since. The cap keeps
      // the unsigned subtraction below from wrapping.
      const std::uint64_t engines = std::min(engine_ticks(root), stat.ticks);
      sample.processes[-root] = {ProcessKind::Engines, cpu_time(engines)};
      stat.ticks -= engines;
    }
    sample.processes[stat.pid] = {kind_of(stat, root), cpu_time(stat.ticks)};
  }
  return sample;
}

std::map<ProcessKind, double> cpu_shares(const TreeCpu& before, const TreeCpu& after,
                                         std::chrono::nanoseconds elapsed) {
  std::map<ProcessKind, double> shares;
  // Gives every kind an entry, so callers can look one up even when no process had it.
  for (ProcessKind kind : kProcessKinds) shares[kind] = 0.0;
  // A process that ended before the second sample is absent here, and its use goes uncounted.
  for (const auto& [pid, process] : after.processes) {
    const auto earlier = before.processes.find(pid);
    const auto used = process.cpu - (earlier == before.processes.end() ? std::chrono::nanoseconds{}
                                                                       : earlier->second.cpu);
    // 250 ms used in 5 s adds 0.05; several busy processes or threads can take a kind above 1.
    shares[process.kind] += double(used.count()) / double(elapsed.count());
  }
  return shares;
}

std::map<ProcessKind, std::uint64_t> tree_pss_kb(pid_t root) {
  std::map<ProcessKind, std::uint64_t> pss;
  for (ProcessKind kind : kProcessKinds) pss[kind] = 0;
  // Threads share their process's memory, so Engines stays at 0 and the host's figure includes
  // them.
  for (const ProcessStat& stat : tree_of(root)) pss[kind_of(stat, root)] += pss_kb(stat.pid);
  return pss;
}

}  // namespace kelvaro::bench
