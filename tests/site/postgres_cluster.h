// A throw-away PostgreSQL cluster for tests, from Debian's postgresql package:
// initdb in a temporary folder, the server on a free port of 127.0.0.1, fast
// shutdown and removal at the end. PostgreSQL refuses to run as root, so as
// root the cluster runs as the unprivileged user `nobody`.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace caromi::testing {

// Runs a private PostgreSQL server as a child process and hands out schemas in it. The constructor
// does the whole setup in order: find the programs, make the folder, choose the user, run initdb,
// start the server. A step that fails leaves its message in error_ and port_ at -1, so callers
// check ok() before asking for an address. The object owns both the folder and the process, and
// both end with it. Child output gathers in one log inside the folder, from which the error
// messages quote.
class PostgresCluster {
 public:
  // `settings` ("name=value") go to the server after the cluster's own.
  explicit PostgresCluster(std::vector<std::string> settings = {})
      : settings_(std::move(settings)) {
    bin_ = findBinaries();
    if (bin_.empty()) {
      error_ = "no PostgreSQL server under /usr/lib/postgresql (run scripts/setup)";
      return;
    }
    char tmpl[] = "/tmp/caromi-pg-XXXXXX";
    if (!mkdtemp(tmpl)) {
      error_ = "no temporary folder";
      return;
    }
    dir_ = tmpl;
    if (geteuid() == 0) {
      const passwd* pw = getpwnam(RUN_AS);
      if (!pw) {
        error_ = std::string("no user ") + RUN_AS + " to run PostgreSQL as";
        return;
      }
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
      // mkdtemp makes the folder for its owner alone (mode 0700), so without the handover initdb,
      // running as the other user, could not write there.
      if (::chown(dir_.c_str(), uid_, gid_) != 0) {
        error_ = "cannot hand the cluster folder to " + std::string(RUN_AS);
        return;
      }
    }
    const std::string data = (dir_ / "data").string();
    if (run({(bin_ / "initdb").string(), "-D", data, "-U", USER, "--auth=trust", "-E", "UTF8",
             "--no-sync", "--no-instructions"},
            true) != 0) {
      error_ = "initdb failed: " + logTail();
      return;
    }
    // A port found free may be taken before the server binds it, so each attempt picks a new one.
    // port_ turns positive only on success, which ends the loop.
    for (int attempt = 0; attempt < START_ATTEMPTS && port_ <= 0; ++attempt)
      startServer();
    if (port_ <= 0) error_ = "PostgreSQL did not start: " + logTail();
  }

