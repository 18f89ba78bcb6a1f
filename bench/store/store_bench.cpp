// Latency of the store's durable writes and of reads, with a saved-record
// sized value.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/store.h"

namespace {

// A store in a fresh directory for one benchmark function, deleted with its contents at the end so
// that runs share no data. dir has to be filled first, since open takes that path.
struct TempStore {
  TempStore() {
    char tmpl[] = "/tmp/caromi-store-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    store = caromi::Store::open(dir);
  }
  ~TempStore() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  caromi::Store store;
};

const std::string RECORD(2048, 'r');

void BM_SetChangedValue(benchmark::State& state) {
  TempStore t;
  std::string value = RECORD;
  long n = 0;
  for (auto _ : state) {
    // Steps the first letter from a to z and round again, so each write differs from the one
    // before it.
    value[0] = static_cast<char>('a' + (n++ % 26));
    if (!t.store.set("caromi.save.v1", value).ok) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_SetChangedValue)->Unit(benchmark::kMicrosecond);

void BM_SetUnchangedValue(benchmark::State& state) {
  TempStore t;
  // Done before timing starts, so every timed call sets what is already stored.
  t.store.set("caromi.save.v1", RECORD);
  for (auto _ : state)
    benchmark::DoNotOptimize(t.store.set("caromi.save.v1", RECORD));
}
BENCHMARK(BM_SetUnchangedValue)->Unit(benchmark::kMicrosecond);

void BM_Get(benchmark::State& state) {
  TempStore t;
  for (int i = 0; i < 50; ++i)
    t.store.set("key." + std::to_string(i), RECORD);
  for (auto _ : state)
    benchmark::DoNotOptimize(t.store.get("key.25"));
}
BENCHMARK(BM_Get)->Unit(benchmark::kMicrosecond);

void BM_Open(benchmark::State& state) {
  TempStore t;
  for (int i = 0; i < 50; ++i)
    t.store.set("key." + std::to_string(i), RECORD);
  // Each pass opens the directory holding the fifty records and drops that store at the end of the
  // expression.
  for (auto _ : state)
    benchmark::DoNotOptimize(caromi::Store::open(t.dir).isOpen());
}
BENCHMARK(BM_Open)->Unit(benchmark::kMicrosecond);

}  // namespace
