// Runs a shell command for a test: what it wrote to standard output and how
// it ended.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace caromi::testing {

struct CommandRun {
  int status;       // the exit status, or -1 when it did not exit by itself
  std::string out;  // all it wrote to standard output
};

inline CommandRun runCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
    out.append(buf, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(out)};
}

}  // namespace caromi::testing
