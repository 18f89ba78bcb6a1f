/*
 * Rebuilds a game from its recorded start and shots, and reduces its state to a short text for
 * comparison. startGame refuses out-of-range values before it hands over a game. shotProblem then
 * judges each shot against the current state without changing anything, and must come before
 * playShot, which performs no checks of its own. stateHash feeds the fields one after another into
 * a running 64-bit hash, so their order is part of the result.
 */
#include "core/replay.h"

#include <cmath>
#include <cstring>

#include "core/rng.h"

namespace caromi {

namespace {

// FNV-1a, 64 bits.
constexpr std::uint64_t FNV_OFFSET = 14695981039346656037ull;
constexpr std::uint64_t FNV_PRIME = 1099511628211ull;

struct Hasher {
  std::uint64_t h = FNV_OFFSET;
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      h ^= p[i];
      h *= FNV_PRIME;
    }
  }
  void number(std::int64_t v) {
    // Little-endian whatever the machine, so the hash is the same everywhere.
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
      b[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(v) >> (8 * i));
    bytes(b, sizeof b);
  }
  // Hashes the bit pattern rather than the value, so 0.0 and -0.0 give different hashes although
  // they compare equal.
  void real(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    number(static_cast<std::int64_t>(bits));
  }
};

}  // namespace

std::uint32_t dailySeed(std::string_view day) {
  return hashString(std::string_view("caromi-daily-" + std::string(day)));
}

std::optional<Game> startGame(const GameStart& start) {
  if (start.level < 0 || start.level > 2) return std::nullopt;
  if (start.breaker < 0 || start.breaker > 1) return std::nullopt;
  Game game(start.mode, start.level, start.seed, start.day, start.names);
  // Asked only now because solo() needs the constructed game. The solo rules count every pot for
  // player 0, so nobody else may break.
  if (game.solo() && start.breaker != 0) return std::nullopt;
  game.breaker = start.breaker;
  game.turn = start.breaker;
  return game;
}

std::optional<std::string> shotProblem(const Game& game, const Shot& shot) {
  if (game.over) return "the game is over";
  if (game.moving) return "the balls are still moving";
  if (!std::isfinite(shot.angle)) return "the angle must be a finite number";
  // Written as a negated range test so that NaN, which fails every comparison, is refused as well.
  if (!(shot.power >= 0 && shot.power <= 1)) return "the power must be from 0 to 1";
  if (!(shot.spin >= -1 && shot.spin <= 1)) return "the spin must be from -1 to 1";
  if (shot.place) {
    if (!game.hand) return "the cue ball can only be placed with ball in hand";
    const Ball& cue = game.cue();
    // A placement exactly where the cue ball already lies is accepted without asking canPlace.
    const bool unmoved = cue.on && cue.x == shot.place->x && cue.y == shot.place->y;
    if (!unmoved && !game.canPlace(shot.place->x, shot.place->y))
      return "the cue ball cannot be placed there";
  } else if (!game.cue().on) {
    return "the cue ball is not on the table";
  }
  return std::nullopt;
}

SettleResult playShot(Game& game, const Shot& shot) {
  if (shot.place) game.place(shot.place->x, shot.place->y);
  game.shoot(shot.angle, shot.power, shot.spin);
  // Events are dropped after every step so that the lists do not grow over a long shot; settle
  // works from potted, firstHit and railAfter instead.
  while (game.step())
    game.ev.clear();
  game.ev.clear();
  return game.settle();
}

std::string stateHash(const Game& game) {
  Hasher h;
  h.number(static_cast<int>(game.mode));
  for (const Ball& b : game.balls) {
    h.number(b.n);
    h.real(b.x);
    h.real(b.y);
    h.number(b.on);
  }
  for (std::int64_t v :
       {std::int64_t(game.turn), std::int64_t(game.open), std::int64_t(game.broke),
        std::int64_t(game.hand), std::int64_t(game.kitchen), std::int64_t(game.over),
        std::int64_t(game.winner), std::int64_t(game.breaker), std::int64_t(game.fouls)})
    h.number(v);
  for (int p = 0; p < 2; ++p) {
    const auto i = static_cast<std::size_t>(p);
    h.number(static_cast<int>(game.players[i].group));
    h.number(game.shots[i]);
    h.number(game.pots[i]);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the right: i = 0 puts the lowest four bits in out[15], and leading zeros are kept.
  for (int i = 0; i < 16; ++i)
    out[static_cast<std::size_t>(15 - i)] = HEX[(h.h >> (4 * i)) & 15];
  return out;
}

}  // namespace caromi