  ~PostgresCluster() {
    // The guard matters: kill with the initial -1 would signal every process this user may signal.
    // The wait afterwards lets the server finish with its files before the folder goes.
    if (pid_ > 0) {
      ::kill(pid_, SIGINT);  // fast shutdown
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // A copy would stop the server and delete the folder while the other object still used them.
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  std::string url(const std::string& db = "postgres") const {
    return "postgresql://" + std::string(USER) + "@127.0.0.1:" + std::to_string(port_) + "/" + db;
  }

  // A fresh empty schema of the cluster's database, as an address whose
  // connections work in it (over TCP, or over the cluster's Unix socket when
  // `local` is set); "" on failure.
  std::string freshDatabase(bool local = false) {
    // The counter moves on even if the creation fails, so names run t1, t2, t3 without reuse.
    const std::string name = "t" + std::to_string(++databases_);
    PGconn* c = PQconnectdb(url().c_str());
    bool made = PQstatus(c) == CONNECTION_OK;
    if (made) {
      PGresult* r = PQexec(c, ("CREATE SCHEMA " + name).c_str());
      made = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    // Needed after a failed connection too, since libpq still hands back an object to free.
    PQfinish(c);
    if (!made) return "";
    // %3D is an encoded "=", so for t1 libpq passes the server -csearch_path=t1 and unqualified
    // table names resolve there.
    const std::string schema = "options=-csearch_path%3D" + name;
    // A host starting with a slash is a socket directory to libpq, here the one given to the
    // server with -k. The port is still needed because it is part of the socket's file name.
    if (local)
      return "postgresql://" + std::string(USER) + "@/postgres?host=" + dir_.string() +
             "&port=" + std::to_string(port_) + "&" + schema;
    return url() + "?" + schema;
  }

 private:
  static constexpr const char* RUN_AS = "nobody";
  static constexpr const char* USER = "caromi";
  static constexpr int START_ATTEMPTS = 3;
  // Per attempt: three attempts that all hang take about 90 seconds.
  static constexpr auto START_TIMEOUT = std::chrono::seconds(30);
  static constexpr auto POLL_STEP = std::chrono::milliseconds(50);
  static constexpr int MAX_CONNECTIONS = 60;

  static std::filesystem::path findBinaries() {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // With the error code a missing directory gives an empty loop instead of an exception, and the
    // constructor reports the empty path.
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
      if (std::filesystem::exists(e.path() / "bin" / "postgres")) found.push_back(e.path() / "bin");
    // Paths compare as text; with 15 and 17 installed, 17 sorts last and is taken.
    std::sort(found.begin(), found.end());
    return found.empty() ? std::filesystem::path() : found.back();
  }

  // Binds with port 0, so the kernel picks a free port, reads it back and closes the socket for
  // the server to use; -1 on failure.
  static int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(s);
    return port;
  }

  // Runs the program as the cluster's user with its output in the log;
  // waits for it when `wait` is set (its exit status), else returns its pid.
  int run(const std::vector<std::string>& args, bool wait) {
    // Everything the child needs is made before fork: only system calls after.
    std::vector<char*> argv;
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string logPath = (dir_ / "log").string();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
      // Opened before the user switch, and in append mode so that initdb and later server attempts
      // add to the same log.
      const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
      }
      // Groups go first, because after setuid the process may no longer change them. _exit skips
      // the exit handlers and buffered output inherited from the test process.
      if (uid_ != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0))
        ::_exit(127);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (!wait) return pid;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status; -1 makes it count as a failure too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void startServer() {
    const int port = freePort();
    if (port <= 0) return;
    std::vector<std::string> args = {(bin_ / "postgres").string(),
                                     "-D",
                                     (dir_ / "data").string(),
                                     "-p",
                                     std::to_string(port),
                                     "-k",
                                     dir_.string(),
                                     "-c",
                                     "listen_addresses=127.0.0.1",
                                     "-c",
                                     "fsync=off",
                                     "-c",
                                     "synchronous_commit=off",
                                     "-c",
                                     "full_page_writes=off",
                                     "-c",
                                     "max_connections=" + std::to_string(MAX_CONNECTIONS)};
    // For a repeated name the server takes the last -c, so a caller's max_connections=10 replaces
    // the 60 above.
    for (const auto& s : settings_)
      args.insert(args.end(), {"-c", s});
    const pid_t pid = run(args, false);
    if (pid <= 0) return;
    const std::string conninfo =
        "host=127.0.0.1 port=" + std::to_string(port) + " user=" + USER + " dbname=postgres";
    const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (std::chrono::steady_clock::now() < deadline) {
      if (PQping(conninfo.c_str()) == PQPING_OK) {
        // Set together, and only once the server accepts connections, so ok() implies a pid to
        // stop.
        pid_ = pid;
        port_ = port;
        return;
      }
      int status = 0;
      // WNOHANG returns 0 while the server still runs. Once it has exited this also reaps it, and
      // the constructor may try again.
      if (::waitpid(pid, &status, WNOHANG) == pid) return;  // it gave up (e.g. port taken)
      std::this_thread::sleep_for(POLL_STEP);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  std::string logTail() const {
    std::ifstream in(dir_ / "log");
    std::stringstream s;
    s << in.rdbuf();
    const std::string all = s.str();
    // Keeps the end, where the failure usually shows: of 5000 bytes the first 3000 are dropped.
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
  }

  std::filesystem::path bin_;
  std::filesystem::path dir_;
  // 0 means no user switch in run(); it changes only when the tests run as root.
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t pid_ = -1;
  int port_ = -1;
  int databases_ = 0;
  std::vector<std::string> settings_;
  std::string error_;
};

}  // namespace caromi::testing
