// caromi-lab motif, tile and fx: one motif, one season or look tile, and the
// seasonal overlay after a number of frames, each to a PNG file.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "lab.h"
#include "meta/calendar.h"
#include "meta/catalogue.h"
#include "meta/fx_layer.h"
#include "meta/motif.h"

namespace lab {
namespace {

// Paints small pictures from the game's look data: a single motif, the tile of a season or item,
// or the seasonal overlay after some simulated frames. Each command walks its options with
// eachOption, checks the required ones once the walk is over, and only then paints, writes the PNG
// and prints one line of JSON. The tile and fx commands first turn a season or item id into
// colours, through tileLookOf and lookOf. Bad options end a command by throwing UsageError, so the
// JSON line appears only after the files are written.
constexpr const char* MOTIF_USAGE =
    "motif SHAPE --size S --colour C [--second C] [--px N] --out FILE.png";
constexpr const char* TILE_USAGE =
    "tile (--season ID | --item ID) --size WxH [--dpr D] [--seasons FILE] --out FILE.png";
constexpr const char* FX_USAGE =
    "fx --kind K (--season ID | --item ID) [--gold] --size WxH [--seed S] [--frames N] "
    "[--sprites DIR] --out FILE.png";

// Side of the square motif image when --px is absent.
constexpr int DEFAULT_MOTIF_PX = 64;
// Bounds --px and each side of --size. For a tile it applies before --dpr multiplies the size. The
// error texts spell out 8192, so they have to change with it.
constexpr int MAX_PX = 8192;
// The overlay's frames, ms apart.
constexpr double FRAME_MS = 1000.0 / 60;
// At 60 frames a second this is nearly 28 minutes of overlay time. The --frames error text repeats
// the number.
constexpr long long MAX_FRAMES = 100000;

// Walks the options after the positional ones: `take` handles one option
// (reading its value through the given function) and returns false when it
// does not know it.
template <class Take>
void eachOption(const Args& args, std::size_t from, const char* usage, Take take) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Returns the argument after the option and moves i onto it, so the loop's own ++i then lands
    // on the next option. For "--px 32" two arguments are used up; a flag such as --gold doesn't
    // call this and uses one. Calling it twice for one option would swallow the next option.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (!take(a, value)) throw UsageError("unknown option '" + a + "'; usage: caromi-lab " + usage);
  }
}

// Layout size before --dpr. The values are parsed as whole numbers and held as doubles for the
// painting calls.
struct Size {
  double w = 0, h = 0;
};

// Splits at the first x, so "640x480" gives 640 and 480. Each half goes through parseInteger under
// its own name, which lets an error say which side was wrong.
Size parseSize(const std::string& text) {
  const auto x = text.find('x');
  if (x == std::string::npos) throw UsageError("--size must be WxH, not '" + text + "'");
  const Size s{double(parseInteger(text.substr(0, x), "--size width")),
               double(parseInteger(text.substr(x + 1), "--size height"))};
  if (s.w < 1 || s.h < 1 || s.w > MAX_PX || s.h > MAX_PX)
    throw UsageError("--size must be from 1x1 to 8192x8192");
  return s;
}

// The parse is only a check: the text itself is returned, because paintMotif is given colours as
// strings.
std::string colourOption(const std::string& text, const std::string& what) {
  if (!canvas::parseColor(text)) throw UsageError(what + " is not a colour: '" + text + "'");
  return text;
}

// Turns a failed write into an exception, so a command stops before it reports the file as
// written.
void writePng(const canvas::Image& image, const std::string& path) {
  if (!image.writePng(path)) throw UsageError("cannot write '" + path + "'");
}

// ordered_json keeps the keys in the order they are added here, which keeps the output line
// stable.
void printPicture(std::ostream& out, const std::string& path, const canvas::Image& image) {
  nlohmann::ordered_json doc;
  doc["out"] = path;
  doc["width"] = image.width();
  doc["height"] = image.height();
  out << doc.dump() << "\n";
}

// ---- motif ----

