// Load figures of caromi-site on loopback: syncs per second and p50/p99
// latency with CLIENTS concurrent keep-alive clients, for SQLite and
// PostgreSQL, with a small and a large number of keys in the store; and the
// server's memory under that load, and the CPU time the server and the
// database server spend per sync ("us/s": microseconds per sync), which other
// work on the machine disturbs less than the rates. Every run is bounded in
// time and count.
//
// With --base PATH (an older caromi-site build) each load row is measured for
// it and for this build in turn ("old", "new"), and the ratio of their rates
// printed. Then the figures under hostile load (this build), with SQLite:
//   idle      IDLE_CONNECTIONS idle keep-alive connections held: resident
//             memory, and the clients' p99 with and without them;
//   slow      SLOW_HEADS connections sending their heads a line at a time:
//             the clients' rate against the quiet one, and their slowest
//             request;
//   chunked   a CHUNKED_ATTACK_BYTES chunked body: the status, and resident
//             memory before and after;
//   keys      DISTINCT_KEYS keys syncing once each, the key limit off, then
//             on: the time per sync, block by block.
//
//   caromi_site_bench [--seconds S] [--engines sqlite,postgresql] [--keys 1000,100000]
//                     [--base PATH] [--rounds N] [--hostile idle,slow,chunked,keys|none]
#include <libpq-fe.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "bench/site/site_figures.h"
#include "site/sync_rules.h"
#include "tests/site/postgres_cluster.h"
#include "tests/site/test_site.h"

