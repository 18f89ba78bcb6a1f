// caromi-site: the game site server.
//   caromi-site --listen HOST:PORT --db URL [--cert FILE --key FILE]
//               [--seasons FILE] [--releases DIR] [more options, see usage()]
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "meta/calendar.h"
#include "site/plain_server.h"
#include "site/server.h"

namespace {

using caromi::site::SiteSettings;

constexpr int EXIT_USAGE = 2;
constexpr int DEFAULT_THREADS = 64;
// About the database machine's cores: syncs that wait for a connection are
// done together by the thread that gets one, so more connections only crowd
// PostgreSQL's processes, make the batches smaller and the slowest syncs
// wait the longer (the others wait their turn for a connection, in order).
constexpr int DEFAULT_DB_CONNECTIONS = 2;
constexpr int LISTEN_BACKLOG = 1024;
constexpr time_t KEEP_ALIVE_SECONDS = 5;
constexpr std::size_t KEEP_ALIVE_REQUESTS = 1000;
constexpr time_t READ_TIMEOUT_SECONDS = 10;
constexpr int MAX_PORT = 65535;

struct Options {
  std::string host;
  int port = -1;
  std::string db = "sqlite:caromi-site.db";
  std::string cert, key, seasons, releases;
  std::size_t maxBody = caromi::site::DEFAULT_MAX_BODY_BYTES;
  double keyRate = caromi::site::DEFAULT_KEY_RATE_PER_MINUTE;
  double addressRate = caromi::site::DEFAULT_ADDRESS_RATE_PER_MINUTE;
  int threads = DEFAULT_THREADS;
  int dbConnections = DEFAULT_DB_CONNECTIONS;
  bool quiet = false;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const char* USAGE =
    "usage: caromi-site --listen HOST:PORT --db URL [--cert FILE --key FILE]\n"
    "                   [--seasons FILE] [--releases DIR]\n"
    "                   [--max-body BYTES] [--key-rate PER_MINUTE] [--address-rate PER_MINUTE]\n"
    "                   [--threads N] [--db-connections N] [--quiet]\n"
    "  --db sqlite:PATH | postgresql://USER@HOST:PORT/DB   (default sqlite:caromi-site.db)\n"
    "  PORT 0 picks a free port; rates of 0 turn that limit off\n";

template <typename T>
T number(const std::string& flag, const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < 0)
    throw UsageError(flag + " takes a number, not \"" + text + "\"");
  return value;
}

void parseListen(Options& o, const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) throw UsageError("--listen takes HOST:PORT");
  o.host = text.substr(0, colon);
  if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']')
    o.host = o.host.substr(1, o.host.size() - 2);
  o.port = number<int>("--listen", text.substr(colon + 1));
  if (o.port > MAX_PORT) throw UsageError("--listen: the port is out of range");
}

Options parseOptions(int argc, char** argv) {
  Options o;
  using Setter = void (*)(Options&, const std::string&);
  static const std::map<std::string, Setter> TAKES_VALUE = {
      {"--listen", parseListen},
      {"--db", [](Options& o, const std::string& v) { o.db = v; }},
      {"--cert", [](Options& o, const std::string& v) { o.cert = v; }},
      {"--key", [](Options& o, const std::string& v) { o.key = v; }},
      {"--seasons", [](Options& o, const std::string& v) { o.seasons = v; }},
      {"--releases", [](Options& o, const std::string& v) { o.releases = v; }},
      {"--max-body",
       [](Options& o, const std::string& v) { o.maxBody = number<std::size_t>("--max-body", v); }},
      {"--key-rate",
       [](Options& o, const std::string& v) { o.keyRate = number<double>("--key-rate", v); }},
      {"--address-rate",
       [](Options& o, const std::string& v) {
         o.addressRate = number<double>("--address-rate", v);
       }},
      {"--threads",
       [](Options& o, const std::string& v) { o.threads = number<int>("--threads", v); }},
      {"--db-connections",
       [](Options& o, const std::string& v) {
         o.dbConnections = number<int>("--db-connections", v);
       }},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (flag == "--help" || flag == "-h") throw UsageError("");
    auto it = TAKES_VALUE.find(flag);
    if (it == TAKES_VALUE.end()) throw UsageError("unknown option " + flag);
    if (i + 1 >= argc) throw UsageError(flag + " takes a value");
    it->second(o, argv[++i]);
  }
  if (o.port < 0) throw UsageError("--listen HOST:PORT is required");
  if (o.cert.empty() != o.key.empty()) throw UsageError("--cert and --key go together");
  if (o.threads < 1) throw UsageError("--threads must be at least 1");
  if (o.maxBody < 1) throw UsageError("--max-body must be at least 1");
  return o;
}

