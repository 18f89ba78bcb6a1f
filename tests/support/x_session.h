// Helpers for tests that run real programs: child processes whose output
// goes to files, and a private Xvfb server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A child process; killed when it goes out of scope.
struct Child {
  pid_t pid = -1;
  std::filesystem::path out, err;

  // The exit status (128 + signal when killed); -1 when it outlives the timeout.
  int wait(std::chrono::milliseconds timeout);
  void kill();
  ~Child() { kill(); }
};

std::string slurp(const std::filesystem::path& p);

// A fresh folder for this test process.
const std::filesystem::path& scratch();

// Starts argv with `env` and CAROMI_AUTOMATION=1 as its whole environment
// (the program then knows automation drives it); standard output and error
// go to files named after `name` in scratch(). `keepFd` becomes the child's fd 3.
// Returns false when the program could not be started.
bool spawn(Child& child, const std::string& name, std::vector<std::string> argv,
           std::vector<std::string> env, int keepFd = -1);

// Runs a tool on `display` to completion; its standard output ("" on failure,
// with the reason in `error` when given).
std::string runTool(std::vector<std::string> argv, const std::string& display,
                    std::string* error = nullptr);

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Asks a window to close, as a window manager's close button does.
bool sendDelete(const std::string& display, unsigned long window);

// An Xvfb server on a display number it picks itself.
class Xvfb {
 public:
  // Empty on success, else why it failed.
  std::string start();
  const std::string& display() const { return display_; }
  void stop() { server_.kill(); }

 private:
  Child server_;
  std::string display_;
};

}  // namespace testsupport
