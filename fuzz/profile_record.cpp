// The profile record: any stored text loads to a record that saves and loads
// back to itself; on the loaded record, a refused operation (spending more
// than the balance or a negative amount, a second daily gift the same day)
// changes nothing, and the accepted ones keep it readable.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "fuzz_check.h"
#include "meta/profile.h"

using caromi::MetaStore;
using caromi::ProfileRecord;

namespace {

constexpr const char* GAME = "caromi";

std::filesystem::path& storeFolder() {
  static std::filesystem::path dir;
  return dir;
}

caromi::Store& store() {
  static caromi::Store s = [] {
    // Memory-backed where there is such a folder: every write is made durable.
    const std::filesystem::path shm = "/dev/shm";
    const auto base =
        std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    storeFolder() = base / ("caromi-fuzz-profile-" + std::to_string(getpid()));
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(storeFolder(), ignored);
    });
    return caromi::Store::open(storeFolder());
  }();
  return s;
}

void checkRefusals(MetaStore& meta) {
  const std::string before = caromi::profileText(meta.record());
  FUZZ_CHECK(!meta.spend(-1));
  if (meta.record().gems < std::numeric_limits<long long>::max())
    FUZZ_CHECK(!meta.spend(meta.record().gems + 1));
  FUZZ_CHECK(caromi::profileText(meta.record()) == before);
}

void checkDaily(MetaStore& meta, caromi::TimePoint now) {
  if (meta.claimDaily(now)) {
    const std::string after = caromi::profileText(meta.record());
    FUZZ_CHECK(!meta.claimDaily(now));
    FUZZ_CHECK(caromi::profileText(meta.record()) == after);
  }
  FUZZ_CHECK(caromi::profileText(caromi::readProfile(caromi::profileText(meta.record()))) ==
             caromi::profileText(meta.record()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = fuzz::text(data, size);
  const ProfileRecord record = caromi::readProfile(text);
  const std::string once = caromi::profileText(record);
  FUZZ_CHECK(caromi::profileText(caromi::readProfile(once)) == once);

  if (!store().isOpen()) return 0;
  store().set(caromi::profileKey(GAME), text);
  MetaStore meta(GAME, store());
  FUZZ_CHECK(caromi::profileText(meta.record()) == once);
  checkRefusals(meta);
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1797400000));
  checkDaily(meta, now);
  meta.addPoints("winter-2026", 25);
  FUZZ_CHECK(caromi::profileText(caromi::readProfile(caromi::profileText(meta.record()))) ==
             caromi::profileText(meta.record()));
  return 0;
}
