// The board view: layout and orientation, the mapping between table units and
// the window, the presentation state the controller sets between frames, the
// cached table art and sprites, and the short-lived effects.
#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/game.h"
#include "platform/canvas.h"
#include "platform/image.h"
#include "platform/text_sprites.h"
#include "view/theme.h"

namespace caromi {

struct Flash {
  double x = 0, y = 0;  // pocket centre, table units
  double t = 0;         // age, seconds
  std::string color;
};

struct Strike {
  double x = 0, y = 0;  // cue ball at the shot
  double aim = 0;
  double power = 0;
  double t = 0;
};

struct Drop {
  int n = 0;
  double x = 0, y = 0;    // where the ball fell
  double px = 0, py = 0;  // pocket centre
  double t = 0;           // progress 0..1
};

struct Pop {
  std::string text;
  double x = 0, y = 0;  // logical pixels
  double t = 0;
  std::string color;
};

class View {
 public:
  double W = 0, H = 0;
  double dpr = 1;
  double s = 1;
  double ox = 0, oy = 0;
  bool rot = false;
  std::optional<Theme> theme;
  const Game* game = nullptr;  // owned by the controller
  double aim = 0;
  double power = 0;
  double spin = 0;
  bool showAim = false;
  bool guide = true;
  bool handDrag = false;
  canvas::Image table;  // empty until painted
  double t = 0;
  std::vector<Flash> flashes;
  std::optional<Strike> strike;
  std::vector<Drop> drops;
  std::vector<Pop> pops;
  double shakeT = 0;
  canvas::Image glossC;
  std::string glossKey;

  // Layout and mapping.
  // `bottom`: room kept free under the table as well (a bar over the board).
  void layout(double W, double H, double dpr, double top, double side, double bottom = 0);
  void tf(canvas::Canvas& ctx) const;
  canvas::Matrix tfMatrix() const;
  Vec2 toScreen(double x, double y) const;
  Vec2 toTable(double px, double py) const;
  Vec2 ballScreen(int n) const;
  void resetArt();

  // Table artwork.
  void drawTable();
  void paintTable(canvas::Canvas& ctx) const;

  // Frames. step() moves every time-dependent part of the view on by `dt`
  // seconds (the clock, the effects' ages, the shake); render() paints the
  // view as it is and changes nothing but its caches of drawn pictures.
  void step(double dt);
  void render(canvas::Canvas& ctx);
  void drawBall(canvas::Canvas& ctx, int n, double x, double y, double ax = 0, double ay = 0,
                double radius = 24);
  const canvas::Image& gloss(double size = 24);
  static const canvas::Image& shadowImg();
  void drawRackPreview(canvas::Canvas& ctx);
  void drawGuide(canvas::Canvas& ctx, const Game& game);
  void drawCue(canvas::Canvas& ctx, double x, double y) const { drawCue(ctx, x, y, power * 230); }
  void drawCue(canvas::Canvas& ctx, double x, double y, double pull) const {
    drawCueAlong(ctx, x, y, aim, pull);
  }

  // Effects.
  static constexpr double SHAKE_S = 0.35;
  void shake() { shakeT = SHAKE_S; }
  void pop(std::string text, double x, double y, std::string color = "#fff");
  void drop(int n, double x, double y, int pocket);
  void hit(double x, double y, double aim, double power);

 private:
  const Theme& colors() const;
  void drawCueAlong(canvas::Canvas& ctx, double x, double y, double angle, double pull) const;
  void drawShadows(canvas::Canvas& ctx);
  void drawTrails(canvas::Canvas& ctx) const;
  void drawFlashes(canvas::Canvas& ctx) const;
  void drawDrops(canvas::Canvas& ctx);
  void drawStrike(canvas::Canvas& ctx) const;
  void drawPops(canvas::Canvas& ctx) const;
  void stepEffects(double dt);
  void stepShake(double dt);
  const canvas::Image& shadowAtDeviceSize();

  canvas::TextSprites numbers_;
  std::minstd_rand shakeRng_{1};
  // This frame's shake direction, each from -0.5 to 0.5; 0 when not shaking.
  double shakeJx_ = 0, shakeJy_ = 0;
  canvas::Image shadowC_;  // the shadow sprite resampled once to its size on the board
  int shadowKey_ = 0;
};

// Path of a rectangle with corners rounded by tangent arcs; neither filled nor stroked.
void round(canvas::Canvas& ctx, double x, double y, double w, double h, double r);
// One rail diamond centred at (x, y).
void diamond(canvas::Canvas& ctx, double x, double y);

// One stroke of the rail grain.
struct GrainStroke {
  bool horizontal = true;
  double at = 0;  // y0 of a horizontal stroke, x0 of a vertical one
  double amplitude = 0, frequency = 0, phase = 0;
  bool dark = false;
  double alpha = 0, width = 0;
};

// The 40 strokes, the same for every paint.
std::vector<GrainStroke> grainStrokes();

}  // namespace caromi
