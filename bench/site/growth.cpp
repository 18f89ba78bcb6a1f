// How much the site's database grows per 10,000 syncs from 1,000 devices
// (a figure, not a test), on SQLite: once with the devices spread over as
// many keys, once with all of them on one key that holds a large record
// (each device's mark used to keep a copy of the reply).
//   caromi_site_growth [--syncs N] [--devices N]
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "site/store.h"

namespace {

using namespace caromi;

constexpr int DEFAULT_SYNCS = 10'000;
constexpr int DEFAULT_DEVICES = 1'000;
constexpr double BYTES_PER_MIB = 1024.0 * 1024.0;

// The database's size with its log copied in.
std::int64_t databaseBytes(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::int64_t bytes = -1;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT page_count * page_size FROM pragma_page_count(), "
                           "pragma_page_size()",
                           -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
      bytes = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  return bytes;
}

std::string keyOf(int i) {
  std::string digits = std::to_string(i);
  return "lk_" + std::string(20 - digits.size(), 'a') + digits;
}

std::string deviceOf(int i) {
  std::string digits = std::to_string(i);
  return std::string(12 - digits.size(), 'd') + digits;
}

site::SyncRequest request(const std::string& key, const std::string& device, std::int64_t seq) {
  site::SyncRequest r;
  r.game = "caromi";
  r.player = key;
  r.device = device;
  r.seq = seq;
  r.delta = 1;
  return r;
}

// Syncs round-robin over the devices; device i uses key keyFor(i).
template <typename KeyFor>
void run(const char* title, int syncs, int devices, KeyFor keyFor, const site::Profile& seed) {
  char tmpl[] = "/tmp/caromi-growth-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  const std::filesystem::path dir = tmpl;
  const std::filesystem::path file = dir / "site.db";
  {
    auto store = site::openStore("sqlite:" + file.string(), 1);
    // The keys exist and hold `seed` before the count starts.
    std::set<std::string> seeded;
    for (int d = 0; d < devices; ++d) {
      if (!seeded.insert(keyFor(d)).second) continue;
      site::SyncRequest first = request(keyFor(d), "seeddevice00", 1);
      first.inv = seed.inv;
      first.seasons = seed.seasons;
      store->sync(site::keyHash(first.player), first);
    }
  }
  const std::int64_t before = databaseBytes(file);
  {
    auto store = site::openStore("sqlite:" + file.string(), 1);
    for (int n = 0; n < syncs; ++n) {
      const int d = n % devices;
      const std::string key = keyFor(d);
      store->sync(site::keyHash(key), request(key, deviceOf(d), n / devices + 1));
    }
  }
  const std::int64_t after = databaseBytes(file);
  std::printf("%-44s before %8.2f MiB  after %8.2f MiB  growth %8.2f MiB\n", title,
              static_cast<double>(before) / BYTES_PER_MIB,
              static_cast<double>(after) / BYTES_PER_MIB,
              static_cast<double>(after - before) / BYTES_PER_MIB);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  int syncs = DEFAULT_SYNCS, devices = DEFAULT_DEVICES;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--syncs") syncs = std::atoi(argv[i + 1]);
    if (option == "--devices") devices = std::atoi(argv[i + 1]);
  }
  std::printf("%d syncs from %d devices, SQLite\n", syncs, devices);
  site::Profile empty;
  run(
      "each device on a key of its own", syncs, devices, [](int d) { return keyOf(d); }, empty);
  // One key with a large record: its reply is some 30 KB.
  constexpr std::size_t ITEMS = 300, SEASONS = 100;
  site::Profile full;
  for (std::size_t i = 0; i < ITEMS; ++i)
    full.inv.push_back("item-" + std::to_string(i) + "-" + std::string(50, 'x'));
  for (std::size_t i = 0; i < SEASONS; ++i)
    full.seasons["season-" + std::to_string(i) + "-2026"] = {
        .pts = 1000, .free = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, .prem = {0, 1, 2, 3}, .extra = {}};
  run(
      "all devices on one key with a large record", syncs, devices, [](int) { return keyOf(0); },
      full);
  return 0;
}
