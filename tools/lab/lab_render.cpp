// caromi-lab render: one frame of the board to a PNG file.
#include <cmath>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "game_doc.h"
#include "lab.h"
#include "view/view.h"

namespace lab {
namespace {

// Draws a single picture of the board, from a game document on standard input or without a game
// under --menu, and writes it as a PNG. parseOptions settles the command line before any input is
// read. The command then lays out the view, copies the options into it and starts the effects,
// which read that state. It steps the view through the --advance time, renders a last frame, saves
// it and prints one line of JSON.
constexpr const char* USAGE =
    "render [--size WxH] [--dpr D] [--theme ID] [--aim A] [--power P] [--show-aim] "
    "[--guide on|off] [--hand-drag] [--menu] [--effect drop:N:POCKET|pop:TEXT|hit|shake]... "
    "[--advance SECONDS] --out FILE.png < GAME";

// The board's frame rate while effects are run forward.
constexpr double FRAME = 1.0 / 60;

// The initial values are the defaults for options that aren't given. An empty out marks the one
// option that is required.
struct Options {
  double w = 1100, h = 800;
  double dpr = 1;
  std::string theme = "green";
  double aim = 0, power = 0;
  bool showAim = false, guide = true, handDrag = false, menu = false;
  std::vector<std::string> effects;
  double advance = 0;
  std::string out;
};

// Writes straight into the options, so the default 1100x800 stands unless --size is given. The
// limits apply before --dpr multiplies the size.
void parseSize(const std::string& text, Options& o) {
  const auto x = text.find('x');
  if (x == std::string::npos) throw UsageError("--size must be WxH, not '" + text + "'");
  o.w = double(parseInteger(text.substr(0, x), "--size width"));
  o.h = double(parseInteger(text.substr(x + 1), "--size height"));
  if (o.w < 1 || o.h < 1 || o.w > 8192 || o.h > 8192) {
    throw UsageError("--size must be from 1x1 to 8192x8192");
  }
}

Options parseOptions(const Args& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Steps i onto the value, so the loop's ++i moves past it. The reference points into args and
    // stays valid after i moves on.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--size") {
      parseSize(value(), o);
    } else if (a == "--dpr") {
      o.dpr = parseNumber(value(), "--dpr");
      if (o.dpr <= 0 || o.dpr > 4) throw UsageError("--dpr must be above 0 and at most 4");
    } else if (a == "--theme") {
      o.theme = value();
      // Compares the id that came back with the one asked for, so a lookup that answers with a
      // different theme counts as unknown.
      if (caromi::themeById(o.theme).id != o.theme) throw UsageError("no theme '" + o.theme + "'");
    } else if (a == "--aim") {
      o.aim = parseNumber(value(), "--aim");
    } else if (a == "--power") {
      o.power = parseNumber(value(), "--power");
      if (o.power < 0 || o.power > 1) throw UsageError("--power must be from 0 to 1");
    } else if (a == "--show-aim") {
      o.showAim = true;
    } else if (a == "--guide") {
      const std::string& v = value();
      if (v != "on" && v != "off") throw UsageError("--guide must be on or off");
      o.guide = v == "on";
    } else if (a == "--hand-drag") {
      o.handDrag = true;
    } else if (a == "--menu") {
      o.menu = true;
    } else if (a == "--effect") {
      // Kept as text in the order given; startEffect parses it later, so a malformed effect is
      // reported only after the game has been read.
      o.effects.push_back(value());
    } else if (a == "--advance") {
      o.advance = parseNumber(value(), "--advance");
      // Sixty seconds is about 3600 steps of the view.
      if (o.advance < 0 || o.advance > 60) throw UsageError("--advance must be from 0 to 60");
    } else if (a == "--out") {
      o.out = value();
    } else {
      throw UsageError("unknown option '" + a + "'; usage: caromi-lab " + USAGE);
    }
  }
  if (o.out.empty()) throw UsageError("--out FILE.png is required");
  return o;
}

