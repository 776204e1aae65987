#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

// What a window's processes use, read from /proc: the CPU time of a process
// and of everything it started, grouped into the host (the window's own
// process), the host's "market-data" threads (the program's feeds and engines,
// which are no part of showing the window), WebKit's web process and WebKit's
// network process.
namespace kelvaro::bench {

enum class ProcessKind { Host, Engines, Web, Network, Other };
inline constexpr std::array<ProcessKind, 5> kProcessKinds = {
    ProcessKind::Host, ProcessKind::Engines, ProcessKind::Web, ProcessKind::Network,
    ProcessKind::Other};
const char* process_kind_name(ProcessKind kind);

// The CPU time (user and system) of each living process of the tree under
// `root`, by process id, with each one's kind; the root's engine threads stand
// apart under the root's negated id.
struct TreeCpu {
  struct Process {
    ProcessKind kind = ProcessKind::Other;
    std::chrono::nanoseconds cpu{};
  };
  std::map<pid_t, Process> processes;
};
TreeCpu sample_tree_cpu(pid_t root);

// The share of one core that each kind used between two samples taken
// `elapsed` apart; a process that started in between counts from zero.
std::map<ProcessKind, double> cpu_shares(const TreeCpu& before, const TreeCpu& after,
                                         std::chrono::nanoseconds elapsed);

// The proportional set size of each kind of the tree under `root`, in kB
// (from /proc/<pid>/smaps_rollup).
std::map<ProcessKind, std::uint64_t> tree_pss_kb(pid_t root);

}  // namespace kelvaro::bench
