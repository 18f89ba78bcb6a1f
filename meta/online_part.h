// Online matches in the game: the Play online screen (quick match, an
// invite's code, joining with a code, the name other players see) and the
// seat while a match runs. Every event of the match is taken in order:
// the opponent's shots are played on the game's table (OnlineTable), the
// player's own are sent as they are struck, and after each shot the table's
// state hash is compared with the site's, whose state wins when they differ.
// The events are long-polled without end while the seat is held; a poll
// that fails is tried again by itself, and the match goes on from the
// site's events once an answer comes.
//
// The screen goes through these states: choosing (the three ways in), no
// site, no name (a name field first), entering (a request on its way),
// waiting (for a quick match's opponent, or for a friend with the code
// shown), failed (the site's word, the three ways again), playing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/online_table.h"
#include "meta/meta.h"
#include "meta/online.h"
#include "platform/loop.h"

namespace ui {
class Stack;
class Element;
}  // namespace ui

namespace caromi {

// Actions of the Play online screen (the shared layer's scope).
inline constexpr const char* ONLINE_QUICK_ACTION = "online-quick";
inline constexpr const char* ONLINE_INVITE_ACTION = "online-invite";
inline constexpr const char* ONLINE_JOIN_ACTION = "online-join";  // reads ONLINE_CODE_FIELD
inline constexpr const char* ONLINE_CANCEL_ACTION = "online-cancel";
inline constexpr const char* ONLINE_COPY_ACTION = "online-copy";
inline constexpr const char* ONLINE_NAME_ACTION = "online-name";        // reads ONLINE_NAME_FIELD
inline constexpr const char* ONLINE_RATINGS_ACTION = "online-ratings";  // the best players
// Elements of the screen.
inline constexpr const char* ONLINE_CODE_FIELD = "online-code-field";
inline constexpr const char* ONLINE_NAME_FIELD = "online-name-field";
inline constexpr const char* ONLINE_CODE_ID = "online-code";
inline constexpr const char* ONLINE_NOTE_ID = "online-note";
// The ratings' list, and each row's id prefix ("online-rating-1").
inline constexpr const char* ONLINE_RATINGS_ID = "online-ratings-list";
inline constexpr const char* ONLINE_RATING_ROW_PREFIX = "online-rating-";

// What the player reads.
inline constexpr const char* ONLINE_NO_SITE =
    "Online play needs the game site. Check your connection.";
inline constexpr const char* ONLINE_ASK_NAME = "Choose the name other players see.";
inline constexpr const char* ONLINE_CONNECTING = "Connecting…";
inline constexpr const char* ONLINE_LOOKING = "Looking for an opponent…";
inline constexpr const char* ONLINE_RATINGS_HEADING = "Top players";
inline constexpr const char* ONLINE_RATINGS_READING = "Reading the board…";
inline constexpr const char* ONLINE_RATINGS_EMPTY = "No games yet.";
inline constexpr const char* ONLINE_INVITE_NOTE =
    "Read this code to your friend. It is good for 10 minutes.";
inline constexpr const char* ONLINE_BAD_CODE = "No match has that code. Check it and try again.";
inline constexpr const char* ONLINE_CODE_EXPIRED = "That code has expired. Ask for a new one.";
inline constexpr const char* ONLINE_MATCH_FULL = "That match has already started.";
inline constexpr const char* ONLINE_NOT_A_CODE = "A code is six letters and digits, as K7P-2QX.";
inline constexpr const char* ONLINE_COPIED = "Code copied.";
inline constexpr const char* ONLINE_OPPONENT_LEFT = "Your opponent left the match.";
inline constexpr const char* ONLINE_LOST = "Connection lost. Reconnecting…";
inline constexpr const char* ONLINE_BACK = "Connected again.";
inline constexpr const char* ONLINE_GONE = "The match is over on the site.";
inline constexpr const char* ONLINE_REMATCH_SENT = "Rematch offered. Waiting for your opponent…";
inline constexpr const char* ONLINE_REMATCH_ASKED = " wants a rematch.";
inline constexpr const char* ONLINE_OUT_OF_TIME = " ran out of time.";

namespace online_action {
struct Quick {};
struct Invite {};
struct Join {};
struct Cancel {};
struct Copy {};
struct SaveName {};
struct Ratings {};
}  // namespace online_action
using OnlineAction = std::variant<online_action::Quick, online_action::Invite, online_action::Join,
                                  online_action::Cancel, online_action::Copy,
                                  online_action::SaveName, online_action::Ratings>;
std::optional<OnlineAction> parseOnlineAction(const std::string& name);

// The clipboard, for the invite's code.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool copy(const std::string& text) = 0;
};

