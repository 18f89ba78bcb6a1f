// The daily board in the game: a finished daily challenge's run sent to the
// game site under the player's key and name, the date's board shown on the
// results screen (the first runs and the player's own rank), each run
// watched from there; and the player's name, set in the key tab.
//
// The results screen's board goes through these states: nothing to send (no
// daily run), no site, no key, no name, sending, refused (the site's
// reason), unreachable, shown. Making a key or saving a name sends a run
// that waited for it. Every request is asynchronous: the frame never waits.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <variant>

#include "meta/meta.h"
#include "meta/replay_opener.h"
#include "proto/board.h"
#include "ui/build.h"

namespace ui {
class Stack;
class Element;
}  // namespace ui

namespace caromi {

// Actions of the board and the name setting (the shared layer's scope).
inline constexpr const char* BOARD_WATCH_ACTION = "board-watch";  // argument: a run's id
inline constexpr const char* BOARD_KEY_ACTION = "board-key";  // the key tab, for a key or a name
inline constexpr const char* BOARD_RETRY_ACTION = "board-retry";  // send again after no answer
inline constexpr const char* SET_NAME_ACTION = "set-name";        // the key tab's name field
// The key tab's name field.
inline constexpr const char* META_NAME_FIELD = "name-field";
// The board's box on the results screen, and each row's id prefix ("board-row-1").
inline constexpr const char* BOARD_ID = "daily-board";
inline constexpr const char* BOARD_ROW_PREFIX = "board-row-";
inline constexpr const char* BOARD_OWN_ID = "board-own";
inline constexpr const char* BOARD_NOTE_ID = "board-note";

// What the player reads.
inline constexpr const char* BOARD_SENDING = "Sending your run to the board…";
inline constexpr const char* BOARD_NO_SITE = "The daily board is not available here.";
inline constexpr const char* BOARD_OFFLINE =
    "The board could not be reached. Check your connection and try again.";
inline constexpr const char* BOARD_NO_KEY =
    "Get a free ludeva key to put your run on today's board.";
inline constexpr const char* BOARD_NO_NAME = "Choose a name to put your run on today's board.";
inline constexpr const char* BOARD_REFUSED = "The board did not take your run: ";
inline constexpr const char* BOARD_WATCH_FAILED = "That run could not be downloaded.";
inline constexpr const char* NAME_HEADING = "Your name on the boards";
inline constexpr const char* NAME_SAVED = "Name saved.";
inline constexpr const char* NAME_INVALID = "A name is 2 to 16 letters, digits and spaces.";

// The board's actions as values, read back from a control's action name and
// argument (the names above).
namespace board_action {
struct Watch {
  std::string id;  // a run's id on the board
};
struct KeyTab {};
struct Retry {};
struct SetName {};
}  // namespace board_action
using BoardAction = std::variant<board_action::Watch, board_action::KeyTab, board_action::Retry,
                                 board_action::SetName>;
std::optional<BoardAction> parseBoardAction(const std::string& name, const std::string& arg);

// A line of a network screen's word to the player (the board's, the online
// screen's) under the id `id`: muted, or in the error colour.
ui::Node partNote(const char* id, std::string text, bool error = false);

// The look of a board's row (the daily board's, the online ratings'): rank,
// name and figures across one line, on the colour `bg`.
ui::Style boardRowStyle(const char* bg);

class BoardPart : private MetaActions, private MetaListener {
 public:
  enum class State { none, noSite, noKey, noName, sending, refused, offline, shown };

  // Plugs into `meta` before its start-up.
  explicit BoardPart(Meta& meta);
  ~BoardPart();
  BoardPart(const BoardPart&) = delete;
  BoardPart& operator=(const BoardPart&) = delete;

  // A finished daily challenge's results screen: `runDocument` (the game's
  // replay document) is sent and the board of its date shown in the
  // element `slotId`. Watch opens a run through `opener` (none: no Watch).
  void fill(ui::Stack& stack, const std::string& slotId, const std::string& runDocument,
            ReplayOpener* opener);

  State state() const { return state_; }
  const std::optional<proto::BoardReply>& board() const { return board_; }
  const std::string& reason() const { return reason_; }

 private:
  bool has(const std::string& name) const override;
  void act(const std::string& name, const std::string& arg) override;
  void started() override;
  // A key made or a name saved meanwhile sends a run that waited for it.
  void changed() override { retryWaiting(); }
  void send();
  void show();
  void watch(const std::string& id);
  void setName();
  void retryWaiting();
  ui::Element* slot() const;

  Meta& meta_;
  ui::Stack* stack_ = nullptr;
  std::string slotId_;
  std::optional<proto::Replay> run_;
  ReplayOpener* opener_ = nullptr;
  State state_ = State::none;
  std::optional<proto::BoardReply> board_;
  std::string reason_;
  std::uint64_t serial_ = 0;  // answers for an earlier results screen are dropped
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace caromi
