// caromi-site: the game site server.
//   caromi-site --listen HOST:PORT --db URL [--cert FILE --key FILE]
//               [--seasons FILE] [--releases DIR] [more options, see usage()]
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "meta/calendar.h"
#include "site/http_server.h"
#include "site/server.h"

namespace {

using caromi::site::ServerLimits;
using caromi::site::SiteSettings;

constexpr int EXIT_USAGE = 2;
// Event-loop threads: one per core, at least this many. The store's calls
// run on threads of their own (--store-threads).
constexpr int MIN_DEFAULT_THREADS = 2;
// PostgreSQL connections: one per core of this machine (most often the
// database's size too), from MIN_ to MAX_DEFAULT_DB_CONNECTIONS. A sync that
// finds one free runs on its event loop, in the round trips alone; syncs that
// wait for one are done together by whoever gets one next, so more
// connections than the database has cores only crowd its processes, make the
// batches smaller and the slowest syncs wait the longer. The cap leaves room
// in PostgreSQL's 100 connections for a few server processes with their
// online halls.
constexpr int MIN_DEFAULT_DB_CONNECTIONS = 2;
constexpr int MAX_DEFAULT_DB_CONNECTIONS = 16;
constexpr int MAX_PORT = 65535;
constexpr double MS_PER_SECOND = 1000.0;
// A head must hold at least a request line and a few fields.
constexpr std::size_t MIN_HEAD_BYTES = 256;
// Free memory a thread's heap keeps before giving it back to the system.
// The C library's default (128 KiB) made the store threads give back and
// fault in the same pages on nearly every sync, each give-back stopping
// every core to flush its address cache: a third of the processor time of
// a SQLite sync. Memory is still given back beyond this.
constexpr int HEAP_TRIM_THRESHOLD_BYTES = 32 << 20;

int defaultThreads() {
  return std::max(MIN_DEFAULT_THREADS, static_cast<int>(std::thread::hardware_concurrency()));
}

int defaultDbConnections() {
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()),
                    MIN_DEFAULT_DB_CONNECTIONS, MAX_DEFAULT_DB_CONNECTIONS);
}

