/*
 * Exercises the key-value store through its public calls, each store test in a fresh folder from
 * the StoreTest fixture. Several tests write, let the store go and open the folder again, since
 * only a second open shows what reached the disk. Others spoil the folder or the file beforehand
 * and expect open() to report it through isOpen(), openError() or movedAside() instead of
 * throwing. The data folder test opens no store; it changes environment variables of the whole
 * test process and puts them back.
 */
#include "platform/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "store_folder.h"

namespace fs = std::filesystem;
using caromi::Store;

namespace {

TEST_F(StoreTest, RoundTripAndListInByteOrder) {
  Store store = Store::open(dir);
  ASSERT_TRUE(store.isOpen()) << store.openError();
  EXPECT_EQ(store.get("caromi.save.v1"), std::nullopt);
  ASSERT_TRUE(store.set("caromi.save.v1", R"({"v":1})").ok);
  ASSERT_TRUE(store.set("ludeva.seasons", "").ok);
  // The explicit length 3 keeps the NUL byte; built from the literal alone, the string would end
  // after "a". The empty key is as valid as any other.
  ASSERT_TRUE(store.set("", std::string("a\0b", 3)).ok);
  ASSERT_TRUE(store.set("caromi.save.v1", R"({"v":1,"x":2})").ok);
  EXPECT_EQ(store.get("caromi.save.v1"), R"({"v":1,"x":2})");
  // An empty text is a stored value and differs from nullopt, which stands for a missing key.
  EXPECT_EQ(store.get("ludeva.seasons"), "");
  EXPECT_EQ(store.get(""), std::string("a\0b", 3));
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"", "caromi.save.v1", "ludeva.seasons"}));
  ASSERT_TRUE(store.remove("ludeva.seasons").ok);
  // Removing a key that was never written counts as success.
  ASSERT_TRUE(store.remove("never.there").ok);
  EXPECT_EQ(store.get("ludeva.seasons"), std::nullopt);
}

TEST_F(StoreTest, PersistsAcrossReopen) {
  {
    // Neither folder level exists yet, so open() has to create both. The inner scope destroys this
    // store before the second one opens.
    Store store = Store::open(dir / "nested" / "caromi");
    ASSERT_TRUE(store.set("ludeva.player", "lk_abc").ok);
    ASSERT_TRUE(store.set("gone", "1").ok);
    ASSERT_TRUE(store.remove("gone").ok);
  }
  Store again = Store::open(dir / "nested" / "caromi");
  ASSERT_TRUE(again.isOpen()) << again.openError();
  EXPECT_EQ(again.get("ludeva.player"), "lk_abc");
  EXPECT_EQ(again.keys(), std::vector<std::string>{"ludeva.player"});
}

// The store holds the player key: its folder is its owner's alone, and so are
// the store and its log files, whether the store made them or found them.
TEST_F(StoreTest, FolderAndFilesAreForTheirOwnerAlone) {
  // Under this umask new folders would normally get 0755 and new files 0644, so the exact modes
  // expected below cannot come about by default.
  umask(022);
  auto mode = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those would
    // fail the comparison too.
    return st.st_mode & 07777;
  };
  const fs::path made = dir / "nested" / "caromi";
  const fs::path found = dir / "found";
  fs::create_directories(found);
  chmod(found.c_str(), 0755);
  for (const fs::path& folder : {made, found}) {
    {
      Store store = Store::open(folder);
      ASSERT_TRUE(store.isOpen()) << store.openError();
      ASSERT_TRUE(store.set("ludeva.player", "lk_abc").ok);
    }
    // Files left readable by an older build are closed again on the next open.
    for (const auto& entry : fs::directory_iterator(folder))
      chmod(entry.path().c_str(), 0644);
    chmod(folder.c_str(), 0755);
    Store store = Store::open(folder);
    ASSERT_TRUE(store.isOpen()) << store.openError();
    // The store stays open while the modes are read, because SQLite normally deletes the
    // write-ahead log when the last connection closes.
    ASSERT_TRUE(store.set("ludeva.device", "abcdefgh2345").ok);
    EXPECT_EQ(mode(folder), 0700u) << folder;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_EQ(mode(entry.path()), 0600u) << entry.path();
      ++files;
    }
    EXPECT_GE(files, 2) << "the store and its write-ahead log";
  }
}

TEST_F(StoreTest, UnwritableFolderIsReportedNotThrown) {
  // Root ignores folder permissions, but nobody may create folders in /proc.
  fs::path folder = dir / "caromi";
  // Mode 0500 lets the owner list and enter the folder but create nothing in it.
  if (geteuid() == 0)
    folder = "/proc/self/caromi";
  else
    chmod(dir.c_str(), 0500);
  Store store = Store::open(folder);
  EXPECT_FALSE(store.isOpen());
  EXPECT_FALSE(store.openError().empty());
  // A store that failed to open can still be called: reads behave as if it were empty, and writes
  // return an error.
  EXPECT_EQ(store.get("k"), std::nullopt);
  EXPECT_TRUE(store.keys().empty());
  auto result = store.set("k", "v");
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_FALSE(store.remove("k").ok);
}

TEST_F(StoreTest, FolderThatIsAFileIsReported) {
  std::ofstream(dir / "blocker") << "x";
  Store store = Store::open(dir / "blocker");
  EXPECT_FALSE(store.isOpen());
  EXPECT_FALSE(store.set("k", "v").ok);
}

