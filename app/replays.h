// Finished games kept as replays: the game as its start and its shots, the
// local shelf of the last ones played (and those the player starred), and
// the form they take as text, which the layer that owns the replay document
// supplies.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/replay.h"

namespace caromi {

class Store;

// Bytes of the largest replay file read: the document's own limit.
inline constexpr std::size_t MAX_REPLAY_FILE_BYTES = 256 * 1024;

// A game as the replays keep it: how it began, every shot as struck, and
// what the game showed at its end.
struct KeptGame {
  GameStart start;
  std::vector<Shot> shots;
  bool over = false;
  int winner = -1;
  std::array<int, 2> counts{0, 0};  // each side's shots as the game counted them
};

// Why a text was not taken as a replay.
enum class ReplayRefusal { notReplay, newer, unplayable };

// What a player is told about a refused replay file.
std::string_view refusalText(ReplayRefusal why);

// The replay document's form (JSON, versioned), supplied from above.
class ReplayFormat {
 public:
  virtual ~ReplayFormat() = default;
  virtual std::string write(const KeptGame& game) const = 0;
  // None, with the reason in `why`, for a text that is not a replay, of a
  // newer version, or whose shots cannot all be played.
  virtual std::optional<KeptGame> read(std::string_view text, ReplayRefusal& why) const = 0;
};

// One replay on the shelf.
struct ShelvedReplay {
  std::string id;     // stable while it is kept
  double wallMs = 0;  // when the game ended, ms since 1970
  bool starred = false;
  KeptGame game;
};

// Replays in the local store: one key a replay holding the document, one key
// a starred replay holding its star. The newest KEEP are kept, and starred
// ones beyond them; a stored value that cannot be read is passed over.
class ReplayShelf {
 public:
  static constexpr std::size_t KEEP = 50;
  static constexpr std::string_view PREFIX = "caromi.replay.";
  static constexpr std::string_view STAR_PREFIX = "caromi.replay-star.";

  ReplayShelf(Store& store, const ReplayFormat& format) : store_(store), format_(format) {}

  // Stores a finished game and lets the oldest unstarred ones go. The id, or
  // none when the store would not take it.
  std::optional<std::string> keep(const KeptGame& game, double wallMs);
  // Newest first.
  std::vector<ShelvedReplay> list() const;
  std::optional<ShelvedReplay> find(const std::string& id) const;
  void setStarred(const std::string& id, bool starred);
  const ReplayFormat& format() const { return format_; }

 private:
  void trim();

  Store& store_;
  const ReplayFormat& format_;
};

// "vs Computer (Easy)", "Player 1 vs Player 2", "Practice", "Daily 2026-12-18".
std::string replayTitle(const KeptGame& game);
// "Won", "Lost", "Player 2 won", "Cleared in 31 shots", "Not finished".
std::string replayOutcome(const KeptGame& game);
// Local date and time of a wall clock reading: "2026-12-18 14:05".
std::string replayWhen(double wallMs);

}  // namespace caromi
