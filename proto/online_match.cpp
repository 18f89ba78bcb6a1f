/*
 * Joins the contract's records to core's Game: shots and tables are converted at the edge, and the
 * game between is played by core's functions. A caller asks check first and then calls shoot,
 * which does not check again. clockRanOut and forfeit change the Game directly, and applyTable
 * overwrites it from a sent state. The runs of missed clocks live beside the Game and are not part
 * of the TableState.
 */
#include "proto/online_match.h"

namespace caromi::proto {

namespace {

Game freshGame(std::uint32_t seed, const std::array<std::string, 2>& names, int breaker) {
  GameStart start{.mode = Mode::two,
                  .level = 0,
                  .seed = seed,
                  .day = {},
                  .names = names,
                  .breaker = breaker == 1 ? 1 : 0};
  return *startGame(start);
}

}  // namespace

Shot coreShot(const OnlineShot& s) {
  Shot shot{.angle = s.angle, .power = s.power, .spin = s.spin, .place = {}};
  if (s.place) shot.place = Vec2{(*s.place)[0], (*s.place)[1]};
  return shot;
}

// Each ball goes to the slot of its own number, whatever its order in game.balls, because
// applyTable reads slot i back as ball i.
TableState tableOf(const Game& game) {
  TableState s;
  for (const Ball& b : game.balls)
    s.balls[static_cast<std::size_t>(b.n)] = {b.x, b.y, b.on};
  s.turn = game.turn;
  s.open = game.open;
  s.broke = game.broke;
  s.hand = game.hand;
  s.kitchen = game.kitchen;
  s.over = game.over;
  s.winner = game.winner;
  s.reason = game.reason;
  for (std::size_t p = 0; p < 2; ++p)
    s.groups[p] = static_cast<int>(game.players[p].group);
  s.shots = game.shots;
  s.pots = game.pots;
  s.breaker = game.breaker;
  s.fouls = game.fouls;
  return s;
}

// The refusals stand before the direct writes to `game`, so a bad group or winner leaves it as it
// was. A state that is over needs a winner: over with -1 is refused, while -1 in a running game
// passes.
bool applyTable(Game& game, const TableState& s) {
  RunSnapshot snap;
  snap.mode = game.mode;
  for (std::size_t i = 0; i < s.balls.size(); ++i)
    snap.balls[i] = {static_cast<int>(i), s.balls[i].x, s.balls[i].y, s.balls[i].on};
  snap.turn = s.turn;
  snap.open = s.open;
  snap.broke = s.broke;
  snap.hand = s.hand;
  snap.kitchen = s.kitchen;
  for (std::size_t p = 0; p < 2; ++p) {
    if (s.groups[p] < 0 || s.groups[p] > 2) return false;
    snap.groups[p] = static_cast<Group>(s.groups[p]);
  }
  snap.shots = s.shots;
  snap.pots = s.pots;
  snap.breaker = s.breaker;
  snap.fouls = s.fouls;
  if (s.winner < -1 || s.winner > 1 || (s.over && s.winner < 0)) return false;
  if (!game.restore(snap)) return false;
  // The snapshot is given none of these four, so they are set once restore has succeeded.
  game.moving = false;
  game.over = s.over;
  game.winner = s.winner;
  game.reason = s.reason;
  return true;
}

OnlineGame::OnlineGame(std::uint32_t seed, const std::array<std::string, 2>& names, int breaker)
    : game_(freshGame(seed, names, breaker)) {}

// The end of the game is tested before the turn, because forfeit leaves game_.turn on a seat.
ShotCheck OnlineGame::check(int seat, const OnlineShot& shot) const {
  if (game_.over) return {SHOT_NOT_NOW, "the game is over"};
  if (seat != game_.turn) return {SHOT_NOT_NOW, "it is not this seat's turn"};
  if (std::optional<std::string> problem = shotProblem(game_, coreShot(shot)))
    return {SHOT_IMPOSSIBLE, *problem};
  return {};
}

// Clears the shooter's run alone: misses {2, 1} become {0, 1} when seat 0 shoots.
SettleResult OnlineGame::shoot(int seat, const OnlineShot& shot) {
  misses_[static_cast<std::size_t>(seat)] = 0;
  return playShot(game_, coreShot(shot));
}

void OnlineGame::clockRanOut() {
  if (game_.over) return;
  const int seat = game_.turn;
  // The losing miss returns here, before the turn passes. With a limit of 3, a seat holding 2
  // misses reaches 3 and forfeits.
  if (++misses_[static_cast<std::size_t>(seat)] >= SHOT_CLOCK_MISSES_TO_LOSE)
    return forfeit(seat, online_text::OUT_OF_TIME);
  game_.turn = 1 - seat;
  game_.hand = true;
  // Before the break the cue ball stays behind the head string.
  if (game_.broke) game_.kitchen = false;
  // A cue ball that is off the table needs a spot before the next seat can place or strike it.
  if (!game_.cue().on) {
    const Vec2 spot = game_.freeSpot();
    game_.cue().x = spot.x;
    game_.cue().y = spot.y;
    game_.cue().on = true;
  }
}

// The first ending stands: a later call changes neither winner nor reason. `why` follows the name
// directly, so it must bring its own leading space.
void OnlineGame::forfeit(int seat, std::string_view why) {
  if (game_.over) return;
  game_.over = true;
  game_.winner = 1 - seat;
  game_.reason = game_.players[static_cast<std::size_t>(seat)].name + std::string(why);
}

}  // namespace caromi::proto