int motifCommand(const Args& args, std::istream&, std::ostream& out) {
  // The shape has to come first; an option in its place is answered with the usage text.
  if (args.empty() || args[0].starts_with("--"))
    throw UsageError(std::string("usage: caromi-lab ") + MOTIF_USAGE);
  const std::string shape = args[0];
  if (!caromi::knownMotif(shape)) throw UsageError("unknown motif '" + shape + "'");
  std::optional<double> size;
  std::string colour, second, path;
  long long px = DEFAULT_MOTIF_PX;
  // Starts at 1 to step over the shape, which has already been read.
  eachOption(args, 1, MOTIF_USAGE, [&](const std::string& a, auto value) {
    if (a == "--size") {
      size = parseNumber(value(), "--size");
    } else if (a == "--colour") {
      colour = colourOption(value(), "--colour");
    } else if (a == "--second") {
      second = colourOption(value(), "--second");
    } else if (a == "--px") {
      px = parseInteger(value(), "--px");
    } else if (a == "--out") {
      path = value();
    } else {
      return false;
    }
    return true;
  });
  // Required options are checked after the walk, so they can be given in any order.
  if (!size || *size <= 0) throw UsageError("--size S (above 0) is required");
  if (colour.empty()) throw UsageError("--colour C is required");
  if (px < 1 || px > MAX_PX) throw UsageError("--px must be from 1 to 8192");
  if (path.empty()) throw UsageError("--out FILE.png is required");

  canvas::Image image{int(px), int(px)};
  canvas::Canvas ctx(image);
  // Dividing by 2.0 keeps odd sizes centred: 65 pixels give a centre of 32.5. The motif's size is
  // passed as given and does not grow with --px.
  caromi::paintMotif(ctx, shape, px / 2.0, px / 2.0, *size, colour, second);
  writePng(image, path);
  printPicture(out, path, image);
  return 0;
}

// ---- what a season or a look looks like ----

struct Subject {
  // At most one of the two is filled, which subjectOption sees to; the lookups below refuse a
  // subject with neither.
  std::string season, item;
};

// Refuses a second choice of either kind, so giving --season twice fails just as giving --season
// and --item does.
void subjectOption(Subject& s, const std::string& a, const std::string& v) {
  if (!s.season.empty() || !s.item.empty()) throw UsageError("give one of --season and --item");
  (a == "--season" ? s.season : s.item) = v;
}

// No path means the built-in seasons. Otherwise the whole file is read in binary mode, so its
// bytes reach the parser unchanged, and a file that can't be opened is told apart from one that
// can't be parsed.
caromi::SeasonsFile seasonsFrom(const std::string& path) {
  if (path.empty()) return caromi::BUILTIN_SEASONS;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read '" + path + "'");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto file = caromi::readSeasonsFile(text);
  if (!file) throw UsageError("'" + path + "' is not a seasons file");
  return *file;
}

struct Look {
  caromi::Palette palette;
  std::string motif, style;
  bool goldEffect = false;  // a golden (deluxe) effect
};

// Looks a season up directly in the file, or an item in the catalogue built from that same file.
// The first matching id wins, and an id with no match throws, so a returned Look belongs to a real
// entry.
Look lookOf(const Subject& s, const caromi::SeasonsFile& file) {
  if (s.season.empty() && s.item.empty()) throw UsageError("give --season ID or --item ID");
  if (!s.season.empty()) {
    for (const caromi::Season& season : file.seasons) {
      if (season.id == s.season)
        return {.palette = season.palette, .motif = season.motif, .style = "season"};
    }
    throw UsageError("no season '" + s.season + "'");
  }
  for (const caromi::Item& item : caromi::buildCatalogue(caromi::GAME_SLOTS, file)) {
    if (item.id != s.item) continue;
    Look look{.palette = item.palette, .motif = item.motif, .style = item.style};
    if (item.slot == caromi::FX_SLOT) {
      // The overlay shows an effect in its season's colours, golden for a deluxe one.
      look.goldEffect = item.style == "deluxe";
      // The item's own palette stays when it has no season or when its season isn't in the file.
      for (const caromi::Season& season : file.seasons) {
        if (item.season && season.id == *item.season) look.palette = season.palette;
      }
    }
    return look;
  }
  throw UsageError("no item '" + s.item + "'");
}

// What the shop's tile of a season or an item shows.
caromi::TileLook tileLookOf(const Subject& s, const caromi::SeasonsFile& file) {
  // Same search order as lookOf, but caromi::tileLook decides what is shown, with one overload for
  // seasons and one for items.
  if (s.season.empty() && s.item.empty()) throw UsageError("give --season ID or --item ID");
  if (!s.season.empty()) {
    for (const caromi::Season& season : file.seasons)
      if (season.id == s.season) return caromi::tileLook(season);
    throw UsageError("no season '" + s.season + "'");
  }
  for (const caromi::Item& item : caromi::buildCatalogue(caromi::GAME_SLOTS, file))
    if (item.id == s.item) return caromi::tileLook(item);
  throw UsageError("no item '" + s.item + "'");
}

// ---- tile ----

