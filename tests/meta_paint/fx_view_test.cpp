// The overlay as a live layer of the interface stack: frames in which only
// the particles moved are put together from the kept frame and must look
// exactly like a frame painted from scratch.
#include "meta/fx_view.h"

#include <gtest/gtest.h>

#include "golden.h"
#include "ui/theme.h"

namespace caromi {
namespace {

using testing::pixelDifference;

const Palette WINTER{.base = "#2f6fb0",
                     .deep = "#16305e",
                     .light = "#e8f4ff",
                     .accent = "#9fd8ff",
                     .glow = "#cfe9ff"};

constexpr double W = 360, H = 260;

// Stands for the board: a pattern that any stale or missing part would show.
void paintBoard(canvas::Canvas& ctx) {
  ctx.save();
  ctx.resetTransform();
  ctx.setFillStyle(canvas::Gradient::linear(0, 0, ctx.width(), ctx.height())
                       .addColorStop(0, "#0d5c3a")
                       .addColorStop(1, "#3a1d5c"));
  ctx.fillRect(0, 0, ctx.width(), ctx.height());
  ctx.restore();
}

struct Window {
  double now = 0;
  double dpr;
  ui::Stylesheet sheet = ui::houseStyle();
  ui::Stack stack{sheet};
  FxLayer fx{{.now = [this] { return now; }, .reduce = false, .seed = 3}};
  canvas::Canvas target;
  ui::Layer* layer;

  explicit Window(double ratio)
      : dpr(ratio), target(canvas::Image(int(W * ratio), int(H * ratio))) {
    stack.resize(W, H, dpr);
    fx.size(W, H);
    layer = &addFxLayer(stack, fx);
  }
  void fullFrame() {
    paintBoard(target);
    stack.render(target, true);
  }
  // What a frame painted from scratch would show now.
  canvas::Image reference() {
    canvas::Image img(target.width(), target.height());
    canvas::Canvas ctx(img);
    paintBoard(ctx);
    ui::Stack fresh(sheet);
    fresh.resize(W, H, dpr);
    addFxLayer(fresh, fx);
    fresh.render(ctx);
    return img;
  }
};

void expectSame(const canvas::Image& a, const canvas::Image& b, const std::string& what) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      worst = std::max(worst, pixelDifference(a.pixel(x, y), b.pixel(x, y)));
  EXPECT_LE(worst, 1) << what;
}

// A live picture whose ink is exactly the box it reports: a recompose must
// give back the kept frame wherever the picture was, to the last pixel.
struct Square {
  canvas::Image picture{int(W), int(H)};
  ui::Rect box;
  std::uint64_t version = 0;
  void at(double x, double y) {
    canvas::Canvas ctx(picture);
    ctx.clearRect(0, 0, W, H);
    ctx.setFillStyle("#ffcc00");
    ctx.fillRect(x, y, 12, 9);
    box = {.x = x, .y = y, .w = 12, .h = 9};
    ++version;
  }
  void addTo(ui::Stack& stack) {
    stack.add({.name = "live", .order = 12, .passThrough = true})
        .setLive(ui::LiveSource{.tick = {},
                                .picture = [this]() -> const canvas::Image& { return picture; },
                                .drawn = [this] { return std::vector<ui::Rect>{box}; },
                                .version = [this] { return version; }});
  }
};

TEST(FxView, ARecomposeGivesBackTheKeptFrameWhereThePictureWas) {
  for (double dpr : {1.0, 2.0}) {
    const ui::Stylesheet sheet = ui::houseStyle();
    ui::Stack stack(sheet);
    stack.resize(W, H, dpr);
    Square square;
    square.addTo(stack);
    canvas::Canvas target(canvas::Image(int(W * dpr), int(H * dpr)));
    paintBoard(target);
    square.at(40, 30);
    stack.render(target, true);
    for (const auto& [x, y] : {std::pair{45.0, 33.0}, {200.0, 100.0}, {203.5, 101.25}}) {
      square.at(x, y);
      ASSERT_TRUE(stack.recompose(target));
    }
    ui::Stack fresh(sheet);
    fresh.resize(W, H, dpr);
    square.addTo(fresh);
    canvas::Canvas want(canvas::Image(target.width(), target.height()));
    paintBoard(want);
    fresh.render(want);
    int off = 0;
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x)
        off += !(target.image().pixel(x, y) == want.image().pixel(x, y));
    EXPECT_EQ(off, 0) << "dpr " << dpr;
  }
}

TEST(FxView, OnlyTheParticlesMovingRecomposesToTheSamePicture) {
  for (double dpr : {1.0, 2.0}) {
    Window w(dpr);
    w.fx.set("snow", WINTER);
    EXPECT_FALSE(w.stack.recompose(w.target)) << "nothing kept yet";
    w.stack.advance(w.now += 16);
    w.fullFrame();
    for (int i = 0; i < 20; ++i) {
      w.stack.advance(w.now += 16);
      ASSERT_TRUE(w.stack.needsFrame());
      ASSERT_TRUE(w.stack.recompose(w.target));
      EXPECT_FALSE(w.stack.needsFrame());
    }
    expectSame(w.target.image(), w.reference(), "moving, dpr " + std::to_string(dpr));

    // Effects off: the particles leave the kept frame behind, untouched.
    w.fx.set("none", WINTER);
    ASSERT_TRUE(w.stack.needsFrame());
    ASSERT_TRUE(w.stack.recompose(w.target));
    canvas::Image board(w.target.width(), w.target.height());
    canvas::Canvas ctx(board);
    paintBoard(ctx);
    expectSame(w.target.image(), board, "off, dpr " + std::to_string(dpr));
  }
}

TEST(FxView, AnyOtherChangeNeedsAWholeFrame) {
  Window w(1);
  ui::Layer& panel = w.stack.add({"panel", 30, false, false, true, "", false});
  w.fx.set("petals", WINTER);
  w.stack.advance(w.now += 16);
  w.fullFrame();
  w.stack.advance(w.now += 16);
  EXPECT_TRUE(w.stack.recompose(w.target));

  panel.show();  // a layer shown above the overlay
  w.stack.advance(w.now += 16);
  EXPECT_FALSE(w.stack.recompose(w.target));
  w.fullFrame();
  w.stack.advance(w.now += 16);
  EXPECT_TRUE(w.stack.recompose(w.target));

  w.stack.resize(W, H, 1);
  w.stack.advance(w.now += 16);
  EXPECT_FALSE(w.stack.recompose(w.target));

  // Without keeping the frame under it (a match running), nothing is kept.
  paintBoard(w.target);
  w.stack.render(w.target, false);
  w.stack.advance(w.now += 16);
  EXPECT_FALSE(w.stack.recompose(w.target));
}

TEST(FxView, TheLayerLetsThePointerThroughAndSitsAtItsOrder) {
  Window w(1);
  w.fx.set("snow", WINTER);
  EXPECT_EQ(w.layer->name(), "lm-fx");
  EXPECT_EQ(w.layer->order(), 12);
  EXPECT_FALSE(w.stack.hits(100, 100));
}

}  // namespace
}  // namespace caromi
