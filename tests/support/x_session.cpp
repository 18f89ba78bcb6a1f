/*
 * Starts programs with their output sent to files in one scratch folder, and collects how they
 * ended. spawn() fills a Child, whose wait() and kill() reap the process and set pid back to -1,
 * so a reaped pid is not signalled again. runTool() waits for its program to end, while
 * Xvfb::start() leaves the server running and learns its display number through a pipe.
 */
#include "x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int Child::wait(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    // The guard matters because waitpid(-1) would reap any child of the test process.
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      // A child ended by SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

void Child::kill() {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  // Reaps the process so that no zombie remains; the wait is short, as SIGKILL cannot be caught.
  waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const fs::path& scratch() {
  static const fs::path dir = [] {
    char tmpl[] = "/tmp/caromi-test-XXXXXX";
    return fs::path(mkdtemp(tmpl));
  }();
  return dir;
}

bool spawn(Child& child, const std::string& name, std::vector<std::string> argv,
           std::vector<std::string> env, int keepFd) {
  child.out = scratch() / (name + ".out");
  child.err = scratch() / (name + ".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
  // The program under test is driven by automation: no daily hello.
  env.push_back("CAROMI_AUTOMATION=1");
  // These arrays point into the strings of argv and env, so neither vector may change from here
  // until the spawn.
  std::vector<char*> args, envp;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  const bool ok =
      posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) child.pid = -1;
  return ok;
}

std::string runTool(std::vector<std::string> argv, const std::string& display, std::string* error) {
  Child c;
  // Taken before argv is moved into spawn(), since the messages below still need it.
  const std::string name = argv.empty() ? "tool" : fs::path(argv[0]).filename().string();
  if (!spawn(c, name, std::move(argv), {"DISPLAY=" + display, "PATH=/usr/bin:/bin"})) {
    if (error) *error = "could not start " + name;
    return "";
  }
  const int status = c.wait(60s);
  if (status != 0) {
    if (error) *error = name + " exited with " + std::to_string(status) + ": " + slurp(c.err);
    return "";
  }
  if (error) error->clear();
  return slurp(c.out);
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // A last look, in case the condition came true during the final sleep.
  return done();
}

std::string Xvfb::start() {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const bool started =
      spawn(server_, "xvfb",
            {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
            {"PATH=/usr/bin:/bin"}, fds[1]);
  // With the parent's write end closed, a server that dies ends the read at once instead of after
  // the 30 second poll.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (started && poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (number.empty()) return "Xvfb did not start: " + slurp(server_.err);
  display_ = ":" + number;
  return "";
}

}  // namespace testsupport
