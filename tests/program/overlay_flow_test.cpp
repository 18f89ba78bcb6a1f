// The seasonal overlay in the running program: the game and the shared layer
// joined as the program joins them, headless on a virtual clock. The overlay
// lies over the board and the game's screens and under the shared panel,
// lets clicks through, follows the window's size, rests while the window is
// hidden, stays off with reduced motion, and while only its particles move
// the board is not painted again. With effects off the menu idles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "harness.h"
#include "meta/fx_layer.h"
#include "meta/meta.h"
#include "program/overlay.h"
#include "program/wiring.h"

namespace caromi {
namespace {

using namespace std::chrono_literals;

// Noon of a December day: Winter, whose particles are snowflakes.
TimePoint winterNoon() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 16;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

std::vector<std::uint8_t> pixelsOf(const canvas::Image& image) {
  const std::uint8_t* p = image.pixels();
  return std::vector<std::uint8_t>(p, p + std::size_t(image.stride()) * image.height());
}

struct ProgramOptions {
  double width = 1100, height = 800;
  bool reducedMotion = false;
};

// The game and the shared layer with the overlay, as the program has them.
class Program {
 public:
  explicit Program(ProgramOptions o = {}) {
    test::HarnessOptions h;
    h.width = o.width;
    h.height = o.height;
    h.wire = [this, o](AppEnv& env) {
      env.shared = shared.get();
      env.reducedMotion = o.reducedMotion;
    };
    harness = std::make_unique<test::Harness>(std::move(h));
    MetaEnv env;
    env.loop = &harness->loop;
    env.now = fixedClock(winterNoon());
    env.overlay = link.on(harness->loop, 7);
    meta = std::make_unique<Meta>(std::move(env));
    shared = std::make_unique<ProgramSharedLayer>(*meta, SharedParts{.overlay = &link});
    harness->start();
  }
  ~Program() {
    // The game's interface holds the overlay's layer: it goes first.
    harness->app.reset();
  }

  FxLayer& fx() { return link.overlay->layer(); }
  int painted() { return harness->app->frames(); }
  int recomposed() { return harness->app->recomposed(); }

