// The seasons download of the shared layer's start-up against the real game
// site: a newer valid seasons file is stored and taken; the file the program
// already has is left alone; the developer flag asks for nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "meta/calendar.h"
#include "meta/meta.h"
#include "platform/http.h"
#include "platform/loop.h"
#include "platform/store.h"
#include "tests/site/test_site.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace caromi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The built-in file, told to be newer.
std::string newerSeasonsText() {
  // Only the date differs from the built-in file, so a test that sees 2099-01-01 in use knows the
  // downloaded copy was taken.
  SeasonsFile file = BUILTIN_SEASONS;
  file.updated = "2099-01-01";
  return seasonsFileText(file);
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// The shared layer started on a data folder of its own, talking to `site`.
class Device {
 public:
  // A non-empty `preset` names a store key that is set to "1" before the shared layer is attached,
  // so the start-up already finds it there.
  explicit Device(const testing::TestSite& site, const std::string& preset = "") {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/caromi-e2e-seasons-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    store = std::make_unique<Store>(Store::open(dir_));
    if (!preset.empty()) store->set(preset, "1");
    SiteSettings sites;
    sites.gameSite = site.origin();
    sites.caBundle = site.caFile();
    http = std::make_unique<HttpClient>(loop, sites);
    stack = std::make_unique<ui::Stack>(sheet);
    stack->resize(800, 600, 1);
    MetaEnv env;
    env.loop = &loop;
    env.http = http.get();
    env.site = sites.gameSite;
    meta = std::make_unique<Meta>(std::move(env));
    meta->attach(*store, *stack);
    MetaHost host;
    host.game = "caromi";
    host.title = "caromi";
    host.slots = {{"table", "Tables", "table"}, {"cue", "Cues", "cue"}};
    meta->init(host);
  }
  ~Device() {
    // The layer goes first because it was given pointers or references to the client, the stack
    // and the store; the folder is removed once the store is gone.
    meta.reset();
    http.reset();
    stack.reset();
    store.reset();
    fs::remove_all(dir_);
  }

  // Runs the interface's tasks until `done` or the time limit.
  void runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // Reaching the limit is not reported, so callers check the outcome themselves afterwards.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      loop.runPosted();
      loop.runTimers();
      std::this_thread::sleep_for(25ms);
    }
  }

  platform::Loop loop;
  ui::Stylesheet sheet = ui::houseStyle();
  std::unique_ptr<Store> store;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<ui::Stack> stack;
  std::unique_ptr<Meta> meta;

 private:
  fs::path dir_;
};

// A test calls serve() before it builds a Device or asks for downloads(): until then there is no
// server to point at.
class SeasonsDownload : public ::testing::Test {
 protected:
  void serve(const std::string& text) {
    seasonsFile = scratch / "seasons.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // site starts.
    std::ofstream(seasonsFile) << text;
    testing::TestSiteOptions options;
    options.seasons = seasonsFile.string();
    server = std::make_unique<testing::TestSite>(std::move(options));
    ASSERT_TRUE(server->ok()) << server->output();
  }
  void SetUp() override {
    char tmpl[] = "/tmp/caromi-e2e-seasons-site-XXXXXX";
    scratch = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    server.reset();
    fs::remove_all(scratch);
  }
  // Read from the site's log, so it totals the requests of every device in the test, and only
  // those answered with 200.
  int downloads() { return count(server->output(), "GET /seasons.json 200"); }

  fs::path scratch, seasonsFile;
  std::unique_ptr<testing::TestSite> server;
};

TEST_F(SeasonsDownload, ANewerFileIsStoredAndTaken) {
  const std::string newer = newerSeasonsText();
  serve(newer);
  Device d(*server);
  d.runUntil([&] { return d.store->get(SEASONS_KEY).has_value(); });
  EXPECT_EQ(d.store->get(SEASONS_KEY).value_or(""), newer);
  EXPECT_EQ(d.meta->seasonsFile().updated, "2099-01-01");
  EXPECT_EQ(downloads(), 1);
}

TEST_F(SeasonsDownload, TheFileInUseIsNotTakenAgainAndTheDebugFlagAsksForNothing) {
  serve(seasonsFileText(BUILTIN_SEASONS));
  {
    Device d(*server);
    d.runUntil([&] { return downloads() == 1; });
    d.runUntil([] { return false; }, 1s);  // the reply arrives and is judged
    EXPECT_FALSE(d.store->get(SEASONS_KEY).has_value());
    EXPECT_EQ(d.meta->seasonsFile().updated, BUILTIN_SEASONS.updated);
  }
  Device debug(*server, "caromi.debug");
  // The first device's download is still in the log, so only a count above 1 would be this
  // device's; when none comes, the wait lasts the full 1500 ms.
  debug.runUntil([&] { return downloads() > 1; }, 1500ms);
  EXPECT_EQ(downloads(), 1);
}

}  // namespace
}  // namespace caromi
