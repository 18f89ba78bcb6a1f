// The self-play soak: whole games driven by the computer's planner in any
// mode, with the rules' invariants checked after every shot. Each game is
// fixed by its own seed, so any failure replays alone with --games 1.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "ai/planner.h"
#include "core/replay.h"
#include "core/rng.h"
#include "lab.h"

namespace lab {
namespace {

using caromi::Game;
using caromi::Group;
using caromi::Mode;
using caromi::SettleResult;
using nlohmann::ordered_json;

constexpr int MAX_SHOTS = 500;        // a game still running after this many never ends
constexpr int MAX_STEPS = 300 * 600;  // ten minutes of simulated time for one shot
// Table units a placed cue ball may sit into a neighbour: placements are
// searched at fixed steps, so a legal spot may lie a few thousandths of a unit
// inside contact distance.
constexpr double OVERLAP_SLACK = 0.01;
// Table units two balls may overlap by once the shot has settled. Contact
// pushes act pair by pair within a step, so a later pair can push a ball back
// into an earlier neighbour; when that ball stops in the same step the pair is
// at rest and stays as it is until one of them moves. The residue seen is
// under half a unit; a full unit is half a pixel at 1100 x 800, so anything
// beyond it is a real fault (the closest pair seen is reported).
constexpr double RESTING_OVERLAP = 1.0;
// ... unless neither has moved since the rack, whose jitter (0.3 each way on
// each axis per ball) may leave neighbours up to 0.6 * sqrt(2) into each other.
constexpr double RACK_OVERLAP = 0.85;
constexpr int FIRST_DAY = 730120;  // 2000-01-01 as days from 0000-03-01
constexpr int DAILY_DAYS = 36525;  // daily tables drawn from a hundred years
constexpr std::uint32_t PLAN_SALT = 0x9e3779b9u;
constexpr std::size_t MAX_REPORTED = 20;  // failures listed in full

const char* SOAK_USAGE = "soak --games N --mode cpu|two|practice|daily --levels A,B [--seed S]";

// The calendar date `days` after 0000-03-01, as YYYY-MM-DD.
std::string dateFromDays(int days) {
  const int era = days / 146097, doe = days % 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int d = doy - (153 * mp + 2) / 5 + 1;
  const int m = mp < 10 ? mp + 3 : mp - 9;
  const int y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", y, m, d);
  return out;
}

Game newGame(Mode mode, const std::array<int, 2>& levels, std::uint32_t seed) {
  if (mode == Mode::daily) {
    const std::string day = dateFromDays(FIRST_DAY + static_cast<int>(seed % DAILY_DAYS));
    return Game(mode, levels[0], caromi::dailySeed(day), day, {"Computer", ""});
  }
  Game game(mode, levels[1], seed, {}, {"Computer 1", "Computer 2"});
  game.players[0].cpu = true;
  game.players[1].cpu = !game.solo();
  if (!game.solo()) game.breaker = game.turn = static_cast<int>(seed % 2);
  return game;
}

int onCount(const Game& g) {
  int n = 0;
  for (int i = 1; i < 16; ++i)
    n += g.ball(i).on ? 1 : 0;
  return n;
}

// What a shot may be judged against: the state just before it.
struct Before {
  std::array<bool, 16> on;
  std::array<Group, 2> groups;
  bool open;
  int turn, fouls, shots, pots, objectsOn;
};

Before before(const Game& g) {
  Before b{};
  for (int i = 0; i < 16; ++i)
    b.on[static_cast<std::size_t>(i)] = g.ball(i).on;
  b.groups = {g.players[0].group, g.players[1].group};
  b.open = g.open;
  b.turn = g.turn;
  b.fouls = g.fouls;
  b.shots = g.shots[0] + g.shots[1];
  b.pots = g.pots[0] + g.pots[1];
  b.objectsOn = onCount(g);
  return b;
}

// The balls: all sixteen in their places, at rest, on the table and apart.
bool asRacked(const Game& g, const Game& start, int n) {
  return g.ball(n).x == start.ball(n).x && g.ball(n).y == start.ball(n).y;
}

std::string checkBalls(const Game& g, const Game& start, double& closest) {
  for (int i = 0; i < 16; ++i) {
    const caromi::Ball& b = g.ball(i);
    if (b.n != i) return "ball " + std::to_string(i) + " carries number " + std::to_string(b.n);
    if (!b.on) continue;
    if (b.vx != 0 || b.vy != 0) return "ball " + std::to_string(i) + " still moving at rest";
    if (!std::isfinite(b.x) || !std::isfinite(b.y) || b.x < 0 || b.x > caromi::TW || b.y < 0 ||
        b.y > caromi::TH)
      return "ball " + std::to_string(i) + " off the table";
    for (int j = i + 1; j < 16; ++j) {
      const caromi::Ball& c = g.ball(j);
      if (!c.on) continue;
      const double d = std::hypot(b.x - c.x, b.y - c.y);
      const bool racked = asRacked(g, start, i) && asRacked(g, start, j);
      if (!racked) closest = std::min(closest, d);
      if (d < 2 * caromi::BALL_R - (racked ? RACK_OVERLAP : RESTING_OVERLAP))
        return "balls " + std::to_string(i) + " and " + std::to_string(j) + " overlap at rest";
    }
  }
  return {};
}

std::string checkGroups(const Game& g, const Before& b) {
  const Group a = g.players[0].group, c = g.players[1].group;
  if (g.solo()) return a == Group::none && c == Group::none ? "" : "a group in a solo game";
  if (g.open != (a == Group::none) || g.open != (c == Group::none))
    return "open table and groups disagree";
  if (!g.open && a == c) return "both players hold the same group";
  if (!b.open && (b.groups[0] != a || b.groups[1] != c)) return "groups changed once assigned";
  if (b.open != g.open && g.open) return "the table opened again";
  return {};
}

std::string checkCounts(const Game& g, const Before& b, const SettleResult& r, bool cueIn) {
  // Object balls leave the table only by going in, and only the 8 comes back.
  const int expected = b.objectsOn - static_cast<int>(r.potted.size()) + (r.respot8 ? 1 : 0);
  if (onCount(g) != expected) return "object balls on the table do not add up";
  for (int i = 1; i < 16; ++i) {
    if (!b.on[static_cast<std::size_t>(i)] && g.ball(i).on && !(i == 8 && r.respot8))
      return "ball " + std::to_string(i) + " came back";
  }
  const bool eightIn = std::find(r.potted.begin(), r.potted.end(), 8) != r.potted.end();
  const int scored = static_cast<int>(r.potted.size()) - (eightIn && !g.solo() ? 1 : 0);
  if (g.pots[0] + g.pots[1] != b.pots + scored) return "pot counts do not add up";
  const int extra = g.solo() && cueIn ? 1 : 0;  // a scratch costs a shot alone
  if (g.shots[0] + g.shots[1] != b.shots + 1 + extra) return "shot counts do not add up";
  const bool foulCounted = g.solo() ? cueIn : !r.foul.empty() && !r.over;
  if (g.fouls != b.fouls + (foulCounted ? 1 : 0)) return "foul count does not add up";
  return {};
}

std::string checkTurn(const Game& g, const Before& b, const SettleResult& r) {
  if (g.turn != 0 && g.turn != 1) return "the turn is no player";
  if (r.over) {
    if (!g.over || g.winner != r.winner || (g.winner != 0 && g.winner != 1))
      return "an ended game without a winner";
    return {};
  }
  if (g.over) return "the game ended without saying so";
  if (!g.cue().on) return "no cue ball after the shot";
  if (g.solo()) return g.turn == 0 ? "" : "a solo game passed the turn";
  if (!r.foul.empty()) {
    if (g.turn == b.turn || !g.hand) return "a foul without ball in hand for the other player";
  } else if (r.keep != (g.turn == b.turn)) {
    return "the turn does not follow the shot";
  }
  return {};
}

std::string checkShot(const Game& g, const Game& start, const Before& b, const SettleResult& r,
                      bool cueIn, double& closest) {
  for (const std::string& why : {checkBalls(g, start, closest), checkGroups(g, b),
                                 checkCounts(g, b, r, cueIn), checkTurn(g, b, r)})
    if (!why.empty()) return why;
  return {};
}

// Where the planner put the cue ball with ball in hand must be a legal spot.
std::string checkPlacement(const Game& g, bool kitchen) {
  const caromi::Ball& c = g.cue();
  if (!c.on) return "ball in hand left no cue ball";
  if (kitchen && c.x > caromi::HEAD_X) return "the cue ball placed beyond the head string";
  for (int n = 1; n < 16; ++n) {
    const caromi::Ball& b = g.ball(n);
    if (b.on && std::hypot(b.x - c.x, b.y - c.y) < 2 * caromi::BALL_R - OVERLAP_SLACK)
      return "the cue ball placed on ball " + std::to_string(n);
  }
  return {};
}

struct Failure {
  std::uint32_t seed;
  int shot;
  std::string what;
};

struct GameOutcome {
  int shots = 0;
  std::optional<Failure> failure;
};

GameOutcome playGame(Mode mode, const std::array<int, 2>& levels, std::uint32_t seed,
                     double& closest) {
  Game game = newGame(mode, levels, seed);
  const Game start = game.clone();
  caromi::Rng plans(seed ^ PLAN_SALT);
  GameOutcome out;
  auto fail = [&](std::string what) {
    out.failure = Failure{seed, out.shots, std::move(what)};
    return out;
  };
  while (!game.over) {
    if (out.shots >= MAX_SHOTS) return fail("the game never ends");
    const bool hand = game.hand, kitchen = game.kitchen;
    caromi::Rng rng(static_cast<std::uint32_t>(plans.integer(0, 999999999)));
    const int level = levels[static_cast<std::size_t>(game.solo() ? 0 : game.turn)];
    const caromi::ShotPlan plan = caromi::planShot(game, level, rng);
    if (hand) {
      if (auto why = checkPlacement(game, kitchen); !why.empty()) return fail(why);
    }
    if (!std::isfinite(plan.angle) || !std::isfinite(plan.power) || !std::isfinite(plan.spin))
      return fail("the planner chose a shot that is no number");
    const Before b = before(game);
    game.shoot(plan.angle, plan.power, plan.spin);
    ++out.shots;
    if (game.runToRest(MAX_STEPS) >= MAX_STEPS) return fail("a shot that never stops");
    const bool cueIn = std::find(game.potted.begin(), game.potted.end(), 0) != game.potted.end();
    const SettleResult r = game.settle();
    game.ev.clear();
    if (auto why = checkShot(game, start, b, r, cueIn, closest); !why.empty()) return fail(why);
  }
  return out;
}

std::array<int, 2> parseLevels(const std::string& value) {
  auto comma = value.find(',');
  if (comma == std::string::npos) throw UsageError("--levels takes A,B");
  std::array<int, 2> levels{};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string part = i == 0 ? value.substr(0, comma) : value.substr(comma + 1);
    const long long v = parseInteger(part, "a level");
    if (v < 0 || v > 2) throw UsageError("levels must be 0, 1 or 2");
    levels[i] = static_cast<int>(v);
  }
  return levels;
}

const Registrar soakCommand(
    "soak", SOAK_USAGE, [](const Args& args, std::istream&, std::ostream& out) {
      long long games = -1;
      std::optional<Mode> mode;
      std::optional<std::array<int, 2>> levels;
      std::uint32_t seed = 1;
      for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) throw UsageError(std::string("usage: caromi-lab ") + SOAK_USAGE);
        const std::string& key = args[i];
        const std::string& value = args[i + 1];
        if (key == "--games") {
          games = parseInteger(value, "--games");
          if (games < 1 || games > 10000000) throw UsageError("--games must be from 1 to 10000000");
        } else if (key == "--mode") {
          mode = caromi::parseMode(value);
          if (!mode) throw UsageError("--mode must be cpu, two, practice or daily");
        } else if (key == "--levels") {
          levels = parseLevels(value);
        } else if (key == "--seed") {
          const long long s = parseInteger(value, "--seed");
          if (s < 0 || s > 0xFFFFFFFFll) throw UsageError("--seed must be from 0 to 4294967295");
          seed = static_cast<std::uint32_t>(s);
        } else {
          throw UsageError("unknown option '" + key + "'");
        }
      }
      if (games < 0 || !mode || !levels)
        throw UsageError(std::string("usage: caromi-lab ") + SOAK_USAGE);

