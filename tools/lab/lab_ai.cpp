// Subcommands for the computer opponent: aim casts, candidate shots, plans
// and whole games between computer players.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <sstream>

#include "ai/aim.h"
#include "ai/planner.h"
#include "game_doc.h"
#include "lab.h"

namespace lab {
namespace {

using caromi::Game;
using nlohmann::json;
using nlohmann::ordered_json;

// Checks only that `game` is there, which lets callers use doc.at("game") directly; gameFromJson
// judges what is inside it.
json readDoc(std::istream& in) {
  json doc = json::parse(readAll(in));
  if (!doc.is_object() || !doc.contains("game")) throw UsageError("missing 'game'");
  return doc;
}

// There is no default: a missing key throws just like a wrong type. The tests run left to right,
// so the value is read only once it is known to exist and be a number. Whole numbers pass too and
// come back as double.
double number(const json& doc, const char* key) {
  if (!doc.contains(key) || !doc.at(key).is_number() || !std::isfinite(doc.at(key).get<double>())) {
    throw UsageError(std::string("'") + key + "' must be a finite number");
  }
  return doc.at(key).get<double>();
}

// Shared by `shots` and `plan`. The cue ball placement is left out here; planCommand adds it as
// `place`.
ordered_json shotJson(const caromi::ShotPlan& s) {
  return {{"angle", s.angle}, {"power", s.power}, {"spin", s.spin},
          {"score", s.score}, {"ball", s.ball},   {"pocket", s.pocket}};
}

// These commands take all their input from stdin, so any argument is refused before stdin is read.
void noArgs(const Args& args, const char* usage) {
  if (!args.empty()) throw UsageError(std::string("usage: caromi-lab ") + usage);
}

const Registrar castCommand("cast", "cast < {\"game\", \"angle\"}",
                            [](const Args& args, std::istream& in, std::ostream& out) {
                              noArgs(args, "cast < {\"game\", \"angle\"}");
                              json doc = readDoc(in);
                              // The game is parsed before the angle is looked up, so when both are
                              // bad the message is about the game.
                              Game game = gameFromJson(doc.at("game"));
                              caromi::CastResult r = caromi::castAim(game, number(doc, "angle"));
                              ordered_json j = {{"ball", r.ball}, {"x", r.x},   {"y", r.y},
                                                {"nx", r.nx},     {"ny", r.ny}, {"cut", r.cut},
                                                {"tx", r.tx},     {"ty", r.ty}};
                              out << j.dump() << "\n";
                              return 0;
                            });

const Registrar shotsCommand("shots", "shots < {\"game\"}",
                             [](const Args& args, std::istream& in, std::ostream& out) {
                               noArgs(args, "shots < {\"game\"}");
                               Game game = gameFromJson(readDoc(in).at("game"));
                               // Starting from an explicit array makes a position without
                               // candidates print [] and not null.
                               ordered_json list = ordered_json::array();
                               for (const auto& s : caromi::findShots(game))
                                 list.push_back(shotJson(s));
                               out << ordered_json{{"candidates", std::move(list)}}.dump() << "\n";
                               return 0;
                             });

const Registrar planCommand(
    "plan", "plan < {\"game\", \"level\", \"seed\"}",
    [](const Args& args, std::istream& in, std::ostream& out) {
      noArgs(args, "plan < {\"game\", \"level\", \"seed\"}");
      json doc = readDoc(in);
      Game game = gameFromJson(doc.at("game"));
      // The level to plan at is this top-level key, passed on separately from the `level` inside
      // `game`.
      double level = number(doc, "level");
      double seed = number(doc, "seed");
      if (level != std::floor(level) || level < 0 || level > 2) {
        throw UsageError("'level' must be 0, 1 or 2");
      }
      // Comparing with the floor rejects 1.5 but accepts 1.0. A double holds every whole number up
      // to 4294967295 exactly, so the cast to 32 bits below loses nothing.
      if (seed != std::floor(seed) || seed < 0 || seed > 4294967295.0) {
        throw UsageError("'seed' must be a whole number from 0 to 4294967295");
      }
      if (game.over) throw UsageError("the game is over");
      caromi::Rng rng(static_cast<std::uint32_t>(seed));
      caromi::ShotPlan plan = caromi::planShot(game, static_cast<int>(level), rng);
      ordered_json p = shotJson(plan);
      // Both arms must have one type, hence the explicit ordered_json around nullptr; `place` is
      // null when the plan places no ball.
      p["place"] = plan.place ? ordered_json{{"x", plan.place->x}, {"y", plan.place->y}}
                              : ordered_json(nullptr);
      // The game is echoed with every key written out, including those the input left to their
      // defaults.
      out << ordered_json{{"plan", std::move(p)}, {"game", gameToJson(game)}}.dump() << "\n";
      return 0;
    });

struct Percentiles {
  double p50, p99, max;
};

// Picks percentiles by nearest rank, so each result is a measured sample and never an
// interpolation. The vector is taken by value because it gets sorted. With 10 samples, p50 is
// ceil(5) - 1 = index 4, the fifth smallest, and p99 is ceil(9.9) - 1 = index 9, the largest.
Percentiles percentiles(std::vector<double> ms) {
  // back() and the index arithmetic below need at least one sample.
  if (ms.empty()) return {0, 0, 0};
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(ms.size()))) - 1;
    return ms[std::min(i, ms.size() - 1)];
  };
  return {at(0.5), at(0.99), ms.back()};
}