namespace {

using caromi::bench::cpuUse;
using caromi::bench::raiseDescriptorLimit;
using caromi::bench::residentKb;
using nlohmann::json;

constexpr int CLIENTS = 16;
constexpr double DEFAULT_SECONDS = 6.0;
constexpr double WARM_UP_SECONDS = 1.0;
constexpr int MAX_SYNCS_PER_CLIENT = 50'000;
constexpr int SEED_BATCH_ROWS = 500;
constexpr int MAX_DELTA = 10;
constexpr auto MEMORY_SAMPLE_STEP = std::chrono::milliseconds(100);
constexpr char KEY_CHARS[] = "0123456789abcdefghjkmnpqrstvwxyz";
constexpr int IDLE_CONNECTIONS = 10'000;
constexpr int SLOW_HEADS = 2'000;
// Connections per source address (127.x.y.z), below the site's cap per address.
constexpr int CONNECTIONS_PER_SOURCE = 50;
constexpr auto SLOW_LINE_EVERY = std::chrono::milliseconds(1000);
constexpr std::size_t CHUNKED_ATTACK_BYTES = 200u << 20;
constexpr std::size_t ATTACK_CHUNK_BYTES = 64u << 10;
constexpr int DISTINCT_KEYS = 200'000;
constexpr int KEY_BLOCK = 20'000;
constexpr const char* KEY_RATE_ON = "60";

std::string keyOf(int i) {
  std::string k = "lk_";
  unsigned v = static_cast<unsigned>(i) * 2654435761u;
  for (int c = 0; c < 20; ++c) {
    k += KEY_CHARS[(v >> ((c % 6) * 5)) & 31];
    if (c % 6 == 5) v = v * 1103515245u + 12345u;
  }
  // The index itself, so keys never collide.
  const std::string tail = std::to_string(i);
  k.replace(k.size() - tail.size(), tail.size(), tail);
  return k;
}

std::string seedRows(int from, int to) {
  std::string sql =
      "INSERT INTO profiles (key_hash, gems, inv, seasons, daily, created, updated) VALUES ";
  for (int i = from; i < to; ++i) {
    if (i > from) sql += ",";
    sql += "('" + caromi::site::keyHash(keyOf(i)) +
           "', 100, '[\"winter-table\"]', '{\"winter-2026\":{\"pts\":50,\"free\":[0],\"prem\":[]}}'"
           ", '{\"last\":\"2026-12-14\",\"step\":1,\"total\":1}', 0, 0)";
  }
  return sql;
}

// Fills the store with `keys` profiles, after the server made the schema.
bool seed(const std::string& url, int keys) {
  if (url.starts_with("sqlite:")) {
    sqlite3* db = nullptr;
    if (sqlite3_open(url.substr(7).c_str(), &db) != SQLITE_OK) return false;
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < keys; i += SEED_BATCH_ROWS)
      ok = sqlite3_exec(db, seedRows(i, std::min(keys, i + SEED_BATCH_ROWS)).c_str(), nullptr,
                        nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
  }
  PGconn* c = PQconnectdb(url.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  for (int i = 0; ok && i < keys; i += SEED_BATCH_ROWS) {
    PGresult* r = PQexec(c, seedRows(i, std::min(keys, i + SEED_BATCH_ROWS)).c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
  }
  // Only the seeded table: statistics saying device_marks is empty would
  // plan its lookups as scans for as long as the run lasts.
  PGresult* r = PQexec(c, "ANALYZE profiles");
  PQclear(r);
  PQfinish(c);
  return ok;
}

// The CPU time of a process and its running children (a database server and
// its backends), in microseconds.
double treeCpuMicros(pid_t root) {
  if (root <= 0) return 0;
  double sum = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const auto use = cpuUse(pid);
    if (use && (pid == root || use->parent == root)) sum += use->micros;
  }
  return sum;
}

// A keep-alive HTTP/1.1 client of one connection that sends each request in
// one write and reads the reply by its Content-Length. The load generator
// shares the machine's two cores with the server and the database, so it
// spends as little of them as it can.
class LeanClient {
 public:
  explicit LeanClient(int port, in_addr_t source = 0) : port_(port), source_(source) {}
  ~LeanClient() { disconnect(); }
  LeanClient(const LeanClient&) = delete;
  LeanClient& operator=(const LeanClient&) = delete;

  // The reply's status, or 0 when the exchange failed. A kept connection the
  // server has closed meanwhile is replaced once.
  int post(const std::string& path, const std::string& body) {
    request_ = "POST " + path +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    return exchange();
  }
  int get(const std::string& path) {
    request_ = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    return exchange();
  }

 private:
  int exchange() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !connectLoopback()) return 0;
      if (sendAll(request_))
        if (const int status = readReply(); status > 0) return status;
      disconnect();
    }
    return 0;
  }

  bool connectLoopback() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (source_ != 0) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = source_;
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      disconnect();
      return false;
    }
    buffered_.clear();
    return true;
  }

  void disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool sendAll(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool readMore() {
    char chunk[READ_CHUNK_BYTES];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffered_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  // The status of the next reply, its body read past; 0 when it broke off.
  int readReply() {
    std::size_t end;
    while ((end = buffered_.find("\r\n\r\n")) == std::string::npos)
      if (!readMore()) return 0;
    std::string head = buffered_.substr(0, end);
    for (char& ch : head)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const int status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
    std::size_t length = 0;
    if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
      length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    const std::size_t total = end + 4 + length;
    while (buffered_.size() < total)
      if (!readMore()) return 0;
    buffered_.erase(0, total);
    if (head.find("\r\nconnection: close") != std::string::npos) disconnect();
    return status;
  }

  static constexpr std::size_t READ_CHUNK_BYTES = 16 * 1024;
  int port_;
  in_addr_t source_;
  int fd_ = -1;
  std::string request_, buffered_;
};

// The n-th loopback source address of a group (127.G.x.y), so that no
// address holds more than CONNECTIONS_PER_SOURCE of a scenario's connections.
in_addr_t sourceAddress(int group, int n) {
  const int host = n / CONNECTIONS_PER_SOURCE + 1;
  char text[32];
  std::snprintf(text, sizeof text, "127.%d.%d.%d", group, host / 250, host % 250 + 1);
  in_addr a{};
  ::inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

// A raw connection from a source address; -1 when it failed.
int connectFrom(int port, in_addr_t source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = source;
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Figures {
  double siteCpuMicros = 0, dbCpuMicros = 0, clientCpuMicros = 0;  // per sync
  double syncsPerSecond = 0;
  double p50Ms = 0, p99Ms = 0, maxMs = 0;
  long rssKb = 0, peakKb = 0;
  int errors = 0;
  long syncs = 0;
};

Figures load(const caromi::testing::TestSite& site, pid_t db, int keys, double seconds) {
  std::vector<std::vector<double>> latencies(CLIENTS);
  std::atomic<int> errors{0};
  std::atomic<bool> measuring{false}, stop{false};
  std::vector<std::thread> clients;
  for (int t = 0; t < CLIENTS; ++t) {
    clients.emplace_back([&, t] {
      LeanClient c(site.port());
      std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
      std::uniform_int_distribution<int> pick(0, keys - 1), delta(0, MAX_DELTA);
      char device[13];
      std::snprintf(device, sizeof device, "bench%07d", t);
      json body = {{"game", "caromi"},
                   {"inv", {"winter-table", "candy-cue"}},
                   {"seasons", {{"winter-2026", {{"pts", 60}, {"free", {0, 1}}, {"prem", {0}}}}}},
                   {"daily", {{"last", "2026-12-15"}, {"step", 2}, {"total", 2}}},
                   {"join", false},
                   {"device", device}};
      for (int n = 1; n <= MAX_SYNCS_PER_CLIENT && !stop; ++n) {
        body["player"] = keyOf(pick(rng));
        body["seq"] = n;
        body["delta"] = delta(rng);
        const auto start = std::chrono::steady_clock::now();
        const int status = c.post("/api/sync", body.dump());
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (status != 200) ++errors;
        if (measuring) latencies[static_cast<std::size_t>(t)].push_back(ms);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(WARM_UP_SECONDS));
  measuring = true;
  const double siteCpuBefore = treeCpuMicros(site.pid()), dbCpuBefore = treeCpuMicros(db);
  const double clientCpuBefore = cpuUse(getpid())->micros;
  const auto begin = std::chrono::steady_clock::now();
  long rss = 0;
  while (std::chrono::steady_clock::now() - begin < std::chrono::duration<double>(seconds)) {
    std::this_thread::sleep_for(MEMORY_SAMPLE_STEP);
    rss = std::max(rss, residentKb(site.pid(), "VmRSS:"));
  }
  measuring = false;
  const double siteCpu = treeCpuMicros(site.pid()) - siteCpuBefore;
  const double dbCpu = treeCpuMicros(db) - dbCpuBefore;
  const double clientCpu = cpuUse(getpid())->micros - clientCpuBefore;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  stop = true;
  for (auto& c : clients)
    c.join();

  std::vector<double> all;
  for (auto& l : latencies)
    all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.syncs = static_cast<long>(all.size());
  f.syncsPerSecond = static_cast<double>(all.size()) / elapsed;
  if (!all.empty()) {
    f.siteCpuMicros = siteCpu / static_cast<double>(all.size());
    f.dbCpuMicros = dbCpu / static_cast<double>(all.size());
    f.clientCpuMicros = clientCpu / static_cast<double>(all.size());
  }
  auto at = [&](double q) {
    return all.empty() ? 0.0
                       : all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))];
  };
  f.p50Ms = at(0.50);
  f.p99Ms = at(0.99);
  f.maxMs = all.empty() ? 0.0 : all.back();
  f.rssKb = rss;
  f.peakKb = residentKb(site.pid(), "VmHWM:");
  f.errors = errors;
  return f;
}

// A site on SQLite with `keys` keys, started with further options.
std::unique_ptr<caromi::testing::TestSite> sqliteSite(int keys,
                                                      std::vector<std::string> args = {}) {
  caromi::testing::TestSiteOptions options;
  options.https = false;
  options.args = std::move(args);
  auto site = std::make_unique<caromi::testing::TestSite>(options);
  if (!site->ok() || (keys > 0 && !seed(site->dbUrl(), keys))) {
    std::fprintf(stderr, "could not start or fill the site:\n%s\n", site->output().c_str());
    return nullptr;
  }
  return site;
}

bool sendAll(int fd, const std::string& data, int flags = 0) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | flags);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads and drops whatever has arrived; false when the peer has closed.
bool drainOpen(int fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void idleScenario(double seconds) {
  constexpr int KEYS = 1000;
  auto site = sqliteSite(KEYS);
  if (!site) return;
  const Figures quiet = load(*site, 0, KEYS, seconds);
  const long before = residentKb(site->pid(), "VmRSS:");
  std::vector<int> held;
  for (int i = 0; i < IDLE_CONNECTIONS; ++i) {
    const int fd = connectFrom(site->port(), sourceAddress(2, i));
    if (fd < 0) break;
    held.push_back(fd);
    sendAll(fd, "GET /seasons.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int open = 0;
  for (int fd : held)
    open += drainOpen(fd) ? 1 : 0;
  const long withIdle = residentKb(site->pid(), "VmRSS:");
  const Figures busy = load(*site, 0, KEYS, seconds);
  int stillOpen = 0;
  for (int fd : held) {
    stillOpen += drainOpen(fd) ? 1 : 0;
    ::close(fd);
  }
  std::printf(
      "idle: %d keep-alive connections held (%d open after the load): rss %.1f -> %.1f MiB; "
      "16 clients %.0f -> %.0f syncs/s, p99 %.2f -> %.2f ms (x%.2f)\n",
      open, stillOpen, static_cast<double>(before) / 1024.0, static_cast<double>(withIdle) / 1024.0,
      quiet.syncsPerSecond, busy.syncsPerSecond, quiet.p99Ms, busy.p99Ms,
      quiet.p99Ms > 0 ? busy.p99Ms / quiet.p99Ms : 0.0);
}

void slowScenario(double seconds) {
  constexpr int KEYS = 1000;
  auto site = sqliteSite(KEYS);
  if (!site) return;
  const Figures quiet = load(*site, 0, KEYS, seconds);
  std::atomic<bool> stop{false};
  std::atomic<long> reopened{0};
  const std::string firstLine = "GET /seasons.json HTTP/1.1\r\n";
  std::thread attacker([&] {
    std::vector<int> fds(SLOW_HEADS, -1);
    while (!stop) {
      const auto round = std::chrono::steady_clock::now();
      for (int i = 0; i < SLOW_HEADS && !stop; ++i) {
        int& fd = fds[static_cast<std::size_t>(i)];
        if (fd >= 0 && !(drainOpen(fd) && sendAll(fd, "X-Slow: 1\r\n", MSG_DONTWAIT))) {
          ::close(fd);
          fd = -1;
          ++reopened;
        }
        if (fd < 0) {
          fd = connectFrom(site->port(), sourceAddress(3, i));
          if (fd >= 0) sendAll(fd, firstLine);
        }
      }
      std::this_thread::sleep_until(round + SLOW_LINE_EVERY);
    }
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(SLOW_LINE_EVERY * 2);
  const Figures busy = load(*site, 0, KEYS, seconds);
  stop = true;
  attacker.join();
  std::printf(
      "slow heads: %d held (%ld cut and reopened): %.0f -> %.0f syncs/s (%.0f%%), p99 %.2f -> "
      "%.2f ms, slowest %.1f ms, errors %d\n",
      SLOW_HEADS, reopened.load(), quiet.syncsPerSecond, busy.syncsPerSecond,
      quiet.syncsPerSecond > 0 ? 100.0 * busy.syncsPerSecond / quiet.syncsPerSecond : 0.0,
      quiet.p99Ms, busy.p99Ms, busy.maxMs, busy.errors);
}

void chunkedScenario() {
  auto site = sqliteSite(0);
  if (!site) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long before = residentKb(site->pid(), "VmRSS:");
  const int fd = connectFrom(site->port(), sourceAddress(4, 0));
  if (fd < 0) return;
  timeval wait{.tv_sec = 5, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sendAll(fd, "POST /api/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", ATTACK_CHUNK_BYTES);
  const std::string chunk = size + std::string(ATTACK_CHUNK_BYTES, 'x') + "\r\n";
  std::size_t sent = 0;
  const auto start = std::chrono::steady_clock::now();
  while (sent < CHUNKED_ATTACK_BYTES) {
    pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, 0) > 0) break;
    if (!sendAll(fd, chunk)) break;
    sent += ATTACK_CHUNK_BYTES;
  }
  char reply[256] = {};
  const ssize_t n = ::recv(fd, reply, sizeof reply - 1, 0);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Going on sending: the server has stopped reading.
  std::size_t after = 0;
  while (after < CHUNKED_ATTACK_BYTES && sendAll(fd, chunk))
    after += ATTACK_CHUNK_BYTES;
  ::close(fd);
  const long peak = residentKb(site->pid(), "VmRSS:");
  const std::string status = n > 12 ? std::string(reply + 9, 3) : "none";
  std::printf(
      "chunked body of %zu MiB: status %s after %.1f MiB in %.0f ms (%.1f MiB more taken "
      "before the connection closed); rss %.1f -> %.1f MiB (+%.2f)\n",
      CHUNKED_ATTACK_BYTES >> 20, status.c_str(), static_cast<double>(sent) / (1 << 20), ms,
      static_cast<double>(after) / (1 << 20), static_cast<double>(before) / 1024.0,
      static_cast<double>(peak) / 1024.0, static_cast<double>(peak - before) / 1024.0);
}

// `keyRate`: the key limit ("0" turns it off, to tell its share from the
// store's).
void keysScenario(const char* keyRate) {
  auto site = sqliteSite(0, {"--key-rate", keyRate});
  if (!site) return;
  std::atomic<int> next{0}, done{0}, errors{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < CLIENTS; ++t) {
    clients.emplace_back([&, t] {
      LeanClient c(site->port());
      char device[13];
      std::snprintf(device, sizeof device, "bench%07d", t);
      json body = {{"game", "caromi"},
                   {"inv", {"winter-table"}},
                   {"seasons", json::object()},
                   {"daily", {{"last", ""}, {"step", 0}, {"total", 0}}},
                   {"join", false},
                   {"device", device},
                   {"seq", 1},
                   {"delta", 1}};
      for (int i; (i = next++) < DISTINCT_KEYS;) {
        body["player"] = keyOf(i);
        if (c.post("/api/sync", body.dump()) != 200) ++errors;
        ++done;
      }
    });
  }
  std::printf("%d distinct keys, the key limit at %s a minute (0: off):\n", DISTINCT_KEYS, keyRate);
  auto blockStart = std::chrono::steady_clock::now();
  for (int block = 1; block * KEY_BLOCK <= DISTINCT_KEYS; ++block) {
    while (done < block * KEY_BLOCK)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto now = std::chrono::steady_clock::now();
    const double us = std::chrono::duration<double, std::micro>(now - blockStart).count() /
                      static_cast<double>(KEY_BLOCK);
    std::printf("  keys %6d-%6d: %6.1f us/sync (%.0f syncs/s)\n", (block - 1) * KEY_BLOCK,
                block * KEY_BLOCK, us, 1e6 / us);
    std::fflush(stdout);
    blockStart = now;
  }
  for (auto& c : clients)
    c.join();
  std::printf("  errors %d, rss %.1f MiB\n", errors.load(),
              static_cast<double>(residentKb(site->pid(), "VmRSS:")) / 1024.0);
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ','))
    out.push_back(part);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = DEFAULT_SECONDS;
  std::vector<std::string> engines = {"sqlite", "postgresql"};
  std::vector<int> keyCounts = {1000, 100000};
  std::vector<std::string> hostile = {"idle", "slow", "chunked", "keys"};
  std::string base;
  int rounds = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds")
      seconds = std::atof(argv[i + 1]);
    else if (flag == "--engines")
      engines = split(argv[i + 1]);
    else if (flag == "--keys") {
      keyCounts.clear();
      for (const auto& k : split(argv[i + 1]))
        keyCounts.push_back(std::atoi(k.c_str()));
    } else if (flag == "--base")
      base = argv[i + 1];
    else if (flag == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--hostile")
      hostile = split(argv[i + 1]);
  }
  raiseDescriptorLimit();
  std::unique_ptr<caromi::testing::PostgresCluster> cluster;
  std::printf("%-4s %-11s %7s %10s %8s %8s %9s %9s %6s %10s %8s %10s\n", "site", "engine", "keys",
              "syncs/s", "p50 ms", "p99 ms", "rss MiB", "peak MiB", "errors", "site us/s",
              "db us/s", "bench us/s");
  std::vector<std::string> builds = {""};
  if (!base.empty()) builds = {base, ""};
  for (const auto& engine : engines) {
    for (int keys : keyCounts) {
      double rate[2] = {0, 0};
      for (int round = 0; round < rounds; ++round) {
        for (std::size_t b = 0; b < builds.size(); ++b) {
          caromi::testing::TestSiteOptions options;
          options.https = false;
          options.binary = builds[b];
          if (const char* n = std::getenv("CAROMI_BENCH_DB_CONNECTIONS"))
            options.args = {"--db-connections", n};
          // Further options for this build only (e.g. "--threads 1").
          if (const char* extra = std::getenv("CAROMI_BENCH_SITE_ARGS"); extra && builds[b].empty())
            for (const auto& a : split(std::regex_replace(extra, std::regex(" +"), ",")))
              options.args.push_back(a);
          if (engine == "postgresql") {
            // Commits as a production server makes them: the reply waits
            // until the commit is written (the tests' cluster does not wait).
            if (!cluster)
              cluster = std::make_unique<caromi::testing::PostgresCluster>(
                  std::vector<std::string>{"synchronous_commit=on"});
            if (!cluster->ok()) {
              std::fprintf(stderr, "PostgreSQL did not start: %s\n", cluster->error().c_str());
              return 1;
            }
            options.db = cluster->freshDatabase(std::getenv("CAROMI_BENCH_PG_TCP") == nullptr);
          }
          caromi::testing::TestSite site(options);
          if (!site.ok() || !seed(site.dbUrl(), keys)) {
            std::fprintf(stderr, "could not start or fill the site:\n%s\n", site.output().c_str());
            return 1;
          }
          const Figures f = load(site, engine == "postgresql" ? cluster->pid() : 0, keys, seconds);
          const bool old = !builds[b].empty();
          rate[old ? 0 : 1] += f.syncsPerSecond;
          std::printf("%-4s %-11s %7d %10.0f %8.2f %8.2f %9.1f %9.1f %6d %10.0f %8.0f %10.0f\n",
                      old ? "old" : "new", engine.c_str(), keys, f.syncsPerSecond, f.p50Ms, f.p99Ms,
                      static_cast<double>(f.rssKb) / 1024.0, static_cast<double>(f.peakKb) / 1024.0,
                      f.errors, f.siteCpuMicros, f.dbCpuMicros, f.clientCpuMicros);
          std::fflush(stdout);
        }
      }
      if (!base.empty() && rate[0] > 0)
        std::printf("     %-11s %7d new/old rate %.2f\n", engine.c_str(), keys, rate[1] / rate[0]);
    }
  }
  for (const auto& h : hostile) {
    if (h == "idle") idleScenario(seconds);
    if (h == "slow") slowScenario(seconds);
    if (h == "chunked") chunkedScenario();
    if (h == "keys") {
      keysScenario("0");
      keysScenario(KEY_RATE_ON);
    }
    std::fflush(stdout);
  }
  return 0;
}
