// The writer thread: what it is handed is written in order and durably, and
// handing over never waits for the disk.
#include "platform/store_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "store_folder.h"

namespace fs = std::filesystem;
using caromi::Store;
using caromi::StoreWriter;

namespace {

class StoreWriterTest : public StoreTest {};

TEST_F(StoreWriterTest, EveryKeyEndsWithItsLastTextOnDisk) {
  {
    StoreWriter writer(dir);
    for (int i = 0; i < 200; ++i)
      writer.post("k" + std::to_string(i % 7), "v" + std::to_string(i));
    writer.flush();
    EXPECT_EQ(writer.failures(), 0u);
    EXPECT_EQ(Store::open(dir).get("k3"), "v199");  // 199 % 7 == 3
    writer.post("late", "written before the writer stops");
  }
  Store store = Store::open(dir);
  for (int k = 0; k < 7; ++k) {
    const int last = 199 - ((199 - k) % 7);
    EXPECT_EQ(store.get("k" + std::to_string(k)), "v" + std::to_string(last)) << k;
  }
  EXPECT_EQ(store.get("late"), "written before the writer stops");
}

// While another process holds the store's write lock, handing a text over
// returns at once; the text is written once the lock is let go.
TEST_F(StoreWriterTest, HandingOverNeverWaitsForTheStore) {
  Store::open(dir).set("run", "old");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / Store::FILE_NAME).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  StoreWriter writer(dir);
  writer.post("run", "new");
  writer.post("run", "newer");
  EXPECT_EQ(Store::open(dir).get("run"), "old");  // the writer is still waiting for the lock
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  writer.flush();
  EXPECT_EQ(writer.failures(), 0u);
  EXPECT_EQ(Store::open(dir).get("run"), "newer");
}

TEST_F(StoreWriterTest, AStoreThatCannotOpenRefusesEveryWrite) {
  const fs::path file = dir / "not-a-folder";
  { std::ofstream(file) << "x"; }
  StoreWriter writer(file);
  writer.post("a", "1");
  writer.flush();
  EXPECT_EQ(writer.failures(), 1u);
}

}  // namespace