int parseLevel(const std::string& text) {
  long long v = parseInteger(text, "a level");
  if (v < 0 || v > 2) throw UsageError("levels must be 0, 1 or 2");
  return static_cast<int>(v);
}

const char* SELFPLAY_USAGE = "selfplay --games N --levels A,B [--seed S]";

const Registrar selfplayCommand(
    "selfplay", SELFPLAY_USAGE, [](const Args& args, std::istream&, std::ostream& out) {
      // -1 marks an option not given yet. `--games` and `--levels` are required; the seed falls
      // back to 1.
      long long games = -1;
      std::array<int, 2> levels{-1, -1};
      std::uint32_t seed = 1;
      for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
          throw UsageError(std::string("usage: caromi-lab ") + SELFPLAY_USAGE);
        const std::string& key = args[i];
        const std::string& value = args[i + 1];
        if (key == "--games") {
          games = parseInteger(value, "--games");
          if (games < 1 || games > 100000) throw UsageError("--games must be from 1 to 100000");
        } else if (key == "--levels") {
          auto comma = value.find(',');
          if (comma == std::string::npos) throw UsageError("--levels takes A,B");
          // "0,2" splits into "0" and "2". Both slots are set together, so testing levels[0] after
          // the loop is enough to know the option was given.
          levels = {parseLevel(value.substr(0, comma)), parseLevel(value.substr(comma + 1))};
        } else if (key == "--seed") {
          long long s = parseInteger(value, "--seed");
          if (s < 0 || s > 0xFFFFFFFFll) throw UsageError("--seed must be from 0 to 4294967295");
          seed = static_cast<std::uint32_t>(s);
        } else {
          throw UsageError("unknown option '" + key + "'");
        }
      }
      if (games < 0 || levels[0] < 0)
        throw UsageError(std::string("usage: caromi-lab ") + SELFPLAY_USAGE);

      // Every random choice descends from this generator: one draw for each game's rack, then one
      // for each shot. Adding or reordering draws changes all the games that follow under the same
      // seed.
      caromi::Rng master(seed);
      std::array<int, 2> wins{0, 0};
      long totalShots = 0, totalFouls = 0, unfinished = 0;
      std::map<int, std::vector<double>> planMs;
      for (long long g = 0; g < games; ++g) {
        // Scales a fraction to the 32-bit range, so 0.5 becomes 2147483648. The cast relies on
        // next() staying below 1.
        auto rackSeed = static_cast<std::uint32_t>(master.next() * 4294967296.0);
        Game game(caromi::Mode::cpu, levels[1], rackSeed, {}, {"Computer 1", "Computer 2"});
        game.players[0].cpu = true;
        // Even games are broken by player 0 and odd ones by player 1, so 5 games give player 0
        // three breaks. The turn has to follow the breaker.
        game.breaker = static_cast<int>(g % 2);
        game.turn = game.breaker;
        int shots = 0;
        // `shots` counts those already taken, so a game may run to 501 shots; if it is still going
        // then, it counts as unfinished.
        while (!game.over && shots <= 500) {
          // Each plan gets its own generator, so however many numbers planShot draws, the master
          // sequence stays in step.
          caromi::Rng rng(static_cast<std::uint32_t>(master.integer(0, 999999999)));
          const int level = levels[static_cast<std::size_t>(game.turn)];
          // Only planShot is timed; the simulation of the shot falls outside the measurement.
          auto start = std::chrono::steady_clock::now();
          caromi::ShotPlan plan = caromi::planShot(game, level, rng);
          auto took = std::chrono::steady_clock::now() - start;
          planMs[level].push_back(std::chrono::duration<double, std::milli>(took).count());
          game.shoot(plan.angle, plan.power, plan.spin);
          // Nothing here reads the events, so they are dropped after every step instead of piling
          // up over the shot. The last step's events are cleared after settle().
          while (game.step())
            game.ev.clear();
          game.settle();
          game.ev.clear();
          ++shots;
        }
        if (game.over) {
          wins[static_cast<std::size_t>(game.winner)] += 1;
        } else {
          ++unfinished;
        }
        totalShots += game.shots[0] + game.shots[1];
        totalFouls += game.fouls;
      }
      ordered_json timing = ordered_json::object();
      // Samples are grouped by level, not by player: `--levels 1,1` gives a single entry "1"
      // holding both players' times. The map yields levels in ascending order.
      for (const auto& [level, ms] : planMs) {
        Percentiles p = percentiles(ms);
        timing[std::to_string(level)] = {{"p50", p.p50}, {"p99", p.p99}, {"max", p.max}};
      }
      // `wins` and `unfinished` are counts that add up to `games`, while `avgShots` and `fouls`
      // are averages per game, unfinished games included. `games` is at least 1, so the divisions
      // are defined.
      ordered_json result = {
          {"games", games},
          {"wins", {wins[0], wins[1]}},
          {"avgShots", static_cast<double>(totalShots) / static_cast<double>(games)},
          {"fouls", static_cast<double>(totalFouls) / static_cast<double>(games)},
          {"unfinished", unfinished},
          {"planMs", std::move(timing)}};
      out << result.dump() << "\n";
      return 0;
    });

}  // namespace
}  // namespace lab
