#include "meta/fx_layer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "meta/motif.h"

namespace caromi {
namespace {

// Where a particle re-enters, px beyond the window's top or bottom edge, and
// how far out it may go before it does (px).
constexpr double ENTRY_MARGIN = 20;
constexpr double OUT_BELOW = 30;
constexpr double OUT_ABOVE = 40;
constexpr double OUT_SIDE = 40;

// Speeds, px/s: sideways spread, the bats' wider spread, the slow bats' fall
// and everyone else's fall (a base plus a random part).
constexpr double DRIFT_SPREAD = 18;
constexpr double BAT_DRIFT_SPREAD = 60;
constexpr double BAT_FALL = 10;
constexpr double FALL_BASE = 18;
constexpr double FALL_SPREAD = 30;
// Sway: ±12 px/s at 1.3 rad/s of phase.
constexpr double SWAY_SPEED = 12;
constexpr double SWAY_RATE = 1.3;
// Swinging kinds turn by this much (rad) times the sine of the phase.
constexpr double SWING = 0.2;
// Starting angle (rad), turning speed spread (rad/s) and phase (s).
constexpr double ROT_SPREAD = 6;
constexpr double TURN_SPREAD = 1.5;
constexpr double PHASE_SPREAD = 6;

// Colours of a kind's sprites: the palette's light and accent (gold with a
// golden effect), or the palette's own colours whatever the effect, or a
// fixed colour.
enum class Tone { Light, Accent, PaletteAccent, Base, Glow, Fixed };
struct Colour {
  Tone tone;
  std::string_view fixed = {};
};

constexpr Colour LIGHT{Tone::Light}, ACCENT{Tone::Accent};

struct Look {
  std::string_view kind;
  std::vector<std::string_view> shapes;
  std::vector<Colour> colours;
  double rBase, rSpread;  // drawn size r = base + spread × u, px
  bool rises = false;
  bool bats = false;  // falls slowly and drifts widely
  bool swings = false;
  double alpha = 0.8;
};

// The kinds a season can name; any other kind looks like the last row.
const std::vector<Look>& looks() {
  using L = Look;
  static const std::vector<L> table = {
      L{.kind = "snow",
        .shapes = {"snowflake"},
        .colours = {LIGHT, ACCENT},
        .rBase = 4,
        .rSpread = 7},
      L{.kind = "petals",
        .shapes = {"blossom"},
        .colours = {LIGHT, ACCENT},
        .rBase = 6,
        .rSpread = 7},
      L{.kind = "leaves",
        .shapes = {"leaf"},
        .colours = {{Tone::Base}, {Tone::PaletteAccent}, {Tone::Fixed, "#e8b030"}},
        .rBase = 6,
        .rSpread = 7},
      L{.kind = "bats",
        .shapes = {"bat", "pumpkin"},
        .colours = {{Tone::Fixed, "#1a1024"}, {Tone::Base}},
        .rBase = 8,
        .rSpread = 8,
        .bats = true,
        .swings = true},
      L{.kind = "lanterns",
        .shapes = {"lantern", "star"},
        .colours = {LIGHT, ACCENT},
        .rBase = 9,
        .rSpread = 8,
        .rises = true,
        .swings = true,
        .alpha = 0.75},
      L{.kind = "stars",
        .shapes = {"star", "crescent"},
        .colours = {LIGHT, ACCENT},
        .rBase = 6,
        .rSpread = 7},
      L{.kind = "confetti",
        .shapes = {"confetti", "firework"},
        .colours = {{Tone::PaletteAccent}, {Tone::Glow}, {Tone::Base}, {Tone::Fixed, "#7ee0a8"}},
        .rBase = 6,
        .rSpread = 7},
      L{.kind = "sunbeams",
        .shapes = {"sun"},
        .colours = {LIGHT, ACCENT},
        .rBase = 10,
        .rSpread = 14,
        .rises = true,
        .alpha = 0.22},
      L{.kind = "", .shapes = {"sun"}, .colours = {LIGHT, ACCENT}, .rBase = 6, .rSpread = 7},
  };
  return table;
}

std::string_view colourOf(const Colour& c, const Palette& p, bool gold) {
  switch (c.tone) {
    case Tone::Light:
      return gold ? FX_GOLD_LIGHT : std::string_view(p.light);
    case Tone::Accent:
      return gold ? FX_GOLD_ACCENT : std::string_view(p.accent);
    case Tone::PaletteAccent:
      return p.accent;
    case Tone::Base:
      return p.base;
    case Tone::Glow:
      return p.glow;
    case Tone::Fixed:
      return c.fixed;
  }
  return c.fixed;
}

const Look& lookOf(std::string_view kind) {
  const auto& table = looks();
  for (const Look& l : table) {
    if (l.kind == kind) return l;
  }
  return table.back();
}

}  // namespace

FxLayer::FxLayer(FxEnv env)
    : env_(std::move(env)),
      rng_(env_.seed),
      cv_(std::make_unique<canvas::Canvas>(canvas::Image(1, 1))),
      reduce_(env_.reduce) {
  if (!env_.now) env_.now = [] { return 0.0; };
}

void FxLayer::size(double width, double height) {
  W_ = std::max(0.0, width);
  H_ = std::max(0.0, height);
  const int w = std::max(1, int(std::ceil(W_)));
  const int h = std::max(1, int(std::ceil(H_)));
  cv_ = std::make_unique<canvas::Canvas>(canvas::Image(w, h));
  drawn_.clear();
  ++version_;
}

// Clears what the last frame drew: its boxes are whole pixels, set to zero
// row by row (boxes that overlap are cleared twice, to the same zeros).
void FxLayer::clear() {
  if (!drawn_.empty()) {
    canvas::Image picture = cv_->image();
    std::uint8_t* data = picture.pixels();
    const int w = picture.width(), h = picture.height(), stride = picture.stride();
    for (const FxBox& b : drawn_) {
      const int x0 = std::clamp(int(b.x), 0, w), x1 = std::clamp(int(b.x + b.w), 0, w);
      const int y0 = std::clamp(int(b.y), 0, h), y1 = std::clamp(int(b.y + b.h), 0, h);
      if (x1 <= x0) continue;
      for (int y = y0; y < y1; ++y)
        std::memset(data + std::size_t(y) * stride + std::size_t(x0) * 4, 0,
                    std::size_t(x1 - x0) * 4);
    }
  }
  drawn_.clear();
  ++version_;
}

void FxLayer::set(std::string_view kind, const Palette& palette, bool gold) {
  kind_ = reduce_ ? "none" : std::string(kind);
  ps_.clear();
  running_ = false;
  cv_->clearRect(0, 0, cv_->width(), cv_->height());
  drawn_.clear();
  ++version_;
  sprites_.clear();
  levels_.clear();
  off_ = kind_ == "none";
  if (off_) return;

  paintSprites(palette, gold);
  const double area = std::min(FX_MAX_PARTICLES, W_ * H_ / FX_AREA_PER_PARTICLE);
  const long count = std::lround(kind_ == "sunbeams" ? area * FX_SUNBEAM_SHARE : area);
  for (long i = 0; i < count; ++i)
    ps_.push_back(spawn(true));

  last_ = env_.now();
  running_ = true;
}

// The sprite and smaller copies of it, each half the size of the one before,
// so that a frame draws every particle from a copy at most twice its size
// with a cheap filter.
std::vector<canvas::Image> FxLayer::levelsOf(const canvas::Image& sprite) {
  std::vector<canvas::Image> out{sprite};
  for (int px = FX_SPRITE_PX / 2; px >= FX_SMALLEST_LEVEL_PX; px /= 2) {
    canvas::Image level(px, px);
    cairo_t* cr = cairo_create(level.surface());
    cairo_scale(cr, double(px) / FX_SPRITE_PX, double(px) / FX_SPRITE_PX);
    cairo_set_source_surface(cr, sprite.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    out.push_back(level);
  }
  return out;
}

void FxLayer::paintSprites(const Palette& palette, bool gold) {
  const Look& l = lookOf(kind_);
  const std::string_view detail = gold ? FX_GOLD_ACCENT : std::string_view(palette.accent);
  const double centre = FX_SPRITE_PX / 2.0;
  for (std::string_view shape : l.shapes) {
    for (const Colour& c : l.colours) {
      canvas::Image sprite(FX_SPRITE_PX, FX_SPRITE_PX);
      canvas::Canvas ctx(sprite);
      paintMotif(ctx, shape, centre, centre, FX_SPRITE_MOTIF, colourOf(c, palette, gold), detail);
      sprites_.push_back(sprite);
      levels_.push_back(levelsOf(sprite));
    }
  }
}

Particle FxLayer::spawn(bool initial) {
  const Look& l = lookOf(kind_);
  auto u = [this] { return rng_.next(); };
  Particle p;
  p.r = l.rBase + l.rSpread * u();
  p.x = u() * W_;
  if (initial) {
    p.y = u() * H_;
  } else {
    p.y = l.rises ? H_ + ENTRY_MARGIN : -ENTRY_MARGIN;
  }
  p.vx = (u() - 0.5) * (l.bats ? BAT_DRIFT_SPREAD : DRIFT_SPREAD);
  const double fall = l.bats ? BAT_FALL : FALL_BASE + FALL_SPREAD * u();
  p.vy = l.rises ? -fall : fall;
  p.rot = ROT_SPREAD * u();
  p.vr = (u() - 0.5) * TURN_SPREAD;
  p.k = int(std::floor(u() * double(sprites_.size())));
  p.ph = PHASE_SPREAD * u();
  return p;
}

void FxLayer::frame(double time) {
  const double dt = std::min(FX_MAX_STEP_S, (time - last_) / 1000);
  last_ = time;
  if (hidden_ || !running_) return;
  clear();
  const Look& l = lookOf(kind_);
  for (Particle& p : ps_) {
    p.ph += dt;
    p.x += (p.vx + SWAY_SPEED * std::sin(SWAY_RATE * p.ph)) * dt;
    p.y += p.vy * dt;
    p.rot += p.vr * dt;
    if (p.y > H_ + OUT_BELOW || p.y < -OUT_ABOVE || p.x < -OUT_SIDE || p.x > W_ + OUT_SIDE) {
      p = spawn(false);
      continue;
    }
    draw(p, l.swings ? SWING * std::sin(p.ph) : p.rot, l.alpha);
  }
}

// The sprite turned by `angle` into the square of side 2r around the particle.
void FxLayer::draw(const Particle& p, double angle, double alpha) {
  if (p.k < 0 || p.k >= int(levels_.size())) return;
  const std::vector<canvas::Image>& levels = levels_[std::size_t(p.k)];
  std::size_t pick = 0;
  while (pick + 1 < levels.size() && levels[pick + 1].width() >= 2 * p.r)
    ++pick;
  const canvas::Image& sprite = levels[pick];
  const double px = sprite.width();
  cairo_t* cr = cv_->cairo();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, p.x, p.y);
  cairo_rotate(cr, angle);
  cairo_scale(cr, 2 * p.r / px, 2 * p.r / px);
  cairo_set_source_surface(cr, sprite.surface(), -px / 2, -px / 2);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  // The turned square fits in a box of its diagonal; a pixel more for smoothing.
  const double half = std::ceil(p.r * std::sqrt(2.0)) + 1;
  drawn_.push_back({.x = std::floor(p.x - half),
                    .y = std::floor(p.y - half),
                    .w = 2 * half + 1,
                    .h = 2 * half + 1});
}

void FxLayer::visibility(bool hidden) {
  if (hidden_ && !hidden) last_ = env_.now();
  hidden_ = hidden;
}

}  // namespace caromi
