// Subcommands for the game core: numbers, racks, daily tables, shots and
// snapshots.
#include <cmath>
#include <iostream>
#include <limits>

#include "app/run_json.h"
#include "core/game.h"
#include "core/replay.h"
#include "core/rng.h"
#include "game_doc.h"
#include "lab.h"
#include "proto/sync.h"

namespace lab {
namespace {

using caromi::Game;
using nlohmann::json;
using nlohmann::ordered_json;

// The range is tested on the wide type before narrowing; otherwise -1 would wrap to 4294967295.
std::uint32_t parseSeed(const std::string& text) {
  long long v = parseInteger(text, "SEED");
  if (v < 0 || v > 0xFFFFFFFFll) throw UsageError("SEED must be from 0 to 4294967295");
  return static_cast<std::uint32_t>(v);
}

// Demands the exact count, which is what lets the commands index `args` afterwards without further
// checks.
void expectArgs(const Args& args, std::size_t n, const char* usage) {
  if (args.size() != n) throw UsageError(std::string("usage: caromi-lab ") + usage);
}

// dump() without an indent keeps the whole document on one line.
void print(std::ostream& out, const ordered_json& doc) {
  out << doc.dump() << "\n";
}

// Accepts any JSON value; each caller has to check the shape it needs.
json readJson(std::istream& in) {
  return json::parse(readAll(in));
}

// An empty `fallback` makes the key required. A fallback stands in only for an absent key: a
// present value that is not a finite number throws either way.
double numberField(const json& doc, const char* key, std::optional<double> fallback) {
  if (!doc.contains(key)) {
    if (fallback) return *fallback;
    throw UsageError(std::string("missing '") + key + "'");
  }
  const json& v = doc.at(key);
  if (!v.is_number() || !std::isfinite(v.get<double>())) {
    throw UsageError(std::string("'") + key + "' must be a finite number");
  }
  return v.get<double>();
}

const Registrar rngCommand("rng", "rng SEED N",
                           [](const Args& args, std::istream&, std::ostream& out) {
                             expectArgs(args, 2, "rng SEED N");
                             caromi::Rng rng(parseSeed(args[0]));
                             long long n = parseInteger(args[1], "N");
                             // The whole list is built in memory before it is printed, and this
                             // bounds its size. N = 0 is allowed and prints an empty list.
                             if (n < 0 || n > 10'000'000)
                               throw UsageError("N must be from 0 to 10000000");
                             ordered_json values = ordered_json::array();
                             for (long long i = 0; i < n; ++i)
                               values.push_back(rng.next());
                             print(out, {{"values", std::move(values)}});
                             return 0;
                           });

const Registrar hashCommand("hash", "hash TEXT",
                            [](const Args& args, std::istream&, std::ostream& out) {
                              // TEXT has to arrive as one argument, so text with spaces must be
                              // quoted in the shell or the count check refuses it.
                              expectArgs(args, 1, "hash TEXT");
                              print(out, {{"hash", caromi::hashString(std::string_view(args[0]))}});
                              return 0;
                            });

const Registrar rackCommand("rack", "rack SEED",
                            [](const Args& args, std::istream&, std::ostream& out) {
                              expectArgs(args, 1, "rack SEED");
                              // The output is a complete game document: it can be piped to
                              // `snapshot` as it stands, or placed under `game` for `shot`.
                              print(out,
                                    gameToJson(Game(caromi::Mode::cpu, 0, parseSeed(args[0]))));
                              return 0;
                            });

const Registrar dailyCommand(
    "daily", "daily YYYY-MM-DD", [](const Args& args, std::istream&, std::ostream& out) {
      expectArgs(args, 1, "daily YYYY-MM-DD");
      // The date is checked first because it is then used twice, to derive the rack seed and as
      // the `day` the game carries.
      if (!caromi::proto::isDateKey(args[0]))
        throw UsageError("the date must be a real date as YYYY-MM-DD");
      std::uint32_t seed = caromi::dailySeed(args[0]);
      print(out, gameToJson(Game(caromi::Mode::daily, 0, seed, args[0], {"You", ""})));
      return 0;
    });

// Plays one shot from start to finish: load the game, strike, step until the balls are done,
// settle. It reports what happened during the shot, the ruling and the resulting game.
const Registrar shotCommand("shot", "shot < {\"game\", \"angle\", \"power\", \"spin\"}",
                            [](const Args& args, std::istream& in, std::ostream& out) {
                              expectArgs(args, 0,
                                         "shot < {\"game\", \"angle\", \"power\", \"spin\"}");
                              json doc = readJson(in);
                              if (!doc.is_object() || !doc.contains("game"))
                                throw UsageError("missing 'game'");
                              Game game = gameFromJson(doc.at("game"));
                              // Angle and power must be given; a missing spin means 0.
                              double angle = numberField(doc, "angle", std::nullopt);
                              double power = numberField(doc, "power", std::nullopt);
                              double spin = numberField(doc, "spin", 0.0);
                              // Both checks come before shoot(), so a finished game or a missing
                              // cue ball ends in a message and not in a simulated shot.
                              if (game.over) throw UsageError("the game is over");
                              if (!game.cue().on)
                                throw UsageError("the cue ball is not on the table");

                              game.shoot(angle, power, spin);
                              long steps = 0;
                              // The count includes the last step, the one that returns false:
                              // results of true, true, false give `steps` = 3, and the smallest
                              // possible value is 1.
                              do {
                                ++steps;
                              } while (game.step());

                              ordered_json pots = ordered_json::array();
                              // The events are left to gather over all the steps, unlike in
                              // `selfplay`, so this covers the pots of the whole shot.
                              for (const auto& p : game.ev.pots)
                                pots.push_back({p.n, p.p});
                              ordered_json result;
                              result["steps"] = steps;
                              result["firstHit"] = game.firstHit;
                              result["potted"] = game.potted;
                              result["railAfter"] = game.railAfter;
                              // Hits and rails are reported as totals only; pots are listed one by
                              // one.
                              result["hits"] = game.ev.hits.size();
                              result["rails"] = game.ev.rails.size();
                              result["pots"] = std::move(pots);
                              // The shot's own facts are copied above, before settle() acts on the
                              // game. The game is written after it, so `game` shows the position
                              // the next shot starts from.
                              caromi::SettleResult settled = game.settle();
                              result["result"] = settleResultToJson(settled);
                              result["game"] = gameToJson(game);
                              print(out, result);
                              return 0;
                            });

const Registrar snapshotCommand("snapshot", "snapshot < GAME",
                                [](const Args& args, std::istream& in, std::ostream& out) {
                                  expectArgs(args, 0, "snapshot < GAME");
                                  // The input is the game document itself, not an object with a
                                  // `game` key as `shot` expects. gameFromJson rejects anything
                                  // that is not an object.
                                  Game game = gameFromJson(readJson(in));
                                  print(out, caromi::runSnapshotToJson(game.snapshot()));
                                  return 0;
                                });

}  // namespace
}  // namespace lab