      const auto start = std::chrono::steady_clock::now();
      long long shots = 0, failed = 0;
      double closest = std::numeric_limits<double>::infinity();
      ordered_json failures = ordered_json::array();
      for (long long g = 0; g < games; ++g) {
        const auto gameSeed = static_cast<std::uint32_t>(seed + static_cast<std::uint32_t>(g));
        const GameOutcome o = playGame(*mode, *levels, gameSeed, closest);
        shots += o.shots;
        if (!o.failure) continue;
        ++failed;
        if (failures.size() < MAX_REPORTED)
          failures.push_back(
              {{"seed", o.failure->seed}, {"shot", o.failure->shot}, {"what", o.failure->what}});
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const ordered_json result = {
          {"mode", std::string(caromi::modeName(*mode))},
          {"levels", {(*levels)[0], (*levels)[1]}},
          {"games", games},
          {"shots", shots},
          {"failed", failed},
          {"failures", std::move(failures)},
          {"closestAtRest", std::isfinite(closest) ? ordered_json(closest) : ordered_json(nullptr)},
          {"seconds", seconds},
          {"gamesPerSecond", seconds > 0 ? static_cast<double>(games) / seconds : 0.0}};
      out << result.dump() << "\n";
      return failed == 0 ? 0 : 1;
    });

}  // namespace
}  // namespace lab
