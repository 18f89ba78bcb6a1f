// Pieces the site's benches share: a process's memory and CPU time from
// /proc, and the open-file limit raised to its ceiling.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace caromi::bench {

// A field of /proc/PID/status in KiB ("VmRSS:", "VmHWM:"), -1 when missing.
inline long residentKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The CPU time (user and system) a process has used, in microseconds, and
// its parent; nothing when it is gone.
struct CpuUse {
  double micros = 0;
  pid_t parent = 0;
};
inline std::optional<CpuUse> cpuUse(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto end = text.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(end + 1));
  std::vector<std::string> f;  // f[0] is the third field (state)
  for (std::string w; rest >> w;)
    f.push_back(w);
  constexpr std::size_t PARENT = 1, USER_TICKS = 11, SYSTEM_TICKS = 12;
  if (f.size() <= SYSTEM_TICKS) return std::nullopt;
  const double ticks = std::stod(f[USER_TICKS]) + std::stod(f[SYSTEM_TICKS]);
  return CpuUse{.micros = ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK)),
                .parent = static_cast<pid_t>(std::stol(f[PARENT]))};
}

// Raises this process's open-file limit to its hard limit; the limit after.
inline rlim_t raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
}

}  // namespace caromi::bench
