/*
 * Converts a Game to the lab's JSON form and back, and writes a settle result in one direction.
 * gameToJson emits each field under the key gameFromJson looks for, so a key renamed on one side
 * must be renamed on the other. Reading starts from a freshly built Game and overlays what the
 * document gives. The small field readers return the value they were handed when a key is absent
 * and throw UsageError when it is present with the wrong type.
 */
#include "game_doc.h"

#include <cmath>

#include "app/run_json.h"
#include "lab.h"

namespace lab {

using caromi::Game;
using caromi::Group;
using nlohmann::json;
using nlohmann::ordered_json;

// ordered_json keeps insertion order, where plain json would sort the keys, so the order of these
// assignments is the order in the output.
ordered_json gameToJson(const Game& game) {
  ordered_json j;
  j["mode"] = std::string(caromi::modeName(game.mode));
  j["level"] = game.level;
  j["day"] = game.day;
  ordered_json players = ordered_json::array();
  for (const auto& p : game.players) {
    players.push_back({{"name", p.name}, {"group", caromi::groupJson(p.group)}, {"cpu", p.cpu}});
  }
  j["players"] = std::move(players);
  j["turn"] = game.turn;
  j["open"] = game.open;
  j["broke"] = game.broke;
  j["hand"] = game.hand;
  j["kitchen"] = game.kitchen;
  j["over"] = game.over;
  j["winner"] = game.winner;
  j["reason"] = game.reason;
  j["shots"] = {game.shots[0], game.shots[1]};
  j["pots"] = {game.pots[0], game.pots[1]};
  j["breaker"] = game.breaker;
  j["fouls"] = game.fouls;
  ordered_json balls = ordered_json::array();
  for (const auto& b : game.balls) {
    // The braces make a four-element array, not an object. gameFromJson reads the same slots by
    // index, so their order is part of the format.
    balls.push_back({b.n, caromi::jsonNumber(b.x), caromi::jsonNumber(b.y), b.on});
  }
  j["balls"] = std::move(balls);
  return j;
}

namespace {
int intField(const json& doc, const char* key, int fallback) {
  if (!doc.contains(key)) return fallback;
  auto v = caromi::jsonInt(doc.at(key));
  if (!v) throw UsageError(std::string("'") + key + "' must be a whole number");
  return *v;
}

// The fallback covers only an absent key; an explicit null is not a boolean and throws.
bool boolField(const json& doc, const char* key, bool fallback) {
  if (!doc.contains(key)) return fallback;
  if (!doc.at(key).is_boolean()) throw UsageError(std::string("'") + key + "' must be a boolean");
  return doc.at(key).get<bool>();
}

std::string textField(const json& doc, const char* key, const std::string& fallback) {
  if (!doc.contains(key)) return fallback;
  if (!doc.at(key).is_string()) throw UsageError(std::string("'") + key + "' must be a string");
  return doc.at(key).get<std::string>();
}

// `fallback` is a copy and doubles as the result: once the shape is checked both slots are
// overwritten, so [3, 1] returns {3, 1} and nothing of the default is left.
std::array<int, 2> pairField(const json& doc, const char* key, std::array<int, 2> fallback) {
  if (!doc.contains(key)) return fallback;
  const json& v = doc.at(key);
  if (!v.is_array() || v.size() != 2) throw UsageError(std::string("'") + key + "' must be [a, b]");
  for (std::size_t i = 0; i < 2; ++i) {
    auto n = caromi::jsonInt(v[i]);
    if (!n) throw UsageError(std::string("'") + key + "' must hold whole numbers");
    fallback[i] = *n;
  }
  return fallback;
}
}  // namespace

Game gameFromJson(const json& doc) {
  if (!doc.is_object()) throw UsageError("the game document must be a JSON object");
  auto mode = caromi::parseMode(textField(doc, "mode", "cpu"));
  if (!mode) throw UsageError("'mode' must be cpu, two, practice or daily");

  // The fixed rack seed 1 does not show in the result, since `balls` is required and replaces
  // every ball's position below. The other constructor values do matter: they are the defaults for
  // the keys read next.
  Game game(*mode, intField(doc, "level", 0), 1, textField(doc, "day", ""));
  if (doc.contains("players")) {
    const json& players = doc.at("players");
    if (!players.is_array() || players.size() != 2) {
      throw UsageError("'players' must hold two players");
    }
    for (std::size_t i = 0; i < 2; ++i) {
      const json& p = players[i];
      if (!p.is_object()) throw UsageError("a player must be an object");
      auto& player = game.players[i];
      player.name = textField(p, "name", player.name);
      // Presence is tested apart from the value because null is itself a valid group. An absent
      // key keeps the constructor's group, while an unreadable value leaves `g` empty and throws.
      if (p.contains("group")) {
        auto g = caromi::groupFromJson(p.at("group"));
        if (!g) throw UsageError("a player's group must be \"solids\", \"stripes\" or null");
        player.group = *g;
      }
      player.cpu = boolField(p, "cpu", player.cpu);
    }
  }
  game.turn = intField(doc, "turn", game.turn);
  if (game.turn != 0 && game.turn != 1) throw UsageError("'turn' must be 0 or 1");
  game.open = boolField(doc, "open", game.open);
  game.broke = boolField(doc, "broke", game.broke);
  game.hand = boolField(doc, "hand", game.hand);
  game.kitchen = boolField(doc, "kitchen", game.kitchen);
  game.over = boolField(doc, "over", game.over);
  game.winner = intField(doc, "winner", game.winner);
  game.reason = textField(doc, "reason", game.reason);
  game.shots = pairField(doc, "shots", game.shots);
  game.pots = pairField(doc, "pots", game.pots);
  game.breaker = intField(doc, "breaker", game.breaker);
  if (game.breaker != 0 && game.breaker != 1) throw UsageError("'breaker' must be 0 or 1");
  game.fouls = intField(doc, "fouls", game.fouls);

  if (!doc.contains("balls")) throw UsageError("the game document needs 'balls'");
  const json& balls = doc.at("balls");
  if (!balls.is_array() || balls.size() != 16) throw UsageError("'balls' must hold 16 balls");
  // Sixteen entries, each numbered 0 to 15 with no repeat, must cover every ball once, so no
  // separate search for a missing ball is needed.
  std::array<bool, 16> seen{};
  for (const json& b : balls) {
    if (!b.is_array() || b.size() != 4) throw UsageError("each ball must be [n, x, y, on]");
    auto n = caromi::jsonInt(b[0]);
    // The order of the tests matters: `n` must hold a value before it is read, and be in range
    // before it indexes `seen`.
    if (!n || *n < 0 || *n > 15 || seen[static_cast<std::size_t>(*n)]) {
      throw UsageError("ball numbers must be 0 to 15, each once");
    }
    seen[static_cast<std::size_t>(*n)] = true;
    if (!b[1].is_number() || !b[2].is_number()) throw UsageError("ball x and y must be numbers");
    double x = b[1].get<double>(), y = b[2].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) throw UsageError("ball x and y must be finite");
    bool on;
    if (b[3].is_boolean()) {
      on = b[3].get<bool>();
    } else if (auto flag = caromi::jsonInt(b[3]); flag && (*flag == 0 || *flag == 1)) {
      // Besides true and false, the numbers 1 and 0 are accepted; 2 falls through to the error.
      on = *flag == 1;
    } else {
      throw UsageError("ball 'on' must be a boolean");
    }
    // The ball is fetched by its number, not by its place in the array, so the entries may come in
    // any order.
    auto& ball = game.ball(*n);
    ball.x = x;
    ball.y = y;
    ball.on = on;
    // The document carries no velocities, so a loaded table is at rest.
    ball.vx = ball.vy = 0;
  }
  return game;
}

ordered_json settleResultToJson(const caromi::SettleResult& r) {
  ordered_json j;
  j["foul"] = r.foul;
  j["keep"] = r.keep;
  j["assigned"] = caromi::groupJson(r.assigned);
  j["over"] = r.over;
  j["winner"] = r.winner;
  j["reason"] = r.reason;
  j["potted"] = r.potted;
  j["respot8"] = r.respot8;
  return j;
}

}  // namespace lab