TEST_F(StoreTest, DamagedFileIsMovedAsideAndAFreshStoreCreated) {
  // 8192 bytes of one letter lack the header every SQLite database starts with, so the file as a
  // whole is unreadable as a store.
  const std::string garbage(8192, '\x5a');
  std::ofstream(dir / Store::FILE_NAME, std::ios::binary) << garbage;
  Store store = Store::open(dir);
  ASSERT_TRUE(store.isOpen()) << store.openError();
  ASSERT_FALSE(store.movedAside().empty());
  std::ifstream kept(store.movedAside(), std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(content, garbage);
  EXPECT_TRUE(store.keys().empty());
  EXPECT_TRUE(store.set("k", "v").ok);
}

TEST_F(StoreTest, DamagedPagesAreDetected) {
  {
    Store store = Store::open(dir);
    // 300 values of 200 bytes make at least 60,000 bytes, so the records reach well past the
    // stretch overwritten below.
    for (int i = 0; i < 300; ++i)
      store.set("key" + std::to_string(i), std::string(200, 'v'));
  }
  // Scribble over the interior pages but keep the header, so it still opens.
  {
    std::fstream f(dir / Store::FILE_NAME, std::ios::in | std::ios::out | std::ios::binary);
    // Opening for both input and output keeps the old content. The noise replaces bytes 4196 to
    // 24195 in place and leaves the header before them untouched.
    f.seekp(4096 + 100);
    std::string noise(20000, '\x7f');
    f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  // A leftover log could supply good copies of the damaged pages. remove() merely returns false
  // when there is none.
  fs::remove(dir / (std::string(Store::FILE_NAME) + "-wal"));
  Store store = Store::open(dir);
  ASSERT_TRUE(store.isOpen()) << store.openError();
  EXPECT_FALSE(store.movedAside().empty());
  EXPECT_TRUE(store.set("k", "v").ok);
}

TEST(StoreFolder, EnvironmentChoosesTheDataFolder) {
  struct Case {
    const char* dataDir;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // The override is taken as it is, while XDG_DATA_HOME gets "/caromi" appended. A relative XDG
  // path is passed over in favour of HOME, and with nothing set the result is an empty path.
  const Case cases[] = {
      {"/d/override", "/x", "/h", "/d/override"},
      {nullptr, "/x/data", "/h", "/x/data/caromi"},
      {nullptr, "relative", "/h", "/h/.local/share/caromi"},
      {nullptr, nullptr, "/h", "/h/.local/share/caromi"},
      {nullptr, nullptr, nullptr, ""},
  };
  auto put = [](const char* name, const char* value) {
    value ? setenv(name, value, 1) : unsetenv(name);
  };
  // The values are copied into strings because setenv may invalidate the pointers that getenv
  // returned.
  const std::string saved[] = {getenv("CAROMI_DATA_DIR") ? getenv("CAROMI_DATA_DIR") : "",
                               getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "",
                               getenv("HOME") ? getenv("HOME") : ""};
  for (const Case& c : cases) {
    put("CAROMI_DATA_DIR", c.dataDir);
    put("XDG_DATA_HOME", c.xdg);
    put("HOME", c.home);
    EXPECT_EQ(Store::dataFolder(), fs::path(c.expected)) << (c.dataDir ? c.dataDir : "-");
  }
  put("CAROMI_DATA_DIR", saved[0].empty() ? nullptr : saved[0].c_str());
  put("XDG_DATA_HOME", saved[1].empty() ? nullptr : saved[1].c_str());
  put("HOME", saved[2].empty() ? nullptr : saved[2].c_str());
}

// A child writes numbered records and reports each one the store confirmed
// through a pipe; it is killed at a random moment. Every reopen must succeed
// and hold every confirmed record.
TEST_F(StoreTest, ConfirmedWritesSurviveSigkill) {
  std::mt19937 rng(12345);
  // The highest confirmed record; -1 means none yet, so the first child starts at record 0.
  long confirmed = -1;
  for (int round = 0; round < 25; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      Store store = Store::open(dir);
      // _exit skips the exit handlers and buffers inherited from the test process. The codes 3, 4
      // and 5 tell which step failed.
      if (!store.isOpen()) _exit(3);
      for (long i = confirmed + 1;; ++i) {
        std::string n = std::to_string(i);
        if (!store.set("rec." + n, "value " + n).ok) _exit(4);
        // The number is sent only after set() has returned ok, so whatever the parent reads was
        // confirmed before the kill.
        if (write(fds[1], &i, sizeof i) != sizeof i) _exit(5);
      }
    }
    // While the parent held a write end, the draining loop below would never see the end of the
    // pipe and would hang.
    close(fds[1]);
    // The kill comes after the round's first confirmation, so that a slow
    // start (a sanitizer build, a busy machine) still writes every round.
    long value;
    if (read(fds[0], &value, sizeof value) == sizeof value) confirmed = value;
    usleep(std::uniform_int_distribution<int>(2000, 60000)(rng));
    kill(child, SIGKILL);
    // Numbers sent before the kill stay in the pipe after the child is gone; they count as
    // confirmed too.
    while (read(fds[0], &value, sizeof value) == sizeof value)
      confirmed = value;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own with " << WEXITSTATUS(status);

    Store store = Store::open(dir);
    ASSERT_TRUE(store.isOpen()) << store.openError();
    ASSERT_TRUE(store.movedAside().empty());
    // Checking from 0 each round also catches a later kill or recovery that loses records of
    // earlier rounds.
    for (long i = 0; i <= confirmed; ++i) {
      std::string n = std::to_string(i);
      ASSERT_EQ(store.get("rec." + n), "value " + n) << "round " << round;
    }
  }
  EXPECT_GT(confirmed, 0) << "the writer never confirmed a record";
}

}  // namespace