// Starts one effect on a view that already has its layout, game, aim and power, since the
// positions and the strength of the hit come from them. Without a game it falls back to fixed
// places on the table.
void startEffect(caromi::View& view, const std::string& effect) {
  const caromi::Game* game = view.game;
  if (effect == "shake") {
    view.shake();
  } else if (effect == "hit") {
    const double x = game ? game->cue().x : caromi::CUE_SPOT_X;
    const double y = game ? game->cue().y : caromi::CUE_SPOT_Y;
    view.hit(x, y, view.aim, view.power);
  } else if (effect.starts_with("pop:")) {
    // Where the controller puts its pop texts: above the cue ball.
    caromi::Vec2 at{view.W / 2, view.H / 2};
    if (game) at = view.ballScreen(0);
    // Drops the four characters of "pop:"; the rest is the text, further colons included.
    view.pop(effect.substr(4), at.x, at.y - 30);
  } else if (effect.starts_with("drop:")) {
    // For "drop:8:2" this leaves "8:2", which gives ball 8 and pocket 2.
    const std::string rest = effect.substr(5);
    const auto colon = rest.find(':');
    if (colon == std::string::npos) throw UsageError("--effect drop needs N:POCKET");
    const long long n = parseInteger(rest.substr(0, colon), "drop ball");
    const long long pocket = parseInteger(rest.substr(colon + 1), "drop pocket");
    if (n < 0 || n > 15) throw UsageError("drop ball must be from 0 to 15");
    // Also guards the index into POCKETS below.
    if (pocket < 0 || pocket > 5) throw UsageError("drop pocket must be from 0 to 5");
    const caromi::Pocket& p = caromi::POCKETS[std::size_t(pocket)];
    // Without a game there is no ball position, so the drop starts at the pocket itself.
    const double x = game ? game->ball(int(n)).x : p.x;
    const double y = game ? game->ball(int(n)).y : p.y;
    view.drop(int(n), x, y, int(pocket));
  } else {
    throw UsageError("unknown effect '" + effect + "'");
  }
}

const Registrar renderCommand("render", USAGE,
                              [](const Args& args, std::istream& in, std::ostream& out) -> int {
                                const Options o = parseOptions(args);
                                // Declared before the view, which keeps a plain pointer to it, so
                                // the game is destroyed after the view. It stays empty under
                                // --menu, and standard input is then not read.
                                std::optional<caromi::Game> game;
                                if (!o.menu)
                                  game.emplace(gameFromJson(nlohmann::json::parse(readAll(in))));

                                caromi::View view;
                                // Portrait needs a height clearly above the width: 800x900 passes,
                                // as 900 is over 864, while 800x850 doesn't. The last layout
                                // argument depends on it.
                                const bool portrait = o.h > 1.08 * o.w;
                                view.layout(o.w, o.h, o.dpr, 64, portrait ? 118 : 104);
                                view.theme = caromi::themeById(o.theme);
                                view.game = game ? &*game : nullptr;
                                view.aim = o.aim;
                                view.power = o.power;
                                view.showAim = o.showAim;
                                view.guide = o.guide;
                                view.handDrag = o.handDrag;
                                // Has to come after the assignments above: a hit reads aim and
                                // power, and a pop is placed from the layout or the cue ball.
                                for (const std::string& e : o.effects)
                                  startEffect(view, e);

                                canvas::Image board(int(std::lround(o.w * o.dpr)),
                                                    int(std::lround(o.h * o.dpr)));
                                canvas::Canvas ctx(board);
                                ctx.setFillStyle(view.theme->bg[1]);
                                ctx.fillRect(0, 0, board.width(), board.height());
                                // Whole frames, then the remainder: 0.02 s is one step of 1/60 and
                                // one of about 0.0033. The small threshold keeps a rounding
                                // leftover from becoming an extra step.
                                for (double left = o.advance; left > 1e-9; left -= FRAME) {
                                  view.step(std::min(FRAME, left));
                                  view.render(ctx);
                                }
                                // Runs even when --advance is 0, so at least one frame is drawn;
                                // the zero step adds no time.
                                view.step(0);
                                view.render(ctx);
                                if (!board.writePng(o.out))
                                  throw UsageError("cannot write '" + o.out + "'");

                                nlohmann::ordered_json doc;
                                doc["out"] = o.out;
                                doc["width"] = board.width();
                                doc["height"] = board.height();
                                // Reports the orientation the view settled on, not the local test
                                // above.
                                doc["portrait"] = view.rot;
                                out << doc.dump() << "\n";
                                return 0;
                              });

}  // namespace
}  // namespace lab
