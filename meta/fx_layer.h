// The seasonal overlay: particles of the season (snowflakes, petals, leaves,
// bats, lanterns, stars, confetti, suns) drifting over the whole window on a
// surface of their own, sized in logical pixels. The motifs are painted once
// per `set` into small sprites; each frame then copies one sprite per
// particle and keeps a list of the boxes it drew, so the window can
// composite just those parts.
//
// The program drives it: while `running()`, call `frame` with each display
// frame's time stamp; pass window resizes to `size` and hidden/visible
// changes to `visibility`. `meta/fx_view.h` puts it on the interface stack.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rng.h"
#include "meta/host.h"
#include "platform/canvas.h"

namespace caromi {

inline constexpr std::string_view FX_LAYER_ID = "lm-fx";
inline constexpr int FX_LAYER_ORDER = 12;

// Sprites are square images of this many pixels, painted with the motif of
// this size at their centre.
inline constexpr int FX_SPRITE_PX = 48;
inline constexpr double FX_SPRITE_MOTIF = 20;
// The smallest of the sprites' halved copies, px.
inline constexpr int FX_SMALLEST_LEVEL_PX = 12;

// Particle count: one per this many square pixels of window, at most FX_MAX_PARTICLES,
// times FX_SUNBEAM_SHARE for sunbeams.
inline constexpr double FX_AREA_PER_PARTICLE = 26000;
inline constexpr double FX_MAX_PARTICLES = 46;
inline constexpr double FX_SUNBEAM_SHARE = 0.4;
// The longest step one frame may take, seconds.
inline constexpr double FX_MAX_STEP_S = 0.05;

// Colours of golden (deluxe) effects.
inline constexpr std::string_view FX_GOLD_LIGHT = "#ffe48a";
inline constexpr std::string_view FX_GOLD_ACCENT = "#e0a225";

struct Particle {
  double x = 0, y = 0;    // position, px
  double vx = 0, vy = 0;  // velocity, px/s
  double r = 0;           // half the drawn size, px
  double rot = 0;         // angle, rad
  double vr = 0;          // turning speed, rad/s
  int k = 0;              // index into the sprites
  double ph = 0;          // phase, s
};

// A box the overlay drew into, in logical pixels.
struct FxBox {
  double x = 0, y = 0, w = 0, h = 0;
};

struct FxEnv {
  std::function<double()> now;  // milliseconds, the clock of the frames' time stamps
  bool reduce = false;          // the platform's reduced-motion preference
  std::uint32_t seed = 1;       // random numbers; the game may seed from the time
};

class FxLayer {
 public:
  explicit FxLayer(FxEnv env);

  // Takes the window's size in logical pixels; resizing clears the surface.
  void size(double width, double height);
  // Shows a particle kind ("none": nothing) in a palette's colours, golden
  // when `gold`; restarts the overlay.
  void set(std::string_view kind, const Palette& palette, bool gold = false);
  Particle spawn(bool initial);
  // One animation frame at `time` (milliseconds).
  void frame(double time);
  // The window was hidden or shown again; nothing moves while it is hidden.
  void visibility(bool hidden);

  // Marked off: not shown (kind "none").
  bool off() const { return off_; }
  // The animation loop runs: the program calls `frame` each display frame.
  bool running() const { return running_; }
  const std::string& kind() const { return kind_; }
  double width() const { return W_; }
  double height() const { return H_; }
  double last() const { return last_; }
  bool reduce() const { return reduce_; }

  std::vector<Particle>& particles() { return ps_; }
  const std::vector<Particle>& particles() const { return ps_; }
  const std::vector<canvas::Image>& sprites() const { return sprites_; }
  // The overlay's surface, W × H pixels.
  const canvas::Image& surface() const { return cv_->image(); }
  // Where the last frame drew, and a counter that moves with every change of the picture.
  const std::vector<FxBox>& drawn() const { return drawn_; }
  std::uint64_t version() const { return version_; }

 private:
  void clear();
  void paintSprites(const Palette& palette, bool gold);
  static std::vector<canvas::Image> levelsOf(const canvas::Image& sprite);
  void draw(const Particle& p, double angle, double alpha);

  FxEnv env_;
  Rng rng_;
  std::unique_ptr<canvas::Canvas> cv_;
  std::vector<Particle> ps_;
  std::string kind_ = "none";
  std::vector<canvas::Image> sprites_;
  std::vector<std::vector<canvas::Image>> levels_;  // per sprite: itself, then halved copies
  double last_ = 0;
  bool running_ = false;
  double W_ = 0, H_ = 0;
  bool reduce_ = false;
  bool off_ = true;
  bool hidden_ = false;
  std::vector<FxBox> drawn_;
  std::uint64_t version_ = 0;
};

}  // namespace caromi