std::string seasonsText(const Options& o) {
  if (o.seasons.empty()) return caromi::seasonsFileText(caromi::BUILTIN_SEASONS);
  std::ifstream in(o.seasons, std::ios::binary);
  if (!in) throw UsageError("cannot read the seasons file " + o.seasons);
  std::ostringstream text;
  text << in.rdbuf();
  if (!caromi::readSeasonsFile(text.str()))
    throw UsageError("the seasons file " + o.seasons + " is not a valid seasons file");
  return text.str();
}

std::unique_ptr<httplib::Server> makeServer(const Options& o) {
  if (o.cert.empty()) return std::make_unique<caromi::site::PlainServer>();
  auto server = std::make_unique<httplib::SSLServer>(o.cert.c_str(), o.key.c_str());
  if (!server->is_valid())
    throw UsageError("cannot use the certificate " + o.cert + " with the key " + o.key);
  return server;
}

// The log on standard output. Serving threads only add their line to a
// buffer; one thread writes what gathered, whole lines in one write, at most
// one write each GATHER_TIME: a line after a quiet spell goes out at once,
// and under load one write carries many requests' lines rather than one.
// Lines of several threads never mix.
class LogWriter {
 public:
  LogWriter() : writer_([this] { run(); }) {}
  ~LogWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
  }
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  void add(const std::string& line) {
    bool first;
    {
      std::lock_guard lock(mutex_);
      first = pending_.empty();
      pending_ += line;
      pending_ += '\n';
    }
    if (first) wake_.notify_one();
  }

 private:
  // The least time between two writes.
  static constexpr auto GATHER_TIME = std::chrono::milliseconds(2);

  void run() {
    std::string out;
    std::chrono::steady_clock::time_point lastWrite;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;  // stopping, nothing left
      if (const auto next = lastWrite + GATHER_TIME;
          !stopping_ && std::chrono::steady_clock::now() < next) {
        lock.unlock();
        std::this_thread::sleep_until(next);
        lock.lock();
      }
      out.swap(pending_);
      lock.unlock();
      writeAll(out);
      lastWrite = std::chrono::steady_clock::now();
      out.clear();
      lock.lock();
    }
  }

  static void writeAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;
  bool stopping_ = false;
  std::thread writer_;
};

int run(const Options& o) {
  LogWriter logWriter;
  const auto log = [&logWriter](const std::string& line) { logWriter.add(line); };
  SiteSettings settings{
      .seasonsText = seasonsText(o),
      .releases = o.releases,
      .maxBodyBytes = o.maxBody,
      .keyRatePerMinute = o.keyRate,
      .addressRatePerMinute = o.addressRate,
      .log = o.quiet ? std::function<void(const std::string&)>()
                     : std::function<void(const std::string&)>(log),
  };
  caromi::site::Site site(std::move(settings),
                          caromi::site::openStore(o.db, std::max(1, o.dbConnections)));

  auto server = makeServer(o);
  const int threads = o.threads;
  server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Over HTTPS replies go out as headers and body in two writes: without
  // this, the second waits for the client's delayed acknowledgement.
  server->set_tcp_nodelay(true);
  server->set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
  server->set_keep_alive_timeout(KEEP_ALIVE_SECONDS);
  server->set_read_timeout(READ_TIMEOUT_SECONDS, 0);
  int listenFd = -1;
  server->set_socket_options([&listenFd](int fd) {
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listenFd = fd;
  });
  site.mount(*server);

  int port = o.port;
  if (port == 0)
    port = server->bind_to_any_port(o.host);
  else if (!server->bind_to_port(o.host, port))
    port = -1;
  if (port <= 0) {
    std::cerr << "caromi-site: cannot listen on " << o.host << ":" << o.port << "\n";
    return 1;
  }
  // The library's own backlog is tiny; a burst of clients connecting at once
  // must not be dropped.
  if (listenFd >= 0) ::listen(listenFd, LISTEN_BACKLOG);

  // SIGTERM and SIGINT are taken by one thread: it stops accepting, and the
  // serving threads finish the requests they have before listening returns.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (sig == SIGTERM || sig == SIGINT) server->stop();
  });

  const std::string host = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
  log("listening on " + host + ":" + std::to_string(port));
  const bool ok = server->listen_after_bind();
  // Wake the signal thread if listening ended some other way.
  if (stopper.joinable()) {
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
  }
  log(ok ? "stopped" : "stopped after an error");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Block the stop signals before any thread starts, so only the stopper
  // thread receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Options options;
  try {
    options = parseOptions(argc, argv);
    return run(options);
  } catch (const UsageError& e) {
    if (*e.what()) std::cerr << "caromi-site: " << e.what() << "\n";
    std::cerr << USAGE;
    return EXIT_USAGE;
  } catch (const caromi::site::StoreError& e) {
    std::cerr << "caromi-site: " << e.what() << "\n";
    return 1;
  }
}
