// Pixel checks where Cairo's own behaviour differs from the canvas's.
#include <gtest/gtest.h>

#include <numbers>

#include "platform/canvas.h"

namespace {

using canvas::Canvas;
using canvas::Gradient;
using canvas::Image;
using canvas::Rgba8;

constexpr double PI = std::numbers::pi;

// Edge pixels are only partly covered because of antialiasing. This counts a pixel as painted when
// its alpha is over about half.
bool painted(const Image& img, int x, int y) {
  return img.pixel(x, y).a > 128;
}

TEST(Color, ParsesTheTextsTheDrawingCodeWrites) {
  struct Case {
    const char* text;
    std::optional<canvas::Color> want;
  };
  // A three-digit colour doubles each digit, and the last pair of an eight-digit one is alpha: 80
  // is 128, so 128 / 255. Bad texts must give no colour at all, not black.
  const Case cases[] = {
      {"#fff", canvas::Color{1, 1, 1, 1}},
      {"#131824", canvas::Color{0x13 / 255.0, 0x18 / 255.0, 0x24 / 255.0, 1}},
      {"#FF000080", canvas::Color{1, 0, 0, 128 / 255.0}},
      {"rgb(143,103,71)", canvas::Color{143 / 255.0, 103 / 255.0, 71 / 255.0, 1}},
      {"rgba(255,226,170,.16)", canvas::Color{1, 226 / 255.0, 170 / 255.0, 0.16}},
      {" rgba( 0, 0, 0, 0.45 ) ", canvas::Color{0, 0, 0, 0.45}},
      {"transparent", canvas::Color{0, 0, 0, 0}},
      {"#12", std::nullopt},
      {"rgb(1,2)", std::nullopt},
      {"rgba(1,2,3,x)", std::nullopt},
      {"hsl(0,0%,0%)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = canvas::parseColor(c.text);
    // Stops the test when only one side has a value, so c.want can be dereferenced below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    EXPECT_NEAR(got->r, c.want->r, 1e-9) << c.text;
    EXPECT_NEAR(got->g, c.want->g, 1e-9) << c.text;
    EXPECT_NEAR(got->b, c.want->b, 1e-9) << c.text;
    EXPECT_NEAR(got->a, c.want->a, 1e-9) << c.text;
  }
}

TEST(Gradient, RadialBetweenTwoCirclesLeavesOutsideTheConeTransparent) {
  Image img(100, 100);
  Canvas ctx(img);
  // The small circle lies outside the large one: the gradient fills a cone
  // whose apex, where the radius reaches 0, is at (30, 50).
  auto g = Gradient::radial(50, 50, 5, 90, 50, 15);
  // At position t the circle has its centre at x = 50 + 40t and radius 5 + 10t. The radius is 0 at
  // t = -0.5, which puts the apex at x = 30. Where two circles pass through a point, the larger t
  // gives the colour.
  g.addColorStop(0, "#ff0000").addColorStop(1, "#0000ff");
  ctx.setFillStyle(g);
  ctx.fillRect(0, 0, 100, 100);
  EXPECT_EQ(img.pixel(10, 50).a, 0) << "behind the apex, outside the cone";
  EXPECT_EQ(img.pixel(50, 10).a, 0) << "far off the axis, outside the cone";
  EXPECT_GT(img.pixel(34, 50).a, 200) << "just inside the apex";
  // The left edge of the circles, x = 45 + 30t, reaches the pixel's centre 50.5 at t = 0.18, so
  // red is about 208, just over the limit checked here.
  const Rgba8 near = img.pixel(50, 50);
  EXPECT_GT(near.r, 200);
  EXPECT_EQ(near.a, 255);
  // Here the left edge 45 + 30t meets 98.5 at t = 1.78, past the last stop, so the colour is pure
  // blue.
  const Rgba8 far = img.pixel(98, 50);
  EXPECT_EQ(far, (Rgba8{0, 0, 255, 255})) << "past the last circle the last stop holds";
}

TEST(Gradient, DegenerateGradientsPaintNothing) {
  Image img(20, 20);
  Canvas ctx(img);
  // Two equal circles, like two equal points further down, give the stops no extent to spread
  // over, and the canvas then paints nothing. All three fills go to the same image, so paint from
  // one of them would show in the checks at the end.
  auto radial = Gradient::radial(10, 10, 5, 10, 10, 5);
  radial.addColorStop(0, "#f00").addColorStop(1, "#00f");
  ctx.setFillStyle(radial);
  ctx.fillRect(0, 0, 20, 20);
  auto linear = Gradient::linear(5, 5, 5, 5);
  linear.addColorStop(0, "#f00").addColorStop(1, "#00f");
  ctx.setFillStyle(linear);
  ctx.fillRect(0, 0, 20, 20);
  ctx.setFillStyle(Gradient::linear(0, 0, 20, 0));  // no stops
  ctx.fillRect(0, 0, 20, 20);
  EXPECT_EQ(img.pixel(10, 10).a, 0);
  EXPECT_EQ(img.pixel(1, 1).a, 0);
}

TEST(Gradient, StopsInterpolateWithoutPremultiplying) {
  Image img(101, 1);
  Canvas ctx(img);
  // The ends lie on the centres of pixels 0 and 100, so the centre of pixel 50 is exactly halfway:
  // red and blue 127.5 and alpha 0.5. Blending premultiplied values would give pure red at half
  // alpha instead.
  auto g = Gradient::linear(0.5, 0, 100.5, 0);
  g.addColorStop(0, "rgba(255,0,0,1)").addColorStop(1, "rgba(0,0,255,0)");
  ctx.setFillStyle(g);
  ctx.fillRect(0, 0, 101, 1);
  const Rgba8 mid = img.pixel(50, 0);
  EXPECT_NEAR(mid.a, 128, 3);
  // Premultiplied blending would leave the transparent blue no say at all.
  EXPECT_NEAR(mid.r, 128, 6);
  EXPECT_NEAR(mid.b, 128, 6);
}

TEST(Path, ArcToDrawsTheTangentArcAndKeepsTheCorner) {
  Image img(100, 100);
  Canvas ctx(img);
  ctx.beginPath();
  ctx.moveTo(10, 10);
  // The arc touches both edges 30 from the corner (90, 10), so its centre is (60, 40). Pixel (87,
  // 13) is about 38 from that centre and is cut off, while (79, 21) is about 27 away and stays
  // filled.
  ctx.arcTo(90, 10, 90, 90, 30);
  ctx.lineTo(90, 90);
  ctx.lineTo(10, 90);
  ctx.closePath();
  ctx.setFillStyle("#000");
  ctx.fill();
  EXPECT_TRUE(painted(img, 50, 12)) << "straight edge up to the tangent point (60, 10)";
  EXPECT_FALSE(painted(img, 87, 13)) << "the corner is cut by the arc";
  EXPECT_TRUE(painted(img, 79, 21)) << "inside the arc round (60, 40)";
  EXPECT_TRUE(painted(img, 88, 45)) << "straight edge from the tangent point (90, 40)";
}

TEST(Path, ArcToWithoutATangentIsAStraightLine) {
  struct Case {
    const char* name;
    double x1, y1, x2, y2, r;
  };
  const Case cases[] = {{"collinear", 50, 10, 90, 10, 20},
                        {"zero radius", 90, 10, 90, 90, 0},
                        {"repeated point", 90, 10, 90, 10, 20}};
  for (const Case& c : cases) {
    Image img(100, 100);
    Canvas ctx(img);
    ctx.beginPath();
    ctx.moveTo(10, 10);
    ctx.arcTo(c.x1, c.y1, c.x2, c.y2, c.r);
    ctx.setLineWidth(4);
    ctx.stroke();
    // The stroke runs along y = 10 from x = 10 to x1, so a pixel 2 before x1 lies on it, at 48 or
    // 88, while (30, 30) is far off the line.
    EXPECT_TRUE(painted(img, c.x1 - 2, 10)) << c.name;
    EXPECT_FALSE(painted(img, 30, 30)) << c.name;
  }
}

TEST(Path, ArcSweepFollowsCanvasRules) {
  // Clockwise from 0 to -π/2 is three quarters of a turn; anticlockwise a quarter.
  Image cw(100, 100), ccw(100, 100);
  for (auto [img, anti] : {std::pair{&cw, false}, std::pair{&ccw, true}}) {
    Canvas ctx(*img);
    ctx.beginPath();
    ctx.moveTo(50, 50);
    // The y axis points down, so -π/2 is straight up. The clockwise sweep goes from the right
    // through the bottom and the left to the top, covering (30, 70); the anticlockwise one covers
    // only the upper right quarter with (70, 30).
    ctx.arc(50, 50, 40, 0, -PI / 2, anti);
    ctx.closePath();
    ctx.fill();
  }
  EXPECT_TRUE(painted(cw, 30, 70));
  EXPECT_FALSE(painted(cw, 70, 30));
  EXPECT_FALSE(painted(ccw, 30, 70));
  EXPECT_TRUE(painted(ccw, 70, 30));
}

TEST(Path, EllipseTurnsWithItsRotation) {
  Image img(100, 100);
  Canvas ctx(img);
  ctx.beginPath();
  // The quarter turn stands the long radius of 40 upright. The point 35 above the centre is then
  // inside, and the point 35 to the right is outside the short radius of 8.
  ctx.ellipse(50, 50, 40, 8, PI / 2, 0, 2 * PI);
  ctx.fill();
  EXPECT_TRUE(painted(img, 50, 15));
  EXPECT_FALSE(painted(img, 85, 50));
}

TEST(Stroke, DashOffsetShiftsThePatternBothWays) {
  struct Case {
    double offset;
    bool at2, at7, at17;
  };
  // Dashes of 10 with gaps of 10; the offset is where in the pattern the line starts.
  const Case cases[] = {{0, true, true, false},
                        {5, true, false, true},
                        {-5, false, true, false},
                        {25, true, false, true},
                        {-40, true, true, false}};
  // A point x is painted when (x + offset) modulo 20 is below 10. With offset 5, x = 2, 7 and 17
  // give 7, 12 and 2: on, off, on. With -5 they give 17, 2 and 12: off, on, off. Offsets 25 and
  // -40 repeat 5 and 0.
  for (const Case& c : cases) {
    Image img(100, 10);
    Canvas ctx(img);
    ctx.setLineDash({10, 10});
    ctx.setLineDashOffset(c.offset);
    ctx.setLineWidth(4);
    ctx.beginPath();
    ctx.moveTo(0, 5);
    ctx.lineTo(100, 5);
    ctx.stroke();
    EXPECT_EQ(painted(img, 2, 5), c.at2) << "offset " << c.offset;
    EXPECT_EQ(painted(img, 7, 5), c.at7) << "offset " << c.offset;
    EXPECT_EQ(painted(img, 17, 5), c.at17) << "offset " << c.offset;
  }
}

TEST(Stroke, OddAndZeroDashLists) {
  Image img(100, 10);
  Canvas ctx(img);
  ctx.setLineDash({10});  // repeated: 10 on, 10 off
  EXPECT_EQ(ctx.lineDash(), (std::vector<double>{10, 10}));
  ctx.setLineDash({5, -1});  // refused, the old pattern stays
  EXPECT_EQ(ctx.lineDash(), (std::vector<double>{10, 10}));
  ctx.setLineDash({0, 0});  // no dashes at all: a solid line
  ctx.setLineWidth(4);
  ctx.beginPath();
  ctx.moveTo(0, 5);
  ctx.lineTo(100, 5);
  ctx.stroke();
  // The points 12, 50 and 97 fall into gaps of the earlier 10 and 10 pattern, so they would be
  // empty if that pattern were still in force.
  for (int x : {2, 12, 50, 97})
    EXPECT_TRUE(painted(img, x, 5)) << x;
}

TEST(Fill, EvenOddLeavesTheInnerRingEmpty) {
  for (auto [rule, hole] :
       {std::pair{canvas::FillRule::NonZero, false}, std::pair{canvas::FillRule::EvenOdd, true}}) {
    Image img(100, 100);
    Canvas ctx(img);
    ctx.beginPath();
    ctx.rect(0, 0, 100, 100);
    ctx.rect(25, 25, 50, 50);
    // The inner rectangle runs the same way as the outer one, so its winding number is 2: not
    // zero, hence filled, but even, hence a hole under the even-odd rule.
    ctx.fill(rule);
    EXPECT_EQ(painted(img, 50, 50), !hole);
    EXPECT_TRUE(painted(img, 10, 10));
  }
}

TEST(State, SaveRestoreAndRectsLeaveThePathAlone) {
  Image img(100, 100);
  Canvas ctx(img);
  ctx.beginPath();
  ctx.rect(0, 0, 10, 10);
  ctx.save();
  ctx.translate(50, 50);
  ctx.setFillStyle("#00ff00");
  ctx.setGlobalAlpha(0.5);
  ctx.fillRect(0, 0, 10, 10);  // at (50, 50), half transparent, the path untouched
  ctx.restore();
  ctx.fill();  // black, opaque, the first rectangle
  // The rectangle is black and opaque because restore() brought back the fill style, the alpha and
  // the transform, while the current path is not part of the saved state and survived.
  EXPECT_EQ(img.pixel(5, 5), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(img.pixel(55, 55).g, 255);
  EXPECT_NEAR(img.pixel(55, 55).a, 128, 1);
  EXPECT_EQ(ctx.getTransform(), canvas::Matrix{});
  // A colour that cannot be parsed is ignored, so the style stays black.
  ctx.setFillStyle("not a colour");
  ctx.fillRect(20, 20, 5, 5);
  EXPECT_EQ(img.pixel(22, 22), (Rgba8{0, 0, 0, 255}));
  ctx.clearRect(0, 0, 8, 8);
  EXPECT_EQ(img.pixel(4, 4).a, 0);
  // Pixel (9, 9) belongs to the first rectangle but lies outside the cleared 8 by 8 area.
  EXPECT_EQ(img.pixel(9, 9).a, 255);
}

TEST(State, ClipEndsWithRestore) {
  Image img(100, 100);
  Canvas ctx(img);
  // Clipping can only shrink the clip region, so the saved state is what brings the full area
  // back.
  ctx.save();
  ctx.beginPath();
  ctx.arc(50, 50, 20, 0, 2 * PI);
  ctx.clip();
  ctx.fillRect(0, 0, 100, 100);
  ctx.restore();
  EXPECT_TRUE(painted(img, 50, 50));
  EXPECT_FALSE(painted(img, 5, 5));
  ctx.fillRect(0, 0, 10, 10);
  EXPECT_TRUE(painted(img, 5, 5));
}

TEST(State, ASingularTransformDrawsNothingAndDoesNotBreakTheContext) {
  Image img(50, 50);
  Canvas ctx(img);
  ctx.save();
  // A zero scale has no inverse. Cairo answers such a matrix with an error that sticks to its
  // context and silences later drawing, so the last fill here shows that the context still works.
  ctx.scale(0, 0);
  ctx.fillRect(0, 0, 50, 50);
  ctx.restore();
  EXPECT_EQ(img.pixel(25, 25).a, 0);
  ctx.fillRect(0, 0, 50, 50);
  EXPECT_EQ(img.pixel(25, 25).a, 255);
}

TEST(Images, DrawImageScalesIntoTheRectangleWithGlobalAlpha) {
  Image src(2, 2);
  {
    Canvas s(src);
    s.setFillStyle("#ff0000");
    s.fillRect(0, 0, 1, 2);
    s.setFillStyle("#0000ff");
    s.fillRect(1, 0, 1, 2);
  }
  Image img(100, 100);
  Canvas ctx(img);
  // Each source pixel becomes 40 wide: red from 10 to 50, blue from 50 to 90. The samples stay
  // away from the seam at 50, where smoothing may mix the two, and their full alpha shows that the
  // image's border does not fade into transparency.
  ctx.drawImage(src, 10, 10, 80, 80);
  EXPECT_EQ(img.pixel(15, 50), (Rgba8{255, 0, 0, 255}));
  EXPECT_EQ(img.pixel(85, 50), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(img.pixel(5, 50).a, 0) << "nothing outside the rectangle";
  EXPECT_EQ(img.pixel(92, 50).a, 0) << "nothing outside the rectangle";
  ctx.setGlobalAlpha(0.25);
  ctx.drawImage(src, 1, 0, 1, 1, 0, 95, 5, 5);  // the blue half only
  EXPECT_EQ(img.pixel(2, 97).b, 255);
  // A quarter of 255 is 63.75, hence 64 with a tolerance of 1. Blue still reads 255 because
  // pixel() gives colours that are not multiplied by alpha.
  EXPECT_NEAR(img.pixel(2, 97).a, 64, 1);
}

}  // namespace
