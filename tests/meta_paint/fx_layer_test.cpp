/*
 * Checks the particle overlay through its public state: each test picks an effect with set, then
 * reads back the particles, the sprites, the boxes drawn or the pixels of the surface. Overlay
 * supplies a clock that moves when a test says so and a fixed seed, so counts, colours and steps
 * can be worked out beforehand. The window size is given before set, because the number of
 * particles depends on it. Where exact motion matters, a test cuts the particles down to one and
 * overwrites its fields before stepping.
 */
#include "meta/fx_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace caromi {
namespace {

// The five colours lie much further apart than the 3 steps expectColour forgives, so a sprite
// tinted with the wrong entry fails its test.
const Palette AUTUMN{.base = "#c4561d",
                     .deep = "#5e2410",
                     .light = "#ffe0b0",
                     .accent = "#ff9f43",
                     .glow = "#ffd28a"};

// An overlay on a clock the test moves.
struct Overlay {
  double now = 1000;
  FxLayer fx;
  // The clock captures this, so an Overlay has to stay where it was built: a copy would go on
  // reading the first one's now.
  explicit Overlay(double w = 1100, double h = 800, bool reduce = false)
      : fx({.now = [this] { return now; }, .reduce = reduce, .seed = 7}) {
    fx.size(w, h);
  }
  // The clock moves before the frame is asked for, so the frame sees a time that agrees with the
  // layer's own clock.
  void step(double ms) {
    now += ms;
    fx.frame(now);
  }
};

// The sprite's colour at a point, within smoothing.
void expectColour(const canvas::Image& sprite, int x, int y, std::string_view want,
                  const std::string& what) {
  // want must parse, as its result is dereferenced unchecked. Colour channels run from 0 to 1,
  // hence the factor: #c4561d becomes 196, 86, 29. The alpha check comes first because the colour
  // of a nearly clear pixel says little.
  const canvas::Rgba8 p = sprite.pixel(x, y);
  const canvas::Color c = *canvas::parseColor(want);
  ASSERT_GT(p.a, 100) << what;
  EXPECT_NEAR(p.r, c.r * 255, 3) << what;
  EXPECT_NEAR(p.g, c.g * 255, 3) << what;
  EXPECT_NEAR(p.b, c.b * 255, 3) << what;
}

TEST(FxLayer, ParticleCountGrowsWithTheWindowUpToTheCap) {
  struct Case {
    double w, h;
    std::size_t falling, sunbeams;
  };
  // 880,000 square pixels give 34 particles and 187,200 give 7, about one for 26,000. At that rate
  // 1920x1080 would get about 80, so its 46 shows the cap. Sunbeams come to roughly 0.4 of the
  // falling count.
  for (const Case c : {Case{1100, 800, 34, 14}, Case{1920, 1080, 46, 18}, Case{360, 520, 7, 3}}) {
    Overlay o(c.w, c.h);
    o.fx.set("snow", AUTUMN);
    EXPECT_EQ(o.fx.particles().size(), c.falling) << c.w << "x" << c.h;
    // The second set on the same overlay must replace the particles, since a sum would miss the
    // expected count.
    o.fx.set("sunbeams", AUTUMN);
    EXPECT_EQ(o.fx.particles().size(), c.sunbeams) << c.w << "x" << c.h;
  }
}

TEST(FxLayer, ReducedMotionHidesEveryKindAndNoneHidesToo) {
  Overlay reduced(1100, 800, true);
  for (const char* kind : {"snow", "lanterns", "confetti"}) {
    reduced.fx.set(kind, AUTUMN);
    EXPECT_TRUE(reduced.fx.off()) << kind;
    EXPECT_FALSE(reduced.fx.running()) << kind;
    // The kind reads back as "none", not as the one asked for.
    EXPECT_EQ(reduced.fx.kind(), "none");
    EXPECT_TRUE(reduced.fx.particles().empty());
    EXPECT_TRUE(reduced.fx.sprites().empty());
  }
  // The same snow without reduced motion, so the checks above can't pass merely because nothing
  // ever shows.
  Overlay o;
  o.fx.set("snow", AUTUMN);
  EXPECT_FALSE(o.fx.off());
  EXPECT_TRUE(o.fx.running());
  o.step(16);
  EXPECT_FALSE(o.fx.drawn().empty());
  // No frame follows this set, so it must empty the particles and the drawn boxes by itself.
  o.fx.set("none", AUTUMN);
  EXPECT_TRUE(o.fx.off());
  EXPECT_FALSE(o.fx.running());
  EXPECT_TRUE(o.fx.particles().empty());
  EXPECT_TRUE(o.fx.drawn().empty());
}

TEST(FxLayer, GoldenEffectsGildLightAndAccentKindsOnly) {
  Overlay o;
  // Snowflakes: light then accent, both gold; the vertical arm at (24, 10).
  o.fx.set("snow", AUTUMN, true);
  ASSERT_EQ(o.fx.sprites().size(), 2u);
  expectColour(o.fx.sprites()[0], 24, 10, FX_GOLD_LIGHT, "gold snow light");
  expectColour(o.fx.sprites()[1], 24, 10, FX_GOLD_ACCENT, "gold snow accent");
  // Setting the same kind again without gold must tint the sprites afresh; gold sprites kept by
  // kind alone would fail here.
  o.fx.set("snow", AUTUMN, false);
  expectColour(o.fx.sprites()[0], 24, 10, AUTUMN.light, "snow light");

  // Leaves keep base, the palette's accent and #e8b030; only the stem (the
  // detail colour) turns gold.
  o.fx.set("leaves", AUTUMN, true);
  ASSERT_EQ(o.fx.sprites().size(), 3u);
  const char* const leafColours[] = {"#c4561d", "#ff9f43", "#e8b030"};
  for (int i = 0; i < 3; ++i) {
    expectColour(o.fx.sprites()[i], 29, 22, leafColours[i], "leaf " + std::to_string(i));
    expectColour(o.fx.sprites()[i], 24, 42, FX_GOLD_ACCENT, "stem " + std::to_string(i));
  }

  // Bats: bat then pumpkin, each in #1a1024 then base.
  o.fx.set("bats", AUTUMN, true);
  ASSERT_EQ(o.fx.sprites().size(), 4u);
  expectColour(o.fx.sprites()[0], 24, 24, "#1a1024", "bat dark");
  expectColour(o.fx.sprites()[1], 24, 24, AUTUMN.base, "bat base");
  expectColour(o.fx.sprites()[2], 10, 26, "#1a1024", "pumpkin dark");
  expectColour(o.fx.sprites()[3], 10, 26, AUTUMN.base, "pumpkin base");

  // Confetti: accent, glow, base and #7ee0a8, then the fireworks.
  o.fx.set("confetti", AUTUMN, true);
  // The first four sprites have their colours checked; the other four are covered by the count.
  ASSERT_EQ(o.fx.sprites().size(), 8u);
  const char* const confetti[] = {"#ff9f43", "#ffd28a", "#c4561d", "#7ee0a8"};
  for (int i = 0; i < 4; ++i)
    expectColour(o.fx.sprites()[i], 24, 24, confetti[i], "confetti " + std::to_string(i));
}

TEST(FxLayer, UnknownKindFallsAsSunsInLightAndAccent) {
  Overlay o;
  o.fx.set("rain", AUTUMN);
  ASSERT_EQ(o.fx.sprites().size(), 2u);
  expectColour(o.fx.sprites()[0], 24, 24, AUTUMN.light, "sun light");
  expectColour(o.fx.sprites()[1], 24, 24, AUTUMN.accent, "sun accent");
  EXPECT_EQ(o.fx.particles().size(), 34u);
  // One draw could land in range by luck, so 200 are tried. The ranges are half open: a radius
  // from 6 up to 13, a speed from 18 up to 48.
  for (int i = 0; i < 200; ++i) {
    const Particle p = o.fx.spawn(false);
    EXPECT_GE(p.r, 6);
    EXPECT_LT(p.r, 13);
    EXPECT_GE(p.vy, 18);
    EXPECT_LT(p.vy, 48);
    EXPECT_EQ(p.y, -20);
  }
  // Drawn at 0.8: the middle of a sun is solid in its sprite.
  Particle& p = o.fx.particles()[0];
  // With no speed and a 1 ms step the sun stays on pixel (100, 100). Shrinking to one particle
  // leaves p valid and keeps others from painting over the probe, where 0.8 * 255 gives an alpha
  // of 204.
  p = {.x = 100, .y = 100, .vx = 0, .vy = 0, .r = 12, .rot = 0, .vr = 0, .k = 0, .ph = 0};
  o.fx.particles().resize(1);
  o.step(1);
  EXPECT_NEAR(o.fx.surface().pixel(100, 100).a, 0.8 * 255, 2);
}

TEST(FxLayer, ParticlesLeavingTheWindowReenterAtTheirEdge) {
  struct Case {
    const char* kind;
    double x, y;  // where the particle is put, relative to the window's size
    double entryY;
  };
  const double W = 1100, H = 800;
  // Falling kinds come back at y -20 and rising ones at H + 20, here 820, whichever side they left
  // by. The last two cases leave sideways at a height inside the window, yet must still start
  // again at their entry edge.
  for (const Case c : {Case{"snow", 500, H + 31, -20}, Case{"lanterns", 500, -41, H + 20},
                       Case{"snow", W + 41, 300, -20}, Case{"sunbeams", -41, 300, H + 20}}) {
    Overlay o(W, H);
    o.fx.set(c.kind, AUTUMN);
    o.fx.particles().resize(1);
    // Zero speed means the position alone sets off the re-entry.
    o.fx.particles()[0] = {.x = c.x, .y = c.y, .vx = 0, .vy = 0, .r = 10, .ph = 0};
    o.step(1);
    const Particle& p = o.fx.particles()[0];
    EXPECT_EQ(p.y, c.entryY) << c.kind << " " << c.x << "," << c.y;
    EXPECT_GE(p.x, 0);
    EXPECT_LT(p.x, W);
    EXPECT_TRUE(o.fx.drawn().empty()) << "nothing drawn for it this frame";
  }
}

TEST(FxLayer, StepsAreCappedAndNothingMovesWhileHidden) {
  Overlay o;
  o.fx.set("snow", AUTUMN);
  o.fx.particles().resize(1);
  Particle& p = o.fx.particles()[0];
  p = {.x = 500, .y = 300, .vx = 0, .vy = 40, .r = 8, .rot = 0, .vr = 1, .k = 0, .ph = 0};
  o.step(1000);  // a stalled frame moves as far as 0.05 s
  EXPECT_DOUBLE_EQ(p.y, 300 + 40 * 0.05);
  EXPECT_DOUBLE_EQ(p.ph, 0.05);
  EXPECT_DOUBLE_EQ(p.rot, 0.05);
  // The phase moves on before the sway is taken from it: 12 * sin(1.3 * 0.05) * 0.05 is about
  // 0.039 pixels. With the old phase of 0 there would be no sway at all.
  EXPECT_NEAR(p.x, 500 + 12 * std::sin(1.3 * 0.05) * 0.05, 1e-12);

  // The argument says hidden, so true stops the motion.
  o.fx.visibility(true);
  const Particle before = p;
  const auto version = o.fx.version();
  o.step(16);
  o.step(16);
  EXPECT_EQ(p.y, before.y);
  EXPECT_EQ(o.fx.version(), version);
  EXPECT_TRUE(o.fx.running()) << "the loop keeps going while hidden";

  o.now += 60000;
  o.fx.visibility(false);
  // Coming back sets the last frame time to now. Otherwise the next step would hit the 0.05 s cap
  // and move 2 pixels instead of 0.4.
  EXPECT_EQ(o.fx.last(), o.now);
  o.step(10);  // the first frame back steps 10 ms, not the hidden spell
  EXPECT_DOUBLE_EQ(p.y, before.y + 40 * 0.01);
}

TEST(FxLayer, SwingingKindsIgnoreTheirSpinOthersTurnByIt) {
  for (const char* kind : {"bats", "lanterns", "snow", "stars"}) {
    std::vector<canvas::Rgba8> pictures[2];
    for (int i = 0; i < 2; ++i) {
      Overlay o;
      o.fx.set(kind, AUTUMN);
      o.fx.particles().resize(1);
      // The two runs differ in rot alone, 0 against a quarter turn. The same seed and k keep the
      // sprite equal, and vr 0 keeps the angle as set.
      o.fx.particles()[0] = {.x = 60, .y = 60, .r = 20, .rot = i * 1.5707963, .vr = 0, .k = 0};
      o.step(1);
      for (int y = 30; y < 90; ++y)
        for (int x = 30; x < 90; ++x)
          pictures[i].push_back(o.fx.surface().pixel(x, y));
    }
    const bool swings = std::string(kind) == "bats" || std::string(kind) == "lanterns";
    // Comparing with swings tests both ways: swinging kinds must give equal pictures, the others
    // different ones.
    EXPECT_EQ(pictures[0] == pictures[1], swings) << kind;
  }
}

// A frame clears what the last one drew before drawing again: whatever
// moved, ink is left only inside the boxes of the frame just drawn.
TEST(FxLayer, AFrameLeavesInkOnlyInTheBoxesItDrew) {
  Overlay o(300, 200);
  o.fx.set("leaves", AUTUMN);
  // Two seconds in steps of 50 ms, each as long as the cap allows, so old and new boxes differ.
  for (int i = 0; i < 40; ++i)
    o.step(50);
  const canvas::Image& picture = o.fx.surface();
  int inked = 0, stale = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      if (picture.pixel(x, y).a == 0) continue;
      ++inked;
      bool inside = false;
      for (const FxBox& b : o.fx.drawn())
        inside = inside || (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h);
      stale += !inside;
    }
  // Without this an empty surface would pass, having no stale ink either.
  EXPECT_GT(inked, 200);  // two leaves or so on a window this small
  EXPECT_EQ(stale, 0);
}

TEST(FxLayer, SpawnIsRepeatableForASeed) {
  Overlay a, b;
  a.fx.set("petals", AUTUMN);
  b.fx.set("petals", AUTUMN);
  ASSERT_EQ(a.fx.particles().size(), b.fx.particles().size());
  // Both overlays start from seed 7, so positions and sprite choices are compared exactly, without
  // a tolerance.
  for (std::size_t i = 0; i < a.fx.particles().size(); ++i) {
    EXPECT_EQ(a.fx.particles()[i].x, b.fx.particles()[i].x);
    EXPECT_EQ(a.fx.particles()[i].k, b.fx.particles()[i].k);
  }
}

}  // namespace
}  // namespace caromi
