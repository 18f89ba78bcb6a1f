/*
 * Keeps finished games in a key-value store and puts them into words for the screens. A game's
 * document and its star sit under two prefixes with the same id, which is made from the end time.
 * keep and setStarred change the store and then trim it; list walks the ids and loads each through
 * find.
 */
#include "app/replays.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "ai/planner.h"
#include "platform/store.h"

namespace caromi {

namespace {

// Ids are the end time in milliseconds, zero-padded so that the store's byte
// order is the order of play.
constexpr int ID_DIGITS = 16;

// For example, 1700000000000 becomes "0001700000000000".
std::string idOf(long long ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", ID_DIGITS, ms);
  return buf;
}

// Undoes idOf and serves as the check on ids from outside. from_chars can stop early, so the whole
// text must have been used as well.
std::optional<long long> msOf(std::string_view id) {
  if (id.size() != ID_DIGITS) return std::nullopt;
  long long ms = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), ms);
  if (ec != std::errc() || end != id.data() + id.size() || ms < 0) return std::nullopt;
  return ms;
}

// Ids of stored replays, oldest first.
std::vector<std::string> storedIds(const Store& store) {
  // The order is that of store.keys(); trim and list both rely on it being ascending.
  std::vector<std::string> ids;
  for (const std::string& key : store.keys()) {
    // Star keys do not match here: after "caromi.replay" they go on with "-", where PREFIX has a
    // dot.
    if (!key.starts_with(ReplayShelf::PREFIX)) continue;
    std::string id = key.substr(ReplayShelf::PREFIX.size());
    if (msOf(id)) ids.push_back(std::move(id));
  }
  return ids;
}

std::string keyOf(std::string_view prefix, const std::string& id) {
  return std::string(prefix) + id;
}

}  // namespace

std::string_view refusalText(ReplayRefusal why) {
  switch (why) {
    case ReplayRefusal::notReplay:
      return "That file is not a caromi replay.";
    case ReplayRefusal::newer:
      return "That replay is from a newer caromi. Update caromi to watch it.";
    case ReplayRefusal::unplayable:
      return "That replay is damaged: its shots cannot be played.";
  }
  return "That file is not a caromi replay.";
}

std::optional<std::string> ReplayShelf::keep(const KeptGame& game, double wallMs) {
  long long ms = std::max(0LL, static_cast<long long>(std::floor(wallMs)));
  // Two games ending within the same millisecond (tests, a fast machine)
  // each keep their own key.
  while (store_.get(keyOf(PREFIX, idOf(ms))))
    ++ms;
  const std::string id = idOf(ms);
  // Trimming waits for a successful write, so a failed one costs no older replay.
  if (!store_.set(keyOf(PREFIX, id), format_.write(game)).ok) return std::nullopt;
  trim();
  return id;
}

void ReplayShelf::trim() {
  std::vector<std::string> ids = storedIds(store_);
  if (ids.size() <= KEEP) return;
  const std::size_t old = ids.size() - KEEP;
  // Only ids older than the newest KEEP are looked at. With 53 stored, the first three are: if one
  // has a star, two go and 52 remain.
  for (std::size_t i = 0; i < old; ++i) {
    if (store_.get(keyOf(STAR_PREFIX, ids[i]))) continue;
    store_.remove(keyOf(PREFIX, ids[i]));
  }
}

std::optional<ShelvedReplay> ReplayShelf::find(const std::string& id) const {
  const std::optional<long long> ms = msOf(id);
  if (!ms) return std::nullopt;
  const std::optional<std::string> text = store_.get(keyOf(PREFIX, id));
  if (!text) return std::nullopt;
  ReplayRefusal why{};
  std::optional<KeptGame> game = format_.read(*text, why);
  if (!game) return std::nullopt;
  // The time is read back from the id, so it includes any milliseconds keep added to find a free
  // key.
  return ShelvedReplay{.id = id,
                       .wallMs = static_cast<double>(*ms),
                       .starred = store_.get(keyOf(STAR_PREFIX, id)).has_value(),
                       .game = std::move(*game)};
}

std::vector<ShelvedReplay> ReplayShelf::list() const {
  std::vector<ShelvedReplay> out;
  std::vector<std::string> ids = storedIds(store_);
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    if (std::optional<ShelvedReplay> r = find(*it)) out.push_back(std::move(*r));
  }
  return out;
}

void ReplayShelf::setStarred(const std::string& id, bool starred) {
  // Without a stored replay no star is written, which would otherwise be left with nothing to
  // belong to.
  if (!msOf(id) || !store_.get(keyOf(PREFIX, id))) return;
  if (starred) {
    store_.set(keyOf(STAR_PREFIX, id), "1");
  } else {
    store_.remove(keyOf(STAR_PREFIX, id));
    // The star may have been all that held a replay beyond the newest KEEP, so it can go at once.
    trim();
  }
}

std::string replayTitle(const KeptGame& g) {
  switch (g.start.mode) {
    case Mode::cpu:
      // The level is clamped because it indexes LEVELS.
      return "vs Computer (" + std::string(LEVELS[static_cast<std::size_t>(std::clamp(g.start.level, 0, 2))].name) + ")";
    case Mode::two:
      return g.start.names[0] + " vs " + g.start.names[1];
    case Mode::practice:
      return "Practice";
    case Mode::daily:
      return "Daily " + g.start.day;
  }
  return {};
}

std::string replayOutcome(const KeptGame& g) {
  if (!g.over) return "Not finished";
  switch (g.start.mode) {
    case Mode::cpu:
      // Side 0 is the player here; any other winner reads as a loss.
      return g.winner == 0 ? "Won" : "Lost";
    case Mode::two:
      return g.winner == 0 || g.winner == 1
                 ? g.start.names[static_cast<std::size_t>(g.winner)] + " won"
                 : "Finished";
    case Mode::practice:
    case Mode::daily:
      return "Cleared in " + std::to_string(g.counts[0]) + " shots";
  }
  return {};
}

std::string replayWhen(double wallMs) {
  // Milliseconds become whole seconds; the fraction is cut off.
  const auto t = static_cast<std::time_t>(wallMs / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

}  // namespace caromi
