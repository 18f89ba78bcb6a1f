// A real caromi-site for tests: started as a child process on a free port of
// 127.0.0.1, with a fresh SQLite database (or the one given) and, for HTTPS,
// a certificate made by a throw-away test CA. Stopped with SIGTERM when the
// object goes away.
//
//   caromi::testing::TestSite site;            // HTTPS, temp SQLite
//   ASSERT_TRUE(site.ok()) << site.output();
//   client.get(site.origin() + "/seasons.json") trusting site.caFile()
//
// Link the test with the CMake target `caromi_test_site` (it carries the
// path of the caromi-site binary and builds it first).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef CAROMI_SITE_BINARY
#error "link with the CMake target caromi_test_site"
#endif

extern char** environ;

namespace caromi::testing {

struct TestSiteOptions {
  bool https = true;
  std::string db;        // empty: sqlite in the site's temp folder
  std::string seasons;   // a seasons file to serve instead of the built-in one
  std::string releases;  // the releases folder (the updates are 404 without one)
  // Further options, e.g. {"--key-rate", "5"}. The rate limits are off unless
  // set here.
  std::vector<std::string> args;
  std::chrono::milliseconds startTimeout{20'000};
  // Another caromi-site program to start (a benchmark's older build); empty:
  // this build's.
  std::string binary;
};

// Makes ca.pem (a test CA), server.pem and server.key (for 127.0.0.1 and
// localhost) in `dir`; false if openssl failed.
inline bool makeTestCertificates(const std::filesystem::path& dir) {
  std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                 << "basicConstraints=CA:FALSE\n";
  const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string script =
      "cd '" + dir.string() + "' && openssl req -x509 " + ec +
      " -days 2 -subj /CN=caromi-test-ca -keyout ca.key -out ca.pem"
      " && openssl req " +
      ec + " -subj /CN=127.0.0.1 -keyout server.key -out server.csr" +
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
      " -extfile ext.cnf -out server.pem";
  return std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
}

class TestSite {
 public:
  explicit TestSite(TestSiteOptions options = {}) : options_(std::move(options)) {
    char tmpl[] = "/tmp/caromi-site-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    start();
  }

  ~TestSite() {
    stop();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  // Running and listening.
  bool ok() const { return port_ > 0 && pid_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string origin() const {
    return std::string(options_.https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }
  // The test CA that signed the site's certificate.
  std::string caFile() const { return (dir_ / "ca.pem").string(); }
  std::string dbUrl() const { return db_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Everything the site printed so far (its request log).
  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }

  // SIGTERM, then waits for the exit; the exit status, or -1.
  int stop() {
    if (pid_ <= 0) return exitStatus_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_)
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    return exitStatus_;
  }

  // Starts the site again on the same database (after stop()).
  bool restart() {
    stop();
    port_ = -1;
    start();
    return ok();
  }

 private:
  void start() {
    ended_ = false;
    if (options_.https && !std::filesystem::exists(dir_ / "server.pem") &&
        !makeTestCertificates(dir_))
      return;
    db_ = options_.db.empty() ? "sqlite:" + (dir_ / "site.db").string() : options_.db;
    const std::string binary = options_.binary.empty() ? CAROMI_SITE_BINARY : options_.binary;
    std::vector<std::string> args = {binary,       "--listen", "127.0.0.1:0",    "--db", db_,
                                     "--key-rate", "0",        "--address-rate", "0"};
    if (options_.https)
      args.insert(args.end(), {"--cert", (dir_ / "server.pem").string(), "--key",
                               (dir_ / "server.key").string()});
    if (!options_.seasons.empty()) args.insert(args.end(), {"--seasons", options_.seasons});
    if (!options_.releases.empty()) args.insert(args.end(), {"--releases", options_.releases});
    args.insert(args.end(), options_.args.begin(), options_.args.end());

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
      ::close(pipeFds[0]);
      return;
    }
    pid_ = pid;
    reader_ = std::thread([this, fd = pipeFds[0]] { readOutput(fd); });
    std::unique_lock lock(mutex_);
    listening_.wait_for(lock, options_.startTimeout, [this] { return port_ > 0 || ended_; });
    if (port_ <= 0) {
      lock.unlock();
      stop();
    }
  }

  void readOutput(int fd) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      output_.append(buf, static_cast<std::size_t>(n));
      const auto at = output_.find("listening on 127.0.0.1:");
      if (port_ <= 0 && at != std::string::npos && output_.find('\n', at) != std::string::npos) {
        port_ = std::atoi(output_.c_str() + at + std::string("listening on 127.0.0.1:").size());
        listening_.notify_all();
      }
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    listening_.notify_all();
  }

  TestSiteOptions options_;
  std::filesystem::path dir_;
  std::string db_;
  pid_t pid_ = -1;
  int port_ = -1;
  int exitStatus_ = -1;
  bool ended_ = false;
  mutable std::mutex mutex_;
  std::condition_variable listening_;
  std::string output_;
  std::thread reader_;
};

}  // namespace caromi::testing
