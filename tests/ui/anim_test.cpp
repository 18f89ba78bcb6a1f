/*
 * Tests animation timing, state transitions and layer painting by passing in times in milliseconds
 * and reading pixels back. The first tests call sample() on an animation directly; the others go
 * through a Stack, where advance() moves the time and render() draws. Scene bundles a stylesheet,
 * a stack and one layer, while the tests of layer pictures build their own stack to choose its
 * scale. Paint and layout counters show when a cached picture was reused, and a direct paintTree()
 * of the same elements serves as the reference for what a layer must show.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include "ui/build.h"
#include "ui/paint.h"
#include "ui/stack.h"

namespace ui {
namespace {

TEST(Timing, EasingCurves) {
  // Each curve must hit 0 and 1 exactly, overshoot included, so that an animation starts and ends
  // on its given poses.
  for (Easing e : {Easing::linear(), Easing::ease(), Easing::easeOut(), Easing::overshoot()}) {
    EXPECT_DOUBLE_EQ(e(0), 0);
    EXPECT_DOUBLE_EQ(e(1), 1);
  }
  EXPECT_NEAR(Easing::linear()(0.3), 0.3, 1e-6);
  EXPECT_NEAR(Easing::ease()(0.5), 0.8024, 1e-3);  // the browsers' value
  double peak = 0;
  for (double t = 0; t <= 1; t += 0.01)
    peak = std::max(peak, Easing::overshoot()(t));
  EXPECT_GT(peak, 1.05);  // runs past the end before settling
}

TEST(Timing, ToastDropsInThenFadesOut) {
  Animation in = motion::dropIn();
  Animation out = motion::fadeOut(2200);
  // With both starting at 1000, the fade's delay of 2200 ends at 3200: 3199 is still inactive,
  // 3400 is part way and 3600 is at the end.
  in.start = out.start = 1000;
  EXPECT_DOUBLE_EQ(sample(in, 1000, false).pose.y, -14);
  EXPECT_DOUBLE_EQ(sample(in, 1000, false).pose.opacity, 0);
  EXPECT_TRUE(sample(in, 1200, false).running);
  EXPECT_FALSE(sample(in, 1350, false).running);
  // Long after its end the animation still gives its final pose.
  EXPECT_DOUBLE_EQ(sample(in, 2000, false).pose.y, 0);
  EXPECT_FALSE(sample(out, 3199, false).active);  // waits for its delay
  const Sample mid = sample(out, 3400, false);
  EXPECT_TRUE(mid.active);
  EXPECT_GT(mid.pose.opacity, 0.1);
  EXPECT_LT(mid.pose.opacity, 0.9);
  EXPECT_DOUBLE_EQ(sample(out, 3600, false).pose.y, 8);
  EXPECT_DOUBLE_EQ(sample(out, 3600, false).pose.opacity, 0);
}

TEST(Timing, RepeatingAnimationsCycleAndReducedMotionStopsThem) {
  Animation ring = motion::pulse();
  ring.start = 0;
  // The samples lie 1600 ms apart; a cycle that divides this evenly brings both to the same scale.
  EXPECT_NEAR(sample(ring, 400, false).pose.scale, sample(ring, 2000, false).pose.scale, 1e-9);
  EXPECT_TRUE(sample(ring, 50000, false).running);
  const Sample still = sample(ring, 400, true);
  EXPECT_FALSE(still.running);
  // A repeating animation has no end to jump to, so reduced motion holds it at its starting pose.
  EXPECT_EQ(still.pose, ring.from);
  // A one-shot animation is at its end at once.
  Animation pop = motion::popIn();
  pop.start = 0;
  EXPECT_EQ(sample(pop, 0, true).pose, pop.to);
}

// A window of 200 by 100 at scale 1 with one layer. The stack goes on using the sheet after
// construction, as a rule added later still applies, so the sheet is declared first and destroyed
// last. `layer` points to a layer the stack handed out.
struct Scene {
  Stylesheet sheet;
  std::unique_ptr<Stack> stack;
  Layer* layer = nullptr;
  canvas::Canvas target{canvas::Image(200, 100)};
  explicit Scene(bool reduced = false) {
    // Only opacity and colours take 200 ms to change; a new width shows in the very next frame.
    sheet.add(".b", Style().size(100, 50).bg("#ff0000").transition(
                        {T_OPACITY | T_COLORS, 200, Easing::linear()}));
    sheet.add(".b:selected", Style().opacity(0.5).bg("#0000ff"));
    stack = std::make_unique<Stack>(sheet, reduced);
    stack->resize(200, 100, 1);
    layer = &stack->add({"screen", 10, false, false, false, "", false});
  }
  canvas::Rgba8 frame(double now, double x, double y) {
    stack->advance(now);
    // Cleared each time, so the pixel's alpha comes from this frame alone and reads 0 where
    // nothing is painted.
    target.clearRect(0, 0, 200, 100);
    stack->render(target);
    return target.image().pixel(int(x), int(y));
  }
};

TEST(Timing, StateChangesTransitionOverTheirDuration) {
  Scene s;
  Element* b =
      s.layer->setContent(box("", box("b").id("b")).style(Style().align(Align::Start)))->find("b");
  // The first frame already shows the full colour: there is no earlier state to move from.
  EXPECT_EQ(s.frame(0, 10, 10), (canvas::Rgba8{255, 0, 0, 255}));
  b->setSelected(true);
  s.frame(1000, 10, 10);  // the change is seen here and starts moving
  const canvas::Rgba8 half = s.frame(1100, 10, 10);
  // Half way, the opacity is 0.75, and 0.75 * 255 is about 191. Red reads 128 rather than 96, so
  // pixel() gives colours not multiplied by alpha.
  EXPECT_NEAR(half.a, 191, 3);  // opacity half way from 1 to 0.5
  EXPECT_NEAR(half.r, 128, 4);  // colour half way from red to blue
  EXPECT_TRUE(s.stack->needsFrame());
  const canvas::Rgba8 end = s.frame(1200, 10, 10);
  EXPECT_NEAR(end.a, 128, 2);
  EXPECT_EQ(end.r, 0);
  // The end state was drawn at 1200; after one more frame the stack must have come to rest.
  s.frame(1300, 10, 10);
  EXPECT_FALSE(s.stack->needsFrame());
}

TEST(Timing, ReducedMotionJumpsToTheEndState) {
  Scene s(true);
  Element* b =
      s.layer->setContent(box("", box("b").id("b")).style(Style().align(Align::Start)))->find("b");
  s.frame(0, 10, 10);
  b->setSelected(true);
  b->animate(motion::dropIn());
  // Both the transition and the drop-in are already at their ends, which leaves the selected
  // opacity: 0.5 * 255 is about 128.
  EXPECT_NEAR(s.frame(1000, 10, 10).a, 128, 2);
  EXPECT_EQ(s.frame(1000, 10, 10).b, 255);
  EXPECT_FALSE(s.stack->needsFrame());
}

TEST(Layers, UnchangedFramesOnlyCopyTheCache) {
  Scene s;
  Element* root = s.layer->setContent(box("", box("b").id("b")).style(Style().align(Align::Start)));
  s.frame(0, 0, 0);
  s.frame(16, 0, 0);
  s.frame(32, 0, 0);
  // Three frames with nothing changed cost one layout and one paint, both from the first frame.
  EXPECT_EQ(s.layer->paints(), 1);
  EXPECT_EQ(s.layer->layouts(), 1);
  // x = 150 lies right of the 100 wide box, and inside it once the width is 180. That one change
  // may cost only one more layout and paint.
  EXPECT_EQ(s.frame(48, 150, 10).a, 0);
  root->find("b")->setStyle(Style().width(px(180)));
  EXPECT_EQ(s.frame(64, 150, 10), (canvas::Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(s.layer->paints(), 2);
  EXPECT_EQ(s.layer->layouts(), 2);
  s.layer->hide();
  EXPECT_EQ(s.frame(80, 150, 10).a, 0);
}

TEST(Layers, OnlyALayerThatPaintsSomethingKeepsAPicture) {
  Scene s;
  Element* root = s.layer->setContent(box("", box("", box("")).id("column")));
  s.frame(0, 10, 10);
  EXPECT_FALSE(s.layer->holdsPicture()) << "empty boxes paint nothing";
  root->find("column")->append(box("b").ptr);
  EXPECT_EQ(s.frame(16, 10, 10), (canvas::Rgba8{255, 0, 0, 255}));
  EXPECT_TRUE(s.layer->holdsPicture());
  s.layer->hide();
  // The check follows a frame run after hide(), not hide() itself.
  s.frame(32, 10, 10);
  EXPECT_FALSE(s.layer->holdsPicture());
}

// A layer's picture covers only what it paints, and must show all of it: a
// box, a text set wider than its box with a shadow thrown far from it, and
// the same after the box grows past the picture.
TEST(Layers, APictureCoversWhatTheLayerPaintsAndNothingIsLost) {
  Stylesheet sheet;
  Stack stack{sheet};
  Layer& layer = stack.add({.name = "hud", .order = 5, .passThrough = true});
  const double dpr = 1.5;
  // 400 by 300 at scale 1.5 gives the 600 by 450 device pixels of the images below.
  stack.resize(400, 300, dpr);
  Element* root =
      layer.setContent(box("", box("").id("bar").style(Style().size(60, 30).bg("#ff0000")),
                           text("Far too wide for its box")
                               .style(Style()
                                          .width(px(20))
                                          .wrap(Wrap::None)
                                          .text("#ffffff")
                                          .textShadow({shadow(40, 30, 4, 0, "#00ff00")})))
                           .style(Style().pad(40, 80).align(Align::Start)));
  // Paints the tree straight onto an image of the whole window, without the layer's picture. It is
  // called after stack.render(), so that both images show the same layout.
  const auto wholeWindow = [&] {
    canvas::Canvas want{canvas::Image(600, 450)};
    cairo_t* cr = want.cairo();
    cairo_scale(cr, dpr, dpr);
    PaintContext pc{want, dpr, 0, false, nullptr, nullptr, nullptr};
    paintTree(*root, pc);
    cairo_surface_flush(want.image().surface());
    return want.image();
  };
  const auto differing = [](const canvas::Image& a, const canvas::Image& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        n += !(a.pixel(x, y) == b.pixel(x, y));
    return n;
  };
  for (double barWidth : {60.0, 300.0}) {
    root->find("bar")->setStyle(Style().size(barWidth, 30).bg("#ff0000"));
    canvas::Canvas got{canvas::Image(600, 450)};
    stack.render(got);
    // Cairo may hold back drawing; the flush completes it before the pixels are read.
    cairo_surface_flush(got.image().surface());
    const canvas::Image want = wholeWindow();
    EXPECT_EQ(differing(got.image(), want), 0) << barWidth;
    const Layer::DeviceBox& p = layer.picture();
    // Guards the point of a cropped picture: a picture of the whole window would pass the pixel
    // comparison but fail here.
    EXPECT_LT(double(p.x1 - p.x0) * (p.y1 - p.y0), 0.5 * 600 * 450) << barWidth;
    // Checks the bar's right end, since two images that both lost it would still match. 80 is the
    // left padding: for width 60, (80 + 59) * 1.5 = 208.5, cut to 208, just inside the edge at
    // 210.
    EXPECT_EQ(want.pixel(int((80 + barWidth - 1) * dpr), int(50 * dpr)),
              (canvas::Rgba8{255, 0, 0, 255}));
  }
}

// A layer whose root paints itself starts from the root's picture: one that
// covers the window is painted once on its first frame, and one whose
// children reach past it still shows all of them.
TEST(Layers, AFirstPaintStartsWhereTheRootPaints) {
  struct Case {
    const char* name;
    double rootW, rootH;
    int painterCalls = 0;  // on the first frame; 0: not checked
  };
  // The surface is 120 by 40, so it fits inside the first root and reaches past the second on both
  // sides.
  for (const Case c : {Case{.name = "window", .rootW = 400, .rootH = 300, .painterCalls = 1},
                       Case{.name = "small root", .rootW = 40, .rootH = 20, .painterCalls = 0}}) {
    Stylesheet sheet;
    Stack stack{sheet};
    Layer& layer = stack.add({.name = "screen", .order = 1});
    const double dpr = 2;
    stack.resize(400, 300, dpr);
    int calls = 0;
    Element* root = layer.setContent(
        box("", surface([&](canvas::Canvas& ctx, double w, double h) {
                  ++calls;
                  ctx.setFillStyle("#00ff00");
                  ctx.fillRect(0, 0, w, h);
                }).style(Style().size(120, 40)))
            .style(Style().size(c.rootW, c.rootH).bg("#0000ff").align(Align::Start)));
    canvas::Canvas got{canvas::Image(800, 600)};
    stack.render(got);
    cairo_surface_flush(got.image().surface());
    // The count is read before the reference paint below, which could add calls of its own.
    if (c.painterCalls > 0) {
      EXPECT_EQ(calls, c.painterCalls) << c.name;
    }
    canvas::Canvas want{canvas::Image(800, 600)};
    cairo_scale(want.cairo(), dpr, dpr);
    PaintContext pc{want, dpr, 0, false, nullptr, nullptr, nullptr};
    paintTree(*root, pc);
    cairo_surface_flush(want.image().surface());
    int differing = 0;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        differing += !(got.image().pixel(x, y) == want.image().pixel(x, y));
    EXPECT_EQ(differing, 0) << c.name;
    // Device pixel (200, 50) is (100, 25) at scale 2: outside the small root of 40 by 20 but
    // inside the surface.
    EXPECT_EQ(got.image().pixel(200, 50), (canvas::Rgba8{0, 255, 0, 255})) << c.name;
  }
}

TEST(Layers, ModalBlursAndDimsWhatLiesUnder) {
  Scene s;
  s.layer->setBackdrop(4, color("rgba(0,0,0,0.5)"));
  s.layer->setContent(box(""));
  // Under the layer: a sharp white half on black.
  s.target.setFillStyle("#000000");
  s.target.fillRect(0, 0, 200, 100);
  s.target.setFillStyle("#ffffff");
  s.target.fillRect(100, 0, 100, 100);
  // render() is called directly, because frame() would first clear the picture painted here.
  s.stack->render(s.target);
  // Column 99 is the last black one, so without the blur it would read 0. The dimming keeps it
  // below about 128 even where white spreads in.
  const canvas::Rgba8 edge = s.target.image().pixel(99, 50);
  EXPECT_GT(edge.r, 20);  // the edge is soft
  EXPECT_LT(edge.r, 110);
  EXPECT_NEAR(s.target.image().pixel(180, 50).r, 128, 3);  // white, dimmed by half
}

TEST(Layers, ColourVariablesRecolourTheirRulesWithoutANewStylesheet) {
  Scene s;
  // Both stops name the same variable, so the gradient is one flat colour and any pixel of the box
  // shows it.
  s.sheet.add(".v", Style().size(100, 50).background(
                        linear(90, {colorVar("base", "#00ff00"), colorVar("base", "#00ff00")})));
  s.layer->setContent(box("", box("v")).style(Style().align(Align::Start)));
  EXPECT_EQ(s.frame(0, 10, 10), (canvas::Rgba8{0, 255, 0, 255})) << "unset: the fallback";
  s.stack->setColorVariable("base", color("#0000ff"));
  EXPECT_EQ(s.frame(16, 10, 10), (canvas::Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(s.stack->colorVariable("base"), color("#0000ff"));
  const int paints = s.layer->paints();
  // Setting an equal colour must not cause a repaint.
  s.stack->setColorVariable("base", color("#0000ff"));  // the same colour again
  s.frame(32, 10, 10);
  EXPECT_EQ(s.layer->paints(), paints);
  EXPECT_FALSE(s.stack->colorVariable("other").has_value());
}

TEST(Layers, AnOpaqueLayerOverTheWholeWindowHidesWhatLiesUnder) {
  struct Case {
    const char* name;
    Style cover;
    bool fading, covers;
  };
  // A layer counts as a cover only with a plain opaque colour, square corners, full opacity and no
  // running fade. The gradient of two opaque colours does not count either: the layer below is
  // then painted although none of it shows.
  const Case cases[] = {
      {"opaque colour", Style().background(solid("#00ff00")), false, true},
      {"translucent colour", Style().background(solid("rgba(0,255,0,0.5)")), false, false},
      {"rounded corners", Style().background(solid("#00ff00")).radius(8), false, false},
      {"faded element", Style().background(solid("#00ff00")).opacity(0.9), false, false},
      {"fading out", Style().background(solid("#00ff00")), true, false},
      {"gradient", Style().background(linear(90, {"#00ff00", "#0000ff"})), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.layer->setContent(box("", box("b")).style(Style().align(Align::Start)));
    Layer& top = s.stack->add({"splash", 50, false, false, false, "", false});
    top.root().setStyle(c.cover);
    if (c.fading) top.root().animate(motion::fade(450));
    const canvas::Rgba8 seen = s.frame(0, 10, 10);
    EXPECT_EQ(s.stack->covered(), c.covers);
    // Under a cover the layer below is neither painted nor asks for frames.
    EXPECT_EQ(s.layer->paints(), c.covers ? 0 : 1);
    if (c.covers) {
      EXPECT_EQ(seen, (canvas::Rgba8{0, 255, 0, 255}));
      s.stack->advance(16);
      EXPECT_FALSE(s.stack->needsFrame());
      top.hide();
      // The lower layer was not painted while covered, so this frame must paint it for the first
      // time.
      EXPECT_EQ(s.frame(32, 10, 10), (canvas::Rgba8{255, 0, 0, 255})) << "shown once uncovered";
    }
  }
}

}  // namespace
}  // namespace ui
