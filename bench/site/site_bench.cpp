// Load figures of caromi-site on loopback: syncs per second and p50/p99
// latency with CLIENTS concurrent keep-alive clients, for SQLite and
// PostgreSQL, with a small and a large number of keys in the store; and the
// server's memory under that load. Every run is bounded in time and count.
//
//   caromi_site_bench [--seconds S] [--engines sqlite,postgresql] [--keys 1000,100000]
#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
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
  PGresult* r = PQexec(c, "ANALYZE");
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

struct Figures {
  double syncsPerSecond = 0;
  double p50Ms = 0, p99Ms = 0;
  long rssKb = 0, peakKb = 0;
  int errors = 0;
  long syncs = 0;
};

Figures load(const caromi::testing::TestSite& site, int keys, double seconds) {
  std::vector<std::vector<double>> latencies(CLIENTS);
  std::atomic<int> errors{0};
  std::atomic<bool> measuring{false}, stop{false};
  std::vector<std::thread> clients;
  for (int t = 0; t < CLIENTS; ++t) {
    clients.emplace_back([&, t] {
      httplib::Client c("127.0.0.1", site.port());
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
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
        auto res = c.Post("/api/sync", body.dump(), "application/json");
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (!res || res->status != 200) ++errors;
        if (measuring) latencies[static_cast<std::size_t>(t)].push_back(ms);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(WARM_UP_SECONDS));
  measuring = true;
  const auto begin = std::chrono::steady_clock::now();
  long rss = 0;
  while (std::chrono::steady_clock::now() - begin < std::chrono::duration<double>(seconds)) {
    std::this_thread::sleep_for(MEMORY_SAMPLE_STEP);
    rss = std::max(rss, residentKb(site.pid(), "VmRSS:"));
  }
  measuring = false;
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
  std::printf("%-11s %7s %10s %8s %8s %9s %9s %6s\n", "engine", "keys", "syncs/s", "p50 ms",
              "p99 ms", "rss MiB", "peak MiB", "errors");
  for (const auto& engine : engines) {
    for (int keys : keyCounts) {
      caromi::testing::TestSiteOptions options;
      options.https = false;
      if (engine == "postgresql") {
        if (!cluster) cluster = std::make_unique<caromi::testing::PostgresCluster>();
        if (!cluster->ok()) {
          std::fprintf(stderr, "PostgreSQL did not start: %s\n", cluster->error().c_str());
          return 1;
        }
        options.db = cluster->freshDatabase();
      }
      caromi::testing::TestSite site(options);
      if (!site.ok() || !seed(site.dbUrl(), keys)) {
        std::fprintf(stderr, "could not start or fill the site:\n%s\n", site.output().c_str());
        return 1;
      }
      const Figures f = load(site, keys, seconds);
      std::printf("%-11s %7d %10.0f %8.2f %8.2f %9.1f %9.1f %6d\n", engine.c_str(), keys,
                  f.syncsPerSecond, f.p50Ms, f.p99Ms, static_cast<double>(f.rssKb) / 1024.0,
                  static_cast<double>(f.peakKb) / 1024.0, f.errors);
      std::fflush(stdout);
    }
  }
  return 0;
}
