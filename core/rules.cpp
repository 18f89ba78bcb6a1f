// Eight-ball rules, and the reduced rules of the solo modes, applied to what
// the simulation recorded once a shot has come to rest.
#include <algorithm>

#include "core/game.h"

namespace caromi {

namespace {
bool contains(const std::vector<int>& list, int n) {
  return std::find(list.begin(), list.end(), n) != list.end();
}
}  // namespace

void Game::spotCueBall() {
  Vec2 spot = freeSpot();
  Ball& c = cue();
  c.x = spot.x;
  c.y = spot.y;
  c.vx = 0;
  c.vy = 0;
  c.on = true;
}

// The solo modes return before the common end, so settleSolo keeps its own foul, hand and
// game-over state, and the turn never passes there.
SettleResult Game::settle() {
  moving = false;
  const int shooter = turn;
  const bool cuePotted = contains(potted, 0);

  SettleResult result;
  // With the cue ball left out, the helpers can take the size of this list as the number of object
  // balls potted.
  for (int n : potted) {
    if (n != 0) result.potted.push_back(n);
  }

  if (solo()) {
    settleSolo(result, cuePotted);
    return result;
  }

  if (!broke) {
    settleBreak(result, cuePotted);
  } else {
    settleOpenOrGroups(result, cuePotted, shooter);
  }

  // Common end.
  if (result.over) {
    over = true;
    winner = result.winner;
    reason = result.reason;
    return result;
  }
  if (!result.foul.empty()) {
    fouls += 1;
    turn = 1 - shooter;
    hand = true;
    kitchen = false;
    // A cue ball still on the table stays where it stopped; a potted one needs a position before
    // the opponent can place or play it.
    if (!cue().on) spotCueBall();
  } else if (!result.keep) {
    turn = 1 - shooter;
  }
  return result;
}

void Game::settleSolo(SettleResult& result, bool cuePotted) {
  broke = true;
  kitchen = false;
  pots[0] += static_cast<int>(result.potted.size());

  if (cuePotted) {
    result.foul = text::SCRATCH;
    fouls += 1;
    shots[0] += 1;
  } else if (firstHit == -1) {
    result.foul = text::NO_BALL_HIT;
  }
  // Only a scratch gives ball in hand. After a shot that hits nothing, the cue ball is played from
  // where it lies.
  if (cuePotted) {
    hand = true;
    spotCueBall();
  }
  result.keep = true;

  bool anyLeft = false;
  // The 8-ball counts like the others here: the table must be empty of all fifteen, in whatever
  // order they fell.
  for (int n = 1; n < 16; ++n)
    anyLeft = anyLeft || ball(n).on;
  if (!anyLeft) {
    result.over = true;
    result.winner = 0;
    over = true;
    winner = 0;
  }
}

// Potting the 8-ball on the break neither wins nor loses. It is put back and left out of the
// counts: with 8 and 3 potted, others is 1, and the shooter continues if there was no foul.
void Game::settleBreak(SettleResult& result, bool cuePotted) {
  broke = true;
  const bool eightIn = contains(result.potted, 8);
  if (eightIn) {
    result.respot8 = true;
    respot(8);
  }
  if (cuePotted) {
    result.foul = text::SCRATCH_BREAK;
  } else if (firstHit == -1) {
    result.foul = text::NO_BALL_HIT;
  }
  const int others = static_cast<int>(result.potted.size()) - (eightIn ? 1 : 0);
  result.keep = result.foul.empty() && others > 0;
  pots[static_cast<std::size_t>(turn)] += others;
}

// Reads open and the shooter's group as they stood for this shot, so it must run before groups are
// assigned. Otherwise a fair open-table shot that touched one group first and potted the other
// would become a wrong-group foul.
std::string_view Game::contactFoul(int shooter) const {
  const Player& me = players[static_cast<std::size_t>(shooter)];
  if (firstHit == -1) return text::NO_BALL_HIT;
  if (open && firstHit == 8) return text::HIT_EIGHT_FIRST;
  if (!open && onEight && firstHit != 8) return text::HAD_TO_HIT_EIGHT;
  if (!open && !onEight && groupOf(firstHit) != me.group) return text::WRONG_GROUP;
  return {};
}

bool Game::foulDecided() const {
  if (contains(potted, 0)) return true;
  if (solo() || !broke) return false;
  // While firstHit is still -1 a contact may yet come, so the missing hit that contactFoul would
  // report is not final.
  return firstHit >= 0 && !contactFoul(turn).empty();
}

void Game::settleOpenOrGroups(SettleResult& result, bool cuePotted, int shooter) {
  const int opponent = 1 - shooter;
  Player& me = players[static_cast<std::size_t>(shooter)];

  result.foul = contactFoul(shooter);
  // A cushion is required only when nothing was potted, and an earlier contact foul keeps its own
  // text.
  if (result.foul.empty() && result.potted.empty() && !railAfter) {
    result.foul = text::NO_CUSHION;
  }
  // Comes last so that a scratch replaces any other foul found for the shot.
  if (cuePotted) result.foul = text::SCRATCH;

  const bool eightIn = contains(result.potted, 8);
  pots[static_cast<std::size_t>(shooter)] +=
      static_cast<int>(result.potted.size()) - (eightIn ? 1 : 0);

  if (eightIn) {
    result.over = true;
    // Winning takes both conditions. A scratch while on the 8-ball loses as a foul, and a clean
    // pot with onEight false loses as too early.
    if (onEight && result.foul.empty()) {
      result.winner = shooter;
      result.reason = me.name + std::string(text::POTTED_EIGHT);
    } else {
      result.winner = opponent;
      result.reason = onEight ? text::FOUL_ON_EIGHT : text::EIGHT_TOO_EARLY;
    }
    return;
  }

  // The first object ball to drop decides for both players, even if balls of the other group
  // followed. The 8-ball cannot be among them, as that case has returned above.
  if (open && result.foul.empty() && !result.potted.empty()) {
    const Group g = groupOf(result.potted.front());
    me.group = g;
    players[static_cast<std::size_t>(opponent)].group = otherGroup(g);
    open = false;
    result.assigned = g;
  }
  bool ownPotted = false;
  // Runs after the assignment, so the pot that settled the groups counts as the shooter's own and
  // keeps the turn.
  for (int n : result.potted)
    ownPotted = ownPotted || (me.group != Group::none && groupOf(n) == me.group);
  result.keep = result.foul.empty() && !open && ownPotted;
}

}  // namespace caromi