struct Options {
  std::string host;
  int port = -1;
  std::string db = "sqlite:caromi-site.db";
  std::string cert, key, seasons, releases;
  ServerLimits limits;
  caromi::site::TrustedProxies trustedProxies;
  double keyRate = caromi::site::DEFAULT_KEY_RATE_PER_MINUTE;
  double addressRate = caromi::site::DEFAULT_ADDRESS_RATE_PER_MINUTE;
  double seatAddressRate = caromi::site::DEFAULT_SEAT_ADDRESS_RATE_PER_MINUTE;
  std::size_t rateBuckets = caromi::site::DEFAULT_RATE_BUCKETS;
  int threads = defaultThreads();
  int dbConnections = defaultDbConnections();
  int storeThreads = 0;  // the store's own
  std::size_t storeQueue = caromi::site::DEFAULT_STORE_QUEUE;
  int dailyThreads = caromi::site::DEFAULT_DAILY_THREADS;
  std::size_t dailyQueue = caromi::site::DEFAULT_DAILY_QUEUE;
  int dailyKeepDays = caromi::site::DEFAULT_DAILY_KEEP_DAYS;
  caromi::site::HallSettings online;
  bool quiet = false;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const char* USAGE =
    "usage: caromi-site --listen HOST:PORT --db URL [--cert FILE --key FILE]\n"
    "                   [--seasons FILE] [--releases DIR]\n"
    "                   [--max-body BYTES] [--max-head BYTES]\n"
    "                   [--key-rate PER_MINUTE] [--address-rate PER_MINUTE]\n"
    "                   [--seat-address-rate PER_MINUTE] [--rate-buckets N]\n"
    "                   [--trusted-proxy CIDR]... [--max-connections N]\n"
    "                   [--max-connections-per-address N] [--head-timeout SECONDS]\n"
    "                   [--request-timeout SECONDS] [--idle-timeout SECONDS]\n"
    "                   [--write-timeout SECONDS]\n"
    "                   [--threads N] [--store-threads N] [--store-queue N]\n"
    "                   [--daily-threads N] [--daily-queue N] [--daily-keep-days N]\n"
    "                   [--shot-threads N] [--shot-queue N] [--online-matches N]\n"
    "                   [--online-polls N] [--shot-clock SECONDS] [--seat-hold SECONDS]\n"
    "                   [--quick-widen SECONDS] [--lost-shot SECONDS]\n"
    "                   [--db-connections N] [--hall-connections N] [--quiet]\n"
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

// Seconds, whole or not ("0.5"), at least a millisecond.
std::chrono::milliseconds seconds(const std::string& flag, const std::string& text) {
  const double s = number<double>(flag, text);
  const auto ms = std::chrono::milliseconds(static_cast<std::int64_t>(s * MS_PER_SECOND));
  if (ms.count() < 1) throw UsageError(flag + " must be at least 0.001");
  return ms;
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
       [](Options& o, const std::string& v) {
         o.limits.maxBodyBytes = number<std::size_t>("--max-body", v);
       }},
      {"--max-head",
       [](Options& o, const std::string& v) {
         o.limits.maxHeadBytes = number<std::size_t>("--max-head", v);
       }},
      {"--max-connections",
       [](Options& o, const std::string& v) {
         o.limits.maxConnections = number<std::size_t>("--max-connections", v);
       }},
      {"--max-connections-per-address",
       [](Options& o, const std::string& v) {
         o.limits.maxConnectionsPerAddress =
             number<std::size_t>("--max-connections-per-address", v);
       }},
      {"--head-timeout",
       [](Options& o, const std::string& v) {
         o.limits.headTimeout = seconds("--head-timeout", v);
       }},
      {"--request-timeout",
       [](Options& o, const std::string& v) {
         o.limits.requestTimeout = seconds("--request-timeout", v);
       }},
      {"--idle-timeout",
       [](Options& o, const std::string& v) {
         o.limits.idleTimeout = seconds("--idle-timeout", v);
       }},
      {"--write-timeout",
       [](Options& o, const std::string& v) {
         o.limits.writeTimeout = seconds("--write-timeout", v);
       }},
      {"--trusted-proxy",
       [](Options& o, const std::string& v) {
         if (!o.trustedProxies.add(v))
           throw UsageError("--trusted-proxy takes an address or ADDRESS/BITS, not \"" + v + "\"");
       }},
      {"--store-threads",
       [](Options& o, const std::string& v) {
         o.storeThreads = number<int>("--store-threads", v);
         if (o.storeThreads < 1) throw UsageError("--store-threads must be at least 1");
       }},
      {"--store-queue",
       [](Options& o, const std::string& v) {
         o.storeQueue = number<std::size_t>("--store-queue", v);
       }},
      {"--daily-threads",
       [](Options& o, const std::string& v) {
         o.dailyThreads = number<int>("--daily-threads", v);
       }},
      {"--shot-threads",
       [](Options& o, const std::string& v) {
         o.online.shotThreads = number<int>("--shot-threads", v);
       }},
      {"--shot-queue",
       [](Options& o, const std::string& v) {
         o.online.shotQueue = number<std::size_t>("--shot-queue", v);
       }},
      {"--online-matches",
       [](Options& o, const std::string& v) {
         o.online.maxMatches = number<std::size_t>("--online-matches", v);
       }},
      {"--online-polls",
       [](Options& o, const std::string& v) {
         o.online.maxPolls = number<std::size_t>("--online-polls", v);
       }},
      {"--shot-clock",
       [](Options& o, const std::string& v) {
         o.online.shotClock =
             std::chrono::milliseconds(std::llround(number<double>("--shot-clock", v) * 1000));
       }},
      {"--seat-hold",
       [](Options& o, const std::string& v) {
         o.online.seatHold =
             std::chrono::milliseconds(std::llround(number<double>("--seat-hold", v) * 1000));
       }},
      {"--lost-shot",
       [](Options& o, const std::string& v) {
         o.online.lostShot =
             std::chrono::milliseconds(std::llround(number<double>("--lost-shot", v) * 1000));
       }},
      {"--quick-widen",
       [](Options& o, const std::string& v) {
         o.online.quickWiden =
             std::chrono::milliseconds(std::llround(number<double>("--quick-widen", v) * 1000));
       }},
      {"--daily-queue",
       [](Options& o, const std::string& v) {
         o.dailyQueue = number<std::size_t>("--daily-queue", v);
       }},
      {"--daily-keep-days",
       [](Options& o, const std::string& v) {
         o.dailyKeepDays = number<int>("--daily-keep-days", v);
       }},
      {"--key-rate",
       [](Options& o, const std::string& v) { o.keyRate = number<double>("--key-rate", v); }},
      {"--address-rate",
       [](Options& o, const std::string& v) {
         o.addressRate = number<double>("--address-rate", v);
       }},
      {"--seat-address-rate",
       [](Options& o, const std::string& v) {
         o.seatAddressRate = number<double>("--seat-address-rate", v);
       }},
      {"--rate-buckets",
       [](Options& o, const std::string& v) {
         o.rateBuckets = number<std::size_t>("--rate-buckets", v);
       }},
      {"--threads",
       [](Options& o, const std::string& v) { o.threads = number<int>("--threads", v); }},
      {"--db-connections",
       [](Options& o,
          const std::string& v) { o.dbConnections = number<int>("--db-connections", v); }},
      {"--hall-connections",
       [](Options& o, const std::string&
                          v) { o.online.hallConnections = number<int>("--hall-connections", v); }},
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
  if (o.limits.maxBodyBytes < 1) throw UsageError("--max-body must be at least 1");
  if (o.limits.maxHeadBytes < MIN_HEAD_BYTES)
    throw UsageError("--max-head must be at least " + std::to_string(MIN_HEAD_BYTES));
  if (o.limits.maxConnections < 1 || o.limits.maxConnectionsPerAddress < 1)
    throw UsageError("the connection limits must be at least 1");
  if (o.rateBuckets < 1) throw UsageError("--rate-buckets must be at least 1");
  if (o.storeQueue < 1) throw UsageError("--store-queue must be at least 1");
  if (o.dbConnections < 1) throw UsageError("--db-connections must be at least 1");
  if (o.dailyThreads < 1 || o.dailyQueue < 1)
    throw UsageError("--daily-threads and --daily-queue must be at least 1");
  if (o.dailyKeepDays < caromi::proto::RUN_DAYS_BEHIND + 1)
    throw UsageError("--daily-keep-days must be at least " +
                     std::to_string(caromi::proto::RUN_DAYS_BEHIND + 1));
  if (o.online.shotThreads < 1 || o.online.shotQueue < 1 || o.online.maxMatches < 1 ||
      o.online.maxPolls < 1 || o.online.hallConnections < 1)
    throw UsageError(
        "--shot-threads, --shot-queue, --online-matches, --online-polls and --hall-connections "
        "must be at least 1");
  if (o.online.shotClock.count() < 1 || o.online.seatHold.count() < 1 ||
      o.online.quickWiden.count() < 1 || o.online.lostShot.count() < 1)
    throw UsageError("--shot-clock, --seat-hold, --quick-widen and --lost-shot must be above 0");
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

// Lets the process hold as many connections as the limits allow.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int run(const Options& o) {
  LogWriter logWriter;
  const auto log = [&logWriter](const std::string& line) { logWriter.add(line); };
  const auto requestLog = o.quiet ? std::function<void(const std::string&)>()
                                  : std::function<void(const std::string&)>(log);
  // With PostgreSQL every process on the database serves every online match.
  caromi::site::HallSettings online = o.online;
  if (o.db.starts_with("postgres")) online.sharedDb = o.db;
  online.hallQueue = o.storeQueue;
  SiteSettings settings{
      .seasonsText = seasonsText(o),
      .releases = o.releases,
      .keyRatePerMinute = o.keyRate,
      .addressRatePerMinute = o.addressRate,
      .seatAddressRatePerMinute = o.seatAddressRate,
      .rateBuckets = o.rateBuckets,
      .storeThreads = o.storeThreads,
      .storeQueue = o.storeQueue,
      .dailyThreads = o.dailyThreads,
      .dailyQueue = o.dailyQueue,
      .dailyKeepDays = o.dailyKeepDays,
      .online = online,
      .log = requestLog,
  };
  caromi::site::Site site(std::move(settings),
                          caromi::site::openStore(o.db, o.dbConnections));
  raiseDescriptorLimit();

  std::unique_ptr<caromi::site::HttpServer> server;
  try {
    server = std::make_unique<caromi::site::HttpServer>(
        caromi::site::ServerSettings{
            .host = o.host,
            .port = o.port,
            .cert = o.cert,
            .key = o.key,
            .threads = o.threads,
            .limits = o.limits,
            .trustedProxies = o.trustedProxies,
            .log = requestLog,
        },
        site);
  } catch (const caromi::site::ServerError& e) {
    if (!o.cert.empty() && std::string(e.what()).starts_with("cannot use"))
      throw UsageError(e.what());
    std::cerr << "caromi-site: " << e.what() << "\n";
    return 1;
  }

  // SIGTERM and SIGINT are taken by one thread: it stops accepting, answers
  // the waiting long-polls, and the event loop finishes the requests it has
  // before run() returns.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (!done) {
      server->stop();
      site.closing();
    }
  });

  const std::string host = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
  log("listening on " + host + ":" + std::to_string(server->port()));
  server->run();
  // Wake the signal thread if serving ended some other way.
  done = true;
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  log("stopped");
  return 0;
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
  mallopt(M_TRIM_THRESHOLD, HEAP_TRIM_THRESHOLD_BYTES);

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
