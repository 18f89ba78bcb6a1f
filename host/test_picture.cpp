/*
 * Paints an animated pool table that exercises the canvas: gradients, clipping, dashes, text and
 * images. start() loads the art and asks for the first frame; each frame then asks for the next,
 * so painting goes on as long as the host's loop runs. The input handlers draw nothing: they keep
 * the pointer and click state that the next paint reads. When logging is on, events are also
 * printed to standard output as single lines.
 */
#include "host/test_picture.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "resources/resources.h"

namespace host {
namespace {

constexpr double PI = std::numbers::pi;

// Everything is painted as squares and shapes clipped to the ball's circle. A number of 0 leaves
// out the disc and its text, which gives the plain ball.
void ball(canvas::Canvas& ctx, canvas::TextSprites& sprites, double x, double y, double r,
          const char* color, int number, double turn) {
  ctx.save();
  ctx.beginPath();
  ctx.arc(x, y, r, 0, 2 * PI);
  ctx.clip();
  ctx.setFillStyle(color);
  ctx.fillRect(x - r, y - r, 2 * r, 2 * r);
  if (number > 0) {
    ctx.beginPath();
    // The disc flattens as the ball turns: its second radius is 0.46 r at turn 0 and shrinks to
    // 0.092 r at half a turn, never reaching zero.
    ctx.ellipse(x, y, r * 0.46, r * 0.46 * (0.6 + 0.4 * std::cos(turn)), turn, 0, 2 * PI);
    ctx.setFillStyle("#fbf8ef");
    ctx.fill();
    ctx.save();
    ctx.translate(x, y);
    ctx.rotate(turn);
    sprites.fillText(ctx, std::to_string(number), 0, r * 0.03,
                     "700 " + std::to_string(int(std::lround(r * 0.6))) + "px Fredoka, sans-serif",
                     "#15161b", canvas::TextAlign::Center, canvas::TextBaseline::Middle);
    ctx.restore();
  }
  // Gloss: a radial gradient between two circles.
  auto gloss = canvas::Gradient::radial(x - 0.35 * r, y - 0.4 * r, 0.1 * r, x, y, 1.05 * r);
  // Between the stops at 0.25 and 0.75 the gloss is fully transparent, so the ball's colour and
  // number show through unchanged.
  gloss.addColorStop(0, "rgba(255,255,255,.55)")
      .addColorStop(0.25, "rgba(255,255,255,0)")
      .addColorStop(0.75, "rgba(0,0,0,0)")
      .addColorStop(1, "rgba(0,0,0,.45)");
  ctx.setFillStyle(gloss);
  ctx.fillRect(x - r, y - r, 2 * r, 2 * r);
  // Drops the clip too; otherwise later drawing would be confined to this ball.
  ctx.restore();
}

}  // namespace

void TestPicture::say(const std::string& line) const {
  if (!log_) return;
  std::printf("caromi-test: %s\n", line.c_str());
  // Output to a pipe is buffered in blocks, so without the flush a reading program would get the
  // lines late.
  std::fflush(stdout);
}

void TestPicture::start(Host& host) {
  host_ = &host;
  // Twice the 170 × 48 it is drawn at, so it keeps its detail up to a pixel ratio of 2.
  logo_ = canvas::Image::fromSvg(res::find(res::BRAND_LOGO), 340, 96);
  icon_ = canvas::Image::fromPng(res::find(res::ICON_192));
  char line[160];
  std::snprintf(line, sizeof line, "ready %gx%g dpr %g reduced-motion %d", host.window().width(),
                host.window().height(), host.window().dpr(), int(host.reducedMotion()));
  say(line);
  // The host runs this after presenting the first frame, so frames_ has already been raised by
  // then. The callbacks hold this, so the picture must outlive their use.
  host.afterFirstFrame(
      [this] { say("after first frame: " + std::to_string(frames_) + " painted"); });
  host.loop().requestFrame([this](double now) { frame(now); });
}

void TestPicture::frame(double nowMs) {
  // A negative start time means no frame has run yet; the first one sets it, so the animation
  // begins at t = 0.
  if (startMs_ < 0) startMs_ = nowMs;
  ++frames_;
  // With reduced motion t stays 0: balls and dashes stand still, but frames go on and the pointer
  // ring still follows.
  const double t = host_->reducedMotion() ? 0 : (nowMs - startMs_) / 1000;
  paint(host_->board(), t);
  host_->loop().requestFrame([this](double now) { frame(now); });
}

void TestPicture::paint(canvas::Canvas& ctx, double t) {
  const double W = host_->window().width(), H = host_->window().height();
  const double dpr = host_->window().dpr();
  // Sets the transform rather than multiplying it, so the scale does not build up from frame to
  // frame. All that follows is in logical pixels.
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.setFillStyle("#131824");
  ctx.fillRect(0, 0, W, H);

  // The table: rail and cloth inside a centred frame that keeps a margin of background.
  const double tw = std::min(W - 80, (H - 260) * 2), th = tw / 2;
  // In a 1280 × 720 window tw is min(1200, 920) = 920 and th 460, so tx is 180 and the cloth ends
  // at y = 600.
  const double tx = (W - tw) / 2, ty = 140;
  ctx.save();
  ctx.beginPath();
  ctx.roundRect(tx - 26, ty - 26, tw + 52, th + 52, 22);
  auto rail = canvas::Gradient::linear(0, ty - 26, 0, ty + th + 26);
  rail.addColorStop(0, "rgb(143,103,71)")
      .addColorStop(0.5, "#7a4a24")
      .addColorStop(1, "rgb(88,53,26)");
  ctx.setFillStyle(rail);
  ctx.fill();
  ctx.setStrokeStyle("rgba(0,0,0,.45)");
  ctx.setLineWidth(2);
  ctx.stroke();
  ctx.beginPath();
  ctx.rect(tx, ty, tw, th);
  auto cloth =
      canvas::Gradient::radial(tx + tw / 2, ty + th / 2, 20, tx + tw / 2, ty + th / 2, tw * 0.6);
  cloth.addColorStop(0, "#2a9d5c").addColorStop(0.55, "#1d7a45").addColorStop(1, "#0f4a2a");
  ctx.setFillStyle(cloth);
  ctx.fill();
  // Head string with dashes running forward.
  ctx.beginPath();
  ctx.moveTo(tx + tw / 4, ty);
  ctx.lineTo(tx + tw / 4, ty + th);
  ctx.setLineDash({10, 12});
  // A falling offset moves the dashes along the path at 40 pixels a second; the pattern repeats
  // every 22 pixels.
  ctx.setLineDashOffset(-40 * t);
  ctx.setStrokeStyle("rgba(255,255,255,.35)");
  ctx.stroke();
  ctx.setLineDash({});
  // Pockets.
  for (int i = 0; i < 6; ++i) {
    // Column i % 3, row i / 3 in whole numbers: i = 4 is column 1, row 1, the middle of the lower
    // edge.
    const double px = tx + (i % 3) * tw / 2, py = ty + (i / 3) * th;
    auto hole = canvas::Gradient::radial(px, py + 4, 2, px, py, 18);
    hole.addColorStop(0, "#000").addColorStop(0.7, "#050608").addColorStop(1, "#2a2520");
    ctx.beginPath();
    ctx.arc(px, py, 18, 0, 2 * PI);
    ctx.setFillStyle(hole);
    ctx.fill();
  }
  // Balls rolling round an ellipse.
  static const char* COLORS[] = {"#f2b705", "#1f4fd1", "#d8282f", "#5b2a86",
                                 "#f07a1a", "#138a3e", "#7a1f1f", "#14151a"};
  for (int i = 0; i < 8; ++i) {
    // Eight balls sit 45 degrees apart, and one lap takes about 10.5 seconds. The same angle
    // serves as each ball's turn, so its number tilts as it travels.
    const double a = t * 0.6 + i * PI / 4;
    ball(ctx, sprites_, tx + tw / 2 + std::cos(a) * tw * 0.3, ty + th / 2 + std::sin(a) * th * 0.3,
         th / 18, COLORS[i], i + 1, a);
  }
  ball(ctx, sprites_, tx + tw / 4, ty + th / 2, th / 18, "#f4f1e8", 0, 0);
  // A guide: dashed aim line and a ghost ring.
  ctx.beginPath();
  // Starts one ball radius, th / 18, right of the plain ball's centre, at its edge.
  ctx.moveTo(tx + tw / 4 + th / 18, ty + th / 2);
  ctx.lineTo(tx + tw * 0.62, ty + th * 0.35);
  ctx.setLineDash({16, 12});
  ctx.setLineDashOffset(-40 * t);
  ctx.setLineWidth(3);
  ctx.setStrokeStyle("rgba(255,255,255,.75)");
  ctx.stroke();
  // Without this the ghost ring, stroked next, would be dashed as well.
  ctx.setLineDash({});
  ctx.beginPath();
  ctx.arc(tx + tw * 0.62, ty + th * 0.35, th / 18, 0, 2 * PI);
  ctx.setStrokeStyle("#ff6b6b");
  ctx.stroke();
  ctx.restore();

  // Titles in both weights, with a gradient fill and an outline.
  ctx.setTextAlign(canvas::TextAlign::Center);
  ctx.setTextBaseline(canvas::TextBaseline::Alphabetic);
  ctx.setFont("700 56px Fredoka, sans-serif");
  auto title = canvas::Gradient::linear(0, 30, 0, 80);
  title.addColorStop(0, "#ffffff").addColorStop(0.5, "#d9ffe9").addColorStop(1, "#2fbf71");
  ctx.setLineWidth(6);
  ctx.setLineJoin(canvas::LineJoin::Round);
  ctx.setStrokeStyle("rgba(0,0,0,.65)");
  // The outline goes first: half of its 6 pixels falls inside the letters, where the gradient fill
  // then covers it.
  ctx.strokeText("caromi", W / 2, 78);
  ctx.setFillStyle(title);
  ctx.fillText("caromi", W / 2, 78);
  ctx.setFont("600 16px Fredoka, sans-serif");
  ctx.setFillStyle("#f2b705");
  ctx.fillText("8-BALL POOL \u00b7 TEST PICTURE", W / 2, 104);

  const double base = ty + th + 70;
  ctx.setTextAlign(canvas::TextAlign::Left);
  ctx.setFont("600 22px Fredoka, sans-serif");
  ctx.setFillStyle("#f4f7ff");
  ctx.fillText("Fredoka 600: Aim. Pull. Pot. \u2190 \u2191 \u2713", tx, base);
  ctx.setFont("700 22px Fredoka, sans-serif");
  ctx.setFillStyle("#f3c86b");
  ctx.fillText("Fredoka 700: You win! 0123456789", tx, base + 32);
  // Status and brand art sit right of the text lines, or under them when narrow.
  const bool narrow = tw < 640;
  // Right-aligned text ends at sx and left-aligned text starts there, so the anchor moves together
  // with the alignment set below.
  const double sx = narrow ? tx : tx + tw, sy = narrow ? base + 64 : base;
  ctx.setTextAlign(narrow ? canvas::TextAlign::Left : canvas::TextAlign::Right);
  ctx.setFont("600 15px Fredoka, sans-serif");
  ctx.setFillStyle("#aab6d0");
  char status[96];
  std::snprintf(status, sizeof status, "clicks %d \u00b7 %.0f \u00d7 %.0f \u00b7 dpr %g", clicks_,
                W, H, dpr);
  ctx.fillText(status, sx, sy);
  // The art is 230 wide, the logo starting 60 in and taking 170, so it ends flush with the table's
  // right edge.
  const double artX = narrow ? tx : tx + tw - 230;
  if (!icon_.empty()) ctx.drawImage(icon_, artX, sy + 10, 48, 48);
  if (!logo_.empty()) ctx.drawImage(logo_, artX + 60, sy + 10, 170, 48);

  // The pointer: a ring that fills while pressed.
  ctx.beginPath();
  ctx.arc(pointerX_, pointerY_, 14, 0, 2 * PI);
  ctx.setLineWidth(3);
  ctx.setStrokeStyle("#6fe0a2");
  ctx.stroke();
  // Stroking keeps the current path, so the fill reuses the ring's circle.
  if (pressed_) {
    ctx.setFillStyle("rgba(111,224,162,.35)");
    ctx.fill();
  }
}

void TestPicture::pointer(const platform::PointerEvent& e) {
  pointerX_ = e.x;
  pointerY_ = e.y;
  // Moves only update the position; they are not logged and leave pressed_ as it was.
  if (e.phase == platform::PointerPhase::Move) return;
  // Indexed by the phase's enum value, so the order must match PointerPhase.
  static const char* PHASES[] = {"down", "move", "up", "cancel"};
  pressed_ = e.phase == platform::PointerPhase::Down;
  char line[96];
  std::snprintf(line, sizeof line, "pointer %s %s %.0f %.0f", PHASES[int(e.phase)],
                e.kind == platform::PointerKind::Mouse ? "mouse" : "touch", e.x, e.y);
  say(line);
}

void TestPicture::click(const platform::ClickEvent& e) {
  ++clicks_;
  char line[64];
  std::snprintf(line, sizeof line, "click %.0f %.0f", e.x, e.y);
  say(line);
}

void TestPicture::key(const platform::KeyEvent& e) {
  if (e.down) say("key " + e.key + (e.shift ? " shift" : ""));
}

// Nothing is stored here, since paint reads the window's size and ratio anew each frame.
void TestPicture::resize(double width, double height, double dpr) {
  char line[96];
  std::snprintf(line, sizeof line, "resize %gx%g dpr %g", width, height, dpr);
  say(line);
}

void TestPicture::visibility(bool hidden) {
  say(hidden ? "hidden" : "shown");
}

void TestPicture::closing() {
  say("closing");
}

}  // namespace host