class OnlinePart : private MetaActions, private MetaListener {
 public:
  enum class State { choosing, noSite, noName, entering, waiting, failed, playing, ratings };

  // Plugs into `meta` before its start-up.
  OnlinePart(Meta& meta, Clipboard* clipboard = nullptr);
  ~OnlinePart();
  OnlinePart(const OnlinePart&) = delete;
  OnlinePart& operator=(const OnlinePart&) = delete;

  // The game's table (once, at its start-up).
  void attach(OnlineTable& table) { table_ = &table; }
  // The Play online screen's content, into the element `slotId`.
  void fill(ui::Stack& stack, const std::string& slotId);

  // The seat's requests while a game runs.
  void shot(const Shot& shot);
  void aim(double angle, double power);
  void say(int message);
  void leave();
  void rematch();
  // The table came to rest: events that waited for it are taken.
  void settled() { drain(); }

  State state() const { return state_; }
  const std::string& code() const { return code_; }
  const std::string& reason() const { return reason_; }
  const std::optional<OnlineSeat>& seat() const { return seat_; }
  // Shots whose hash differed from the site's (the site's state was taken).
  int mismatches() const { return mismatches_; }
  std::int64_t lastEvent() const { return last_; }

 private:
  bool has(const std::string& name) const override;
  void act(const std::string& name, const std::string& arg) override;
  // The online actions join the controller's once it has started.
  void started() override { meta_.addActions(*this); }
  void enter(const std::string& route, const std::string& code);
  void entered(const OnlineAnswer& answer, const std::optional<proto::SeatReply>& seat);
  void cancel();
  void saveName();
  // The best players' ratings, read from the site and shown in place of the
  // ways in (Cancel goes back).
  void showRatings();
  void poll();
  void polled(const OnlineAnswer& answer, std::optional<proto::EventsReply> reply);
  void take(const std::vector<proto::Event>& events);
  void drain();
  bool check();
  void show();
  ui::Element* slot() const;
  ui::Element* field(const char* id) const;
  std::optional<std::string> name() const;

  Meta& meta_;
  Clipboard* clipboard_ = nullptr;
  OnlineTable* table_ = nullptr;
  ui::Stack* stack_ = nullptr;
  std::string slotId_;
  State state_ = State::choosing;
  std::string code_, reason_;
  std::optional<proto::RatingBoard> ratings_;  // none while it is read
  std::string typedCode_;                      // kept in the field after a refusal
  std::optional<OnlineSeat> seat_;
  std::deque<proto::Event> queue_;        // events not yet taken, in order
  std::int64_t last_ = 0;                 // the last event number received
  bool playing_ = false;                  // a game of the match is at the table
  int ownInFlight_ = 0;                   // own shots played here before their event came
  std::optional<proto::Event> expected_;  // a shot's event, checked once the table rests
  std::optional<proto::Event>
      siteTable_;  // the last event whose state the table was checked against
  std::array<std::string, 2> names_{};
  int mismatches_ = 0;
  int failures_ = 0;
  bool polling_ = false;
  std::uint64_t serial_ = 0;  // answers for an earlier seat are dropped
  platform::Handle retry_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace caromi