int tileCommand(const Args& args, std::istream&, std::ostream& out) {
  Subject subject;
  std::optional<Size> size;
  double dpr = 1;
  std::string seasons, path;
  eachOption(args, 0, TILE_USAGE, [&](const std::string& a, auto value) {
    if (a == "--season" || a == "--item") {
      subjectOption(subject, a, value());
    } else if (a == "--size") {
      size = parseSize(value());
    } else if (a == "--dpr") {
      dpr = parseNumber(value(), "--dpr");
      if (dpr <= 0 || dpr > 4) throw UsageError("--dpr must be above 0 and at most 4");
    } else if (a == "--seasons") {
      seasons = value();
    } else if (a == "--out") {
      path = value();
    } else {
      return false;
    }
    return true;
  });
  if (!size) throw UsageError("--size WxH is required");
  if (path.empty()) throw UsageError("--out FILE.png is required");
  // The seasons file is read after the walk, so --seasons may stand before or after --item.
  const caromi::TileLook look = tileLookOf(subject, seasonsFrom(seasons));

  // Rounded to whole pixels: a width of 101 at --dpr 1.5 is 151.5 and becomes 152.
  canvas::Image image(int(std::lround(size->w * dpr)), int(std::lround(size->h * dpr)));
  canvas::Canvas ctx(image);
  // With this scale the tile is still laid out in --size units, and --dpr adds pixels without
  // changing the layout: 200x100 at 2 fills a 400x200 image.
  ctx.scale(dpr, dpr);
  caromi::paintTile(ctx, size->w, size->h, look.palette, look.motif, look.style);
  writePng(image, path);
  printPicture(out, path, image);
  return 0;
}

// ---- fx ----

int fxCommand(const Args& args, std::istream&, std::ostream& out) {
  Subject subject;
  std::string kind, spritesDir, path;
  bool gold = false;
  std::optional<Size> size;
  // Wider than the seed's final type, so that out-of-range values can be refused before the cast
  // to 32 bits.
  long long seed = 1, frames = 1;
  eachOption(args, 0, FX_USAGE, [&](const std::string& a, auto value) {
    if (a == "--kind") {
      kind = value();
    } else if (a == "--season" || a == "--item") {
      subjectOption(subject, a, value());
    } else if (a == "--gold") {
      gold = true;
    } else if (a == "--size") {
      size = parseSize(value());
    } else if (a == "--seed") {
      seed = parseInteger(value(), "--seed");
    } else if (a == "--frames") {
      frames = parseInteger(value(), "--frames");
    } else if (a == "--sprites") {
      spritesDir = value();
    } else if (a == "--out") {
      path = value();
    } else {
      return false;
    }
    return true;
  });
  if (kind.empty()) throw UsageError("--kind K is required");
  if (!size) throw UsageError("--size WxH is required");
  if (seed < 0 || seed > 0xffffffffLL) throw UsageError("--seed must be from 0 to 4294967295");
  if (frames < 0 || frames > MAX_FRAMES) throw UsageError("--frames must be from 0 to 100000");
  if (path.empty()) throw UsageError("--out FILE.png is required");
  // The overlay takes its colours from the built-in seasons; this command has no --seasons option.
  const Look look = lookOf(subject, caromi::BUILTIN_SEASONS);

  // Simulated time in ms. The layer's clock reads it by reference, so it is declared before fx and
  // outlives it.
  double now = 0;
  caromi::FxLayer fx(
      {.now = [&now] { return now; }, .reduce = false, .seed = static_cast<std::uint32_t>(seed)});
  fx.size(size->w, size->h);
  fx.set(kind, look.palette, gold || look.goldEffect);
  // The clock moves before the call, so now() and the time passed to frame agree. Sixty rounds
  // bring it to about 1000 ms; with --frames 0 the surface is written without any frame having
  // run.
  for (long long i = 0; i < frames; ++i) {
    now += FRAME_MS;
    fx.frame(now);
  }
  writePng(fx.surface(), path);
  if (!spritesDir.empty()) {
    std::error_code ec;
    // The error code keeps this from throwing; a folder that could not be made shows up as a
    // failed sprite write below.
    std::filesystem::create_directories(spritesDir, ec);
    for (std::size_t i = 0; i < fx.sprites().size(); ++i)
      writePng(
          fx.sprites()[i],
          (std::filesystem::path(spritesDir) / ("sprite-" + std::to_string(i) + ".png")).string());
  }
  nlohmann::ordered_json doc;
  doc["particles"] = fx.particles().size();
  doc["sprites"] = fx.sprites().size();
  out << doc.dump() << "\n";
  return 0;
}

// These objects exist for their constructors, which receive each command's name, usage text and
// function at program start.
const Registrar motifRegistrar("motif", MOTIF_USAGE, motifCommand);
const Registrar tileRegistrar("tile", TILE_USAGE, tileCommand);
const Registrar fxRegistrar("fx", FX_USAGE, fxCommand);

}  // namespace
}  // namespace lab