  OverlayLink link;
  std::unique_ptr<test::Harness> harness;
  std::unique_ptr<Meta> meta;
  std::unique_ptr<ProgramSharedLayer> shared;
};

TEST(OverlayFlow, SitsOverTheGameAndUnderThePanel) {
  Program p;
  ASSERT_NE(p.link.overlay, nullptr);
  ui::Stack& stack = p.harness->app->stack();
  const ui::Layer* fx = stack.layer(FX_LAYER_ID);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->order(), 12);
  EXPECT_TRUE(fx->settings().passThrough);
  for (const auto& l : stack.layers()) {
    const std::string& name = l->name();
    if (name == "board" || name == "hud" || name == "controls" || name == "toasts" ||
        name == "screen") {
      EXPECT_LT(l->order(), fx->order()) << name;
    }
    if (name == META_TOASTS_LAYER || name == "splash") {
      EXPECT_GT(l->order(), fx->order()) << name;
    }
  }
  EXPECT_LT(fx->order(), META_PANEL_ORDER);
  // Winter's snow, counted for a 1100 × 800 window.
  EXPECT_EQ(p.fx().kind(), "snow");
  EXPECT_EQ(p.fx().particles().size(), 34u);
  EXPECT_TRUE(p.fx().running());
}

TEST(OverlayFlow, OnlyTheParticlesMoveOverAStillMenu) {
  Program p;
  test::Harness& h = *p.harness;
  h.advance(500);
  const auto before = p.fx().particles();
  const int painted = p.painted(), recomposed = p.recomposed();
  const auto first = pixelsOf(h.board.image());
  h.advance(1000);
  // The board and the menu were not painted again; the overlay's frames
  // were put together over what lay under them.
  EXPECT_EQ(p.painted(), painted);
  EXPECT_NEAR(p.recomposed() - recomposed, 30, 2) << "30 overlay frames a second";
  EXPECT_NE(p.fx().particles()[0].y, before[0].y);
  EXPECT_NE(pixelsOf(h.board.image()), first) << "the particles show on the window";
}

// Each overlay frame names the boxes it changed, so the window is sent just
// those: every pixel that changed lies inside them, none overlaps another,
// and they are a small part of the window.
TEST(OverlayFlow, AFrameOfParticlesNamesEveryPixelItChanged) {
  Program p;
  test::Harness& h = *p.harness;
  h.advance(500);
  const canvas::Image& board = h.board.image();
  const int stride = board.stride() / 4;
  for (int frame = 0; frame < 30; ++frame) {
    const auto before = pixelsOf(board);
    h.advance(1000.0 / 60);
    const host::FrameChange change = p.harness->app->lastChange();
    ASSERT_FALSE(change.whole) << frame;
    std::vector<bool> named(before.size() / 4, false);
    long area = 0;
    for (const host::PixelBox& b : change.boxes) {
      area += long(b.w) * b.h;
      for (int y = std::max(0, b.y); y < std::min(board.height(), b.y + b.h); ++y)
        for (int x = std::max(0, b.x); x < std::min(board.width(), b.x + b.w); ++x)
          named[std::size_t(y) * stride + x] = true;
    }
    EXPECT_LT(area, long(board.width()) * board.height() / 4) << frame;
    // Where a particle was and where it is are sent as one box.
    for (std::size_t i = 0; i < change.boxes.size(); ++i)
      for (std::size_t j = i + 1; j < change.boxes.size(); ++j) {
        const host::PixelBox &a = change.boxes[i], &b = change.boxes[j];
        EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
            << "frame " << frame << ": boxes " << i << " and " << j << " overlap";
      }
    const auto after = pixelsOf(board);
    long unnamed = 0;
    for (std::size_t i = 0; i < named.size(); ++i)
      if (!named[i] && std::memcmp(&before[i * 4], &after[i * 4], 4) != 0) ++unnamed;
    EXPECT_EQ(unnamed, 0) << "frame " << frame;
  }
}

TEST(OverlayFlow, ClicksGoThroughToTheMenu) {
  Program p;
  ASSERT_TRUE(p.fx().running());
  ASSERT_TRUE(p.harness->press("practice"));
  EXPECT_TRUE(p.harness->until([&] { return p.harness->game() != nullptr; }, 2000));
}

TEST(OverlayFlow, EffectsOffLetTheMenuIdle) {
  Program p;
  test::Harness& h = *p.harness;
  ASSERT_TRUE(p.meta->act("fx", "off"));
  EXPECT_TRUE(p.fx().off());
  EXPECT_FALSE(p.fx().running());
  EXPECT_TRUE(p.fx().particles().empty());
  h.advance(300);  // the last particles are wiped
  const int painted = p.painted(), recomposed = p.recomposed();
  h.advance(2000);
  EXPECT_EQ(p.painted(), painted);
  EXPECT_EQ(p.recomposed(), recomposed);
  EXPECT_FALSE(h.loop.wantsFrame()) << "no display frame is asked for";

  ASSERT_TRUE(p.meta->act("fx", "auto"));
  EXPECT_EQ(p.fx().particles().size(), 34u);
  h.advance(500);
  EXPECT_GT(p.recomposed(), recomposed);
}

TEST(OverlayFlow, FollowsTheWindowAndRestsWhileHidden) {
  Program p;
  test::Harness& h = *p.harness;
  p.harness->app->resize(360, 520, 1);
  EXPECT_EQ(p.fx().width(), 360);
  EXPECT_EQ(p.fx().height(), 520);
  EXPECT_EQ(p.fx().particles().size(), 34u) << "the count waits for the next set";
  ASSERT_TRUE(p.meta->act("fx", "off"));
  ASSERT_TRUE(p.meta->act("fx", "auto"));
  EXPECT_EQ(p.fx().particles().size(), 7u);

  h.advance(200);
  p.harness->app->visibility(true);
  const auto resting = p.fx().particles();
  h.advance(1000);
  for (std::size_t i = 0; i < resting.size(); ++i)
    EXPECT_EQ(p.fx().particles()[i].y, resting[i].y) << i;
  p.harness->app->visibility(false);
  h.advance(1000.0 / 60);
  // The first frame after the hidden spell takes one frame's step, not the
  // whole second (a particle that just left the window may re-enter).
  int jumped = 0;
  for (std::size_t i = 0; i < resting.size(); ++i)
    jumped += std::abs(p.fx().particles()[i].y - resting[i].y) > 2.0;
  EXPECT_LE(jumped, 1);
}

TEST(OverlayFlow, ReducedMotionKeepsTheOverlayOff) {
  Program p({.reducedMotion = true});
  EXPECT_TRUE(p.fx().reduce());
  EXPECT_TRUE(p.fx().off());
  EXPECT_TRUE(p.fx().particles().empty());
  ASSERT_TRUE(p.meta->act("fx", "auto"));
  EXPECT_TRUE(p.fx().off());
  EXPECT_EQ(p.meta->shownFx().kind, "snow") << "the choice stands; the overlay does not show it";
}

}  // namespace
}  // namespace caromi
