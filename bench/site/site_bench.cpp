// Load figures of caromi-site on loopback: syncs per second and p50/p99
// latency with CLIENTS concurrent keep-alive clients, for SQLite and
// PostgreSQL, with a small and a large number of keys in the store; and the
// server's memory under that load, and the CPU time the server and the
// database server spend per sync ("us/s": microseconds per sync), which other
// work on the machine disturbs less than the rates. Every run is bounded in
// time and count.
//
//   caromi_site_bench [--seconds S] [--engines sqlite,postgresql] [--keys 1000,100000]
#include <libpq-fe.h>
#include <sqlite3.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <sstream>
#include <thread>

#include "site/sync_rules.h"
#include "tests/site/postgres_cluster.h"
#include "tests/site/test_site.h"

namespace {

using nlohmann::json;

constexpr int CLIENTS = 16;
constexpr double DEFAULT_SECONDS = 6.0;
constexpr double WARM_UP_SECONDS = 1.0;
constexpr int MAX_SYNCS_PER_CLIENT = 50'000;
constexpr int SEED_BATCH_ROWS = 500;
constexpr int MAX_DELTA = 10;
constexpr auto MEMORY_SAMPLE_STEP = std::chrono::milliseconds(100);
constexpr char KEY_CHARS[] = "0123456789abcdefghjkmnpqrstvwxyz";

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

long residentKb(pid_t pid, const char* field) {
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
std::optional<CpuUse> cpuUse(pid_t pid) {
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
  explicit LeanClient(int port) : port_(port) {}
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
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !connectLoopback()) return 0;
      if (sendAll(request_))
        if (const int status = readReply(); status > 0) return status;
      disconnect();
    }
    return 0;
  }

 private:
  bool connectLoopback() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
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
  int fd_ = -1;
  std::string request_, buffered_;
};

struct Figures {
  double siteCpuMicros = 0, dbCpuMicros = 0, clientCpuMicros = 0;  // per sync
  double syncsPerSecond = 0;
  double p50Ms = 0, p99Ms = 0;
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
  f.rssKb = rss;
  f.peakKb = residentKb(site.pid(), "VmHWM:");
  f.errors = errors;
  return f;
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
    }
  }
  std::unique_ptr<caromi::testing::PostgresCluster> cluster;
  std::printf("%-11s %7s %10s %8s %8s %9s %9s %6s %10s %8s %10s\n", "engine", "keys", "syncs/s",
              "p50 ms", "p99 ms", "rss MiB", "peak MiB", "errors", "site us/s", "db us/s",
              "bench us/s");
  for (const auto& engine : engines) {
    for (int keys : keyCounts) {
      caromi::testing::TestSiteOptions options;
      options.https = false;
      if (const char* n = std::getenv("CAROMI_BENCH_DB_CONNECTIONS"))
        options.args = {"--db-connections", n};
      if (engine == "postgresql") {
        // Commits as a production server makes them: the reply waits until
        // the commit is written (the tests' cluster does not wait).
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
      std::printf("%-11s %7d %10.0f %8.2f %8.2f %9.1f %9.1f %6d %10.0f %8.0f %10.0f\n",
                  engine.c_str(), keys, f.syncsPerSecond, f.p50Ms, f.p99Ms,
                  static_cast<double>(f.rssKb) / 1024.0, static_cast<double>(f.peakKb) / 1024.0,
                  f.errors, f.siteCpuMicros, f.dbCpuMicros, f.clientCpuMicros);
      std::fflush(stdout);
    }
  }
  return 0;
}
