/*
 * Runs the online screen and the held seat as one state machine: each action or answer sets the
 * state, and the slot's content is then built again from it. A granted seat starts a long-poll
 * that renews itself; its events pass through a duplicate filter into a queue, which is emptied
 * only as fast as the table comes to rest. Shots struck here are played at once and counted, so
 * that their echo from the site is not played twice. A serial number, raised whenever the seat or
 * the request changes, makes late answers harmless to the state that replaced theirs.
 */
#include "meta/online_part.h"

#include <algorithm>

#include "core/overloaded.h"
#include "meta/board_part.h"
#include "meta/daily_board.h"
#include "meta/key.h"
#include "meta/panel_style.h"
#include "meta/panels.h"
#include "platform/store.h"
#include "proto/online_match.h"
#include "ui/build.h"
#include "ui/stack.h"

namespace caromi {

// Messages travel as an index: say() sends a number and drain() looks the received one up in
// ONLINE_MESSAGES. If the two lists differed in order or length, players would read a different
// line from the one sent.
static_assert(ONLINE_MESSAGES == proto::QUICK_MESSAGES, "the game's messages are the site's");

namespace {

using namespace ui;
using namespace panel_style;

// A poll that failed is tried again after RETRY_STEP_MS times the failures
// in a row, at most RETRY_MAX_MS.
constexpr double RETRY_STEP_MS = 1000;
constexpr double RETRY_MAX_MS = 5000;

Node note(std::string text, bool error = false) {
  return partNote(ONLINE_NOTE_ID, std::move(text), error);
}

Node codeField(const char* id, std::string placeholder, const char* action, std::size_t chars) {
  return field(std::move(placeholder), action)
      .id(id)
      .maxChars(chars)
      .label(placeholder)
      .style(Style()
                 .grow(1)
                 .minWidth(px(KEY_FIELD_MIN_W_PX))
                 .height(px(KEY_FIELD_H_PX))
                 .fontSize(TEXT_LEAD_PX)
                 .weight(600)
                 .radius(RADIUS_PX)
                 .pad(0, KEY_FIELD_PAD_X_PX)
                 .bg(KEY_FIELD_BG)
                 .border(border(1, KEY_FIELD_EDGE)));
}

// Turns a failed answer into the line the player reads. No answer (0) and a site error (500 and
// up) read the same, since the player can do the same about both; a status without a line of its
// own, such as 403, shows the reason carried in the answer.
std::string messageOf(const OnlineAnswer& answer) {
  switch (answer.status) {
    case 0:
      return ONLINE_NO_SITE;
    case 404:
      return ONLINE_BAD_CODE;
    case 410:
      return ONLINE_CODE_EXPIRED;
    case 409:
      return ONLINE_MATCH_FULL;
    default:
      return answer.status >= 500 ? std::string(ONLINE_NO_SITE) : answer.error;
  }
}

std::string gamesText(int games) {
  return std::to_string(games) + (games == 1 ? " game" : " games");
}

// One player of the ratings' board: rank, name, rating and games.
Node ratingRow(const proto::RatedPlayer& p) {
  const std::string rank = "#" + std::to_string(p.rank);
  const std::string rating = std::to_string(p.rating);
  return box("row",
             ui::text(rank).style(
                 Style().width(px(BOARD_RANK_W_PX)).weight(700).textColor(color(SUB_TEXT))),
             ui::text(p.name).style(Style().grow(1)), ui::text(rating).style(Style().weight(700)),
             ui::text(gamesText(p.games))
                 .style(Style().fontSize(TEXT_SMALL_PX).textColor(color(SUB_TEXT))))
      .label(rank + " " + p.name + ", rating " + rating + ", " + gamesText(p.games))
      .style(boardRowStyle(WASH_FAINT));
}

// Tells a lost seat from a passing failure. On these statuses polled() drops the seat for good;
// after any other failed poll, such as status 0 or 503, the seat is kept and the poll is tried
// again.
bool seatGone(long status) {
  return status == 403 || status == 404 || status == 410;
}

}  // namespace

// Both has() and act() go through this, so an action added here is claimed and dispatched
// together. Nullopt means the name belongs to some other part.
std::optional<OnlineAction> parseOnlineAction(const std::string& name) {
  using namespace online_action;
  if (name == ONLINE_QUICK_ACTION) return Quick{};
  if (name == ONLINE_INVITE_ACTION) return Invite{};
  if (name == ONLINE_JOIN_ACTION) return Join{};
  if (name == ONLINE_CANCEL_ACTION) return Cancel{};
  if (name == ONLINE_COPY_ACTION) return Copy{};
  if (name == ONLINE_NAME_ACTION) return SaveName{};
  if (name == ONLINE_RATINGS_ACTION) return Ratings{};
  return std::nullopt;
}

OnlinePart::OnlinePart(Meta& meta, Clipboard* clipboard) : meta_(meta), clipboard_(clipboard) {
  meta_.listen(*this);
}

OnlinePart::~OnlinePart() {
  *alive_ = false;
  meta_.removeActions(*this);
  meta_.forget(*this);
}

bool OnlinePart::has(const std::string& name) const {
  return parseOnlineAction(name).has_value();
}

void OnlinePart::act(const std::string& name, const std::string&) {
  const std::optional<OnlineAction> action = parseOnlineAction(name);
  if (!action) return;
  std::visit(Overloaded{[this](const online_action::Quick&) { enter("quick", ""); },
                        [this](const online_action::Invite&) { enter("invite", ""); },
                        [this](const online_action::Join&) {
                          ui::Element* f = field(ONLINE_CODE_FIELD);
                          // The text is kept as typed, before it is normalised, so that show() can
                          // put it back in the field if the site refuses the code. A text that
                          // normalises to nothing only raises a toast: the screen is not rebuilt
                          // and the field keeps what was typed.
                          typedCode_ = f ? f->edit().value : std::string();
                          const std::string code = proto::normalCode(typedCode_);
                          if (code.empty()) return meta_.toast(ONLINE_NOT_A_CODE);
                          enter("join", code);
                        },
                        [this](const online_action::Cancel&) { cancel(); },
                        [this](const online_action::Copy&) {
                          if (clipboard_ && !code_.empty() && clipboard_->copy(code_))
                            meta_.toast(ONLINE_COPIED);
                        },
                        [this](const online_action::SaveName&) { saveName(); },
                        [this](const online_action::Ratings&) { showRatings(); }},
             *action);
}

std::optional<std::string> OnlinePart::name() const {
  Store* store = meta_.localStore();
  return store ? playerName(*store) : std::nullopt;
}

// Looks the slot up anew on each call, in the layers that are not hidden. Null before the first
// fill() or while the screen is not up; show() then draws nothing, but the state has still changed
// and the next fill() shows it.
ui::Element* OnlinePart::slot() const {
  if (!stack_) return nullptr;
  for (const auto& layer : stack_->layers())
    if (!layer->hidden())
      if (ui::Element* e = layer->root().find(slotId_)) return e;
  return nullptr;
}

ui::Element* OnlinePart::field(const char* id) const {
  ui::Element* place = slot();
  return place ? place->find(id) : nullptr;
}

void OnlinePart::fill(ui::Stack& stack, const std::string& slotId) {
  stack_ = &stack;
  slotId_ = slotId;
  // A request on its way or a wait for an opponent outlives closing and reopening the screen. Any
  // other state starts over at the ways in, and an old failure's reason is dropped.
  if (state_ != State::entering && state_ != State::waiting) {
    state_ = State::choosing;
    reason_.clear();
  }
  // The missing site is tested first and overrides even a kept state. The name is asked for only
  // when the player would otherwise be choosing, so entering and waiting are not interrupted by
  // it.
  if (!meta_.http() || meta_.site().empty() || !meta_.localStore()) {
    state_ = State::noSite;
  } else if (!name() && state_ == State::choosing) {
    state_ = State::noName;
  }
  show();
}

// The name is stored only if it passes the contract's check and the write succeeds. On either
// failure the state stays as it is and nothing is redrawn, so the typed text remains in the field
// to be corrected.
void OnlinePart::saveName() {
  Store* store = meta_.localStore();
  ui::Element* f = field(ONLINE_NAME_FIELD);
  if (!store || !f) return;
  const std::string typed = f->edit().value;
  if (!proto::isPlayerName(typed)) return meta_.toast(NAME_INVALID);
  if (!store->set(PLAYER_NAME_STORE, typed).ok) return meta_.toast("The name could not be saved.");
  meta_.toast(NAME_SAVED);
  state_ = State::choosing;
  show();
}

void OnlinePart::showRatings() {
  if (state_ != State::choosing && state_ != State::failed) return;  // a match is being entered
  if (!meta_.http() || meta_.site().empty()) {
    state_ = State::noSite;
    return show();
  }
  // A new serial drops the answer to an earlier reading: after Back and a second opening, only the
  // newest request may fill the list. The state is tested in the answer as well, so the ratings
  // cannot replace another screen.
  ++serial_;
  const std::uint64_t serial = serial_;
  std::weak_ptr<bool> alive = alive_;
  state_ = State::ratings;
  // Emptied before show(), which takes a missing board as one still being read. A board that came
  // but holds no players is a different case with its own note.
  ratings_.reset();
  show();
  getRatingBoard(
      *meta_.http(), meta_.site(),
      [this, serial, alive](OnlineAnswer answer, std::optional<proto::RatingBoard> board) {
        if (alive.expired() || serial != serial_ || state_ != State::ratings) return;
        if (!board) {
          state_ = answer.status == 0 ? State::noSite : State::failed;
          reason_ = messageOf(answer);
        } else {
          ratings_ = std::move(*board);
        }
        show();
      });
}

// Common path of the three ways in; `code` is empty except when joining. The checks run before
// anything is changed on the site or in the store: first the site and store, then the name, and
// only then is a key made.
void OnlinePart::enter(const std::string& route, const std::string& code) {
  Store* store = meta_.localStore();
  const std::optional<std::string> who = name();
  if (!meta_.http() || meta_.site().empty() || !store) {
    state_ = State::noSite;
    return show();
  }
  if (!who) {
    state_ = State::noName;
    return show();
  }
  // Online play is under the player's key: one is made and switched on here
  // when there is none yet.
  if (!keyOn(*store)) switchKeyOn(*store);
  ++serial_;
  const std::uint64_t serial = serial_;
  // The answer may come after this object is destroyed. The weak pointer expires together with
  // alive_, so the callback must test it before it reads serial_ or any other member.
  std::weak_ptr<bool> alive = alive_;
  code_.clear();
  reason_.clear();
  state_ = State::entering;
  const bool sent =
      enterMatch(*meta_.http(), *store, meta_.site(), route, *who, code,
                 [this, serial, alive](OnlineAnswer answer, std::optional<proto::SeatReply> seat) {
                   if (alive.expired() || serial != serial_) return;
                   entered(answer, seat);
                 });
  // When enterMatch() returns false it has sent nothing and will not call back, so the failure has
  // to be set here or the screen would stay at connecting.
  if (!sent) {
    state_ = State::failed;
    reason_ = ONLINE_NO_SITE;
  }
  show();
}

// Takes the seat and starts the endless poll. The event number, queue and counters are set back
// first: event numbers are compared with last_, so a value left from an earlier match would make
// take() skip the new match's first events.
void OnlinePart::entered(const OnlineAnswer& answer, const std::optional<proto::SeatReply>& seat) {
  if (!seat) {
    state_ = answer.status == 0 ? State::noSite : State::failed;
    reason_ = messageOf(answer);
    return show();
  }
  seat_ = OnlineSeat{meta_.site(), *seat};
  code_ = seat->code;
  last_ = 0;
  queue_.clear();
  expected_.reset();
  ownInFlight_ = 0;
  failures_ = 0;
  playing_ = false;
  state_ = State::waiting;
  show();
  poll();
}

// Serves the Cancel, Back and Try again buttons as well as leave(), so it must work with no seat
// held. The leave request goes out before seat_ is reset because it is addressed by that seat; its
// answer is ignored.
void OnlinePart::cancel() {
  if (seat_) seatRequest(*meta_.http(), *seat_, "leave", {}, [](OnlineAnswer) {});
  seat_.reset();
  // The poll still on its way now has an old serial, so its answer returns before polled() can
  // clear polling_. That is why the flag is cleared by hand below; left set, it would keep the
  // next seat from polling at all.
  ++serial_;
  retry_.cancel();
  polling_ = false;
  playing_ = false;
  queue_.clear();
  code_.clear();
  state_ = State::choosing;
  if (!meta_.http() || meta_.site().empty()) state_ = State::noSite;
  show();
}

// Keeps at most one poll on its way, asking for events after last_. The guards make extra calls
// harmless, for instance from a retry timer that fires once the seat is gone.
void OnlinePart::poll() {
  if (!seat_ || polling_ || !meta_.http()) return;
  polling_ = true;
  const std::uint64_t serial = serial_;
  std::weak_ptr<bool> alive = alive_;
  pollEvents(*meta_.http(), *seat_, last_,
             [this, serial, alive](OnlineAnswer answer, std::optional<proto::EventsReply> reply) {
               if (alive.expired() || serial != serial_) return;
               polled(answer, std::move(reply));
             });
}

void OnlinePart::polled(const OnlineAnswer& answer, std::optional<proto::EventsReply> reply) {
  polling_ = false;
  if (reply) {
    if (failures_ > 0 && playing_ && table_) table_->onlineToast(ONLINE_BACK);
    failures_ = 0;
    // The events are taken before the next poll, since take() moves last_ forward and poll() asks
    // from there. In the other order the same events would be requested again.
    take(reply->events);
    return poll();
  }
  if (seatGone(answer.status)) {
    // Remembered before the flag is cleared, because it decides where the news goes: to the table
    // if a game was running, otherwise to the online screen as a failure.
    const bool wasPlaying = playing_;
    seat_.reset();
    ++serial_;
    playing_ = false;
    if (wasPlaying && table_) {
      table_->onlineGone(ONLINE_GONE);
    } else {
      state_ = State::failed;
      reason_ = messageOf(answer);
      show();
    }
    return;
  }
  // No answer (or a busy one): the seat is held on the site meanwhile.
  ++failures_;
  if (failures_ == 1 && playing_ && table_) table_->onlineToast(ONLINE_LOST);
  // The wait grows by a second with each failure in a row: 1000 ms after the first, 3000 after the
  // third, and 5000 from the fifth on. One good answer sets the count back to 0. The toast above
  // is shown for the first failure only.
  const double wait = std::min(RETRY_MAX_MS, RETRY_STEP_MS * failures_);
  if (platform::Loop* loop = meta_.loop()) {
    std::weak_ptr<bool> alive = alive_;
    retry_ = loop->after(wait, [this, alive] {
      if (!alive.expired()) poll();
    });
  }
}

// The same event can arrive twice, from the poll and from the reply to a shot. Only numbers above
// last_ are queued: with last_ at 7, a batch of 6, 7 and 8 adds just 8. The batch must be in
// rising order, as a lower number after a higher one is skipped.
void OnlinePart::take(const std::vector<proto::Event>& events) {
  for (const proto::Event& e : events) {
    if (e.n <= last_) continue;
    last_ = e.n;
    queue_.push_back(e);
  }
  drain();
}

// Settles the event held in expected_ and tells drain() whether it may go on. False means the
// balls still roll: the event stays held, and settled() calls drain() again later. True means
// there was nothing to compare or the comparison is done.
bool OnlinePart::check() {
  if (!expected_ || !table_) return true;
  if (!table_->onlineAtRest()) return false;
  const proto::Event e = std::move(*expected_);
  expected_.reset();
  Game* game = table_->onlineGame();
  if (!game || !e.state) return true;
  // Kept even when the hashes agree, since shot() goes back to this state if the site refuses a
  // later shot. The table is told of a new state only when applyTable() succeeded.
  siteTable_ = e;
  if (stateHash(*game) != e.hash) {
    ++mismatches_;
    if (proto::applyTable(*game, *e.state)) table_->tableTaken();
  }
  return true;
}

// Takes queued events one at a time, each only after the one before it has been settled. With two
// shots queued, the first is played and held in expected_, the next turn of the loop finds the
// table moving and returns, and the second waits for settled().
void OnlinePart::drain() {
  if (!table_ || !seat_) return;
  const int me = seat_->seat.seat;
  while (true) {
    if (!check()) return;  // a shot still rolls on the table
    if (queue_.empty()) return;
    proto::Event e = queue_.front();
    queue_.pop_front();
    // Only seats 0 and 1 index the names; an event with any other seat gets an empty name instead
    // of reading outside the array.
    const std::string who =
        e.seat == 0 || e.seat == 1 ? names_[static_cast<std::size_t>(e.seat)] : std::string();
    using proto::EventKind;
    switch (e.kind) {
      case EventKind::start: {
        names_ = e.names;
        playing_ = true;
        state_ = State::playing;
        ownInFlight_ = 0;
        table_->startOnline({.seed = e.seed,
                             .names = e.names,
                             .ratings = e.ratings,
                             .breaker = e.state ? e.state->breaker : 0,
                             .seat = me});
        // Moved only after startOnline() has read the names, ratings and state from it. The
        // opening layout is then checked against the site's like the layout after a shot.
        expected_ = std::move(e);
        break;
      }
      case EventKind::shot:
        // An own shot was already played when struck, so its event only lowers the count: from 1
        // to 0, with nothing played. With the count at 0 an own shot is played like the
        // opponent's, as this table has not seen it.
        if (e.seat == me && ownInFlight_ > 0) {
          --ownInFlight_;  // already played here as it was struck
        } else if (e.shot) {
          table_->playRemote(proto::coreShot(*e.shot));
        }
        expected_ = std::move(e);
        break;
      case EventKind::clock:
        table_->onlineToast(who + ONLINE_OUT_OF_TIME);
        ownInFlight_ = 0;
        expected_ = std::move(e);
        break;
      case EventKind::aim:
        // The rest test is needed although check() has passed: a shot just struck here rolls
        // before its event sets expected_. An aim that comes meanwhile is dropped, not queued.
        if (e.seat != me && table_->onlineAtRest()) table_->opponentAim(e.angle, e.power);
        break;
      case EventKind::say:
        // The index comes from the network, so both ends of its range are tested before the
        // lookup.
        if (e.seat != me && !table_->onlineMuted() && e.message >= 0 &&
            e.message < int(ONLINE_MESSAGES.size()))
          table_->onlineToast(who + ": " +
                              std::string(ONLINE_MESSAGES[static_cast<std::size_t>(e.message)]));
        break;
      case EventKind::over: {
        const auto s = static_cast<std::size_t>(me);
        // The game ends but the seat does not: seat_ stays and polling goes on, which is how a
        // rematch offer or a new start event can still arrive.
        playing_ = false;
        // A game someone left (or lost the connection to) has no rematch.
        const bool gone = e.reason.ends_with(proto::online_text::LEFT) ||
                          e.reason.ends_with(proto::online_text::GONE);
        table_->onlineOver({.winner = e.winner,
                            .reason = e.reason,
                            .ratingBefore = e.before[s],
                            .ratingAfter = e.after[s],
                            .points = e.points[s],
                            .rematch = !gone});
        break;
      }
      case EventKind::rematch:
        if (e.seat != me) table_->onlineToast(who + ONLINE_REMATCH_ASKED);
        break;
      case EventKind::left:
        if (e.seat != me) table_->onlineToast(ONLINE_OPPONENT_LEFT);
        break;
    }
  }
}

// Sends a shot that the table plays by itself. The count is raised before the request leaves, so
// the shot is recognised as an own one whether its event comes first by the poll or in this reply.
void OnlinePart::shot(const Shot& s) {
  if (!seat_ || !meta_.http()) return;
  ++ownInFlight_;
  proto::SeatRequest request;
  request.shot = proto::OnlineShot{.angle = s.angle, .power = s.power, .spin = s.spin, .place = {}};
  if (s.place) request.shot->place = std::array<double, 2>{s.place->x, s.place->y};
  const std::uint64_t serial = serial_;
  std::weak_ptr<bool> alive = alive_;
  seatRequest(*meta_.http(), *seat_, "shot", std::move(request),
              [this, serial, alive](OnlineAnswer answer) {
                if (alive.expired() || serial != serial_) return;
                // A shot the site refused is not coming back as an event, and
                // the table played it here: once it rests, the table is checked
                // against the site's last state again (unless events on their
                // way bring a newer one).
                if (answer.status >= 400) {
                  // Held at 0 because a start or clock event may have cleared the count while the
                  // request was on its way. No answer at all (status 0) does not lower it: the
                  // site may have received the shot, and its event may still come.
                  ownInFlight_ = std::max(0, ownInFlight_ - 1);
                  if (!expected_ && queue_.empty() && siteTable_) {
                    expected_ = siteTable_;
                    drain();
                  }
                }
                if (answer.status != 200) return;  // the events tell what the site has
                auto read = proto::readEvents(answer.body);
                // Fed through the same filter as polled events, so it does not matter which of the
                // two brings an event first.
                if (auto* reply = std::get_if<proto::EventsReply>(&read)) take(reply->events);
              });
}

void OnlinePart::aim(double angle, double power) {
  if (!seat_ || !meta_.http()) return;
  proto::SeatRequest request;
  request.angle = angle;
  request.power = std::clamp(power, 0.0, 1.0);
  seatRequest(*meta_.http(), *seat_, "aim", std::move(request), [](OnlineAnswer) {});
}

void OnlinePart::say(int message) {
  if (!seat_ || !meta_.http()) return;
  proto::SeatRequest request;
  request.message = message;
  seatRequest(*meta_.http(), *seat_, "say", std::move(request), [](OnlineAnswer) {});
}

void OnlinePart::leave() {
  cancel();
}

void OnlinePart::rematch() {
  if (!seat_ || !meta_.http()) return;
  seatRequest(*meta_.http(), *seat_, "rematch", {}, [](OnlineAnswer) {});
  if (table_) table_->onlineToast(ONLINE_REMATCH_SENT);
}

// Rebuilds the whole slot from the current state, so each change of state must be followed by a
// call to it for the screen to agree. Text typed into a field is lost with the old elements.
void OnlinePart::show() {
  ui::Element* place = slot();
  if (!place) return;
  place->clear();
  Node b = box("").scope(META_PANEL_SCOPE).style(Style().gap(PANEL_GAP_PX));
  auto cancelButton = [] {
    return button("Cancel", ONLINE_CANCEL_ACTION, "", "ghost").id("online-cancel");
  };
  switch (state_) {
    case State::noSite:
      b.add(note(ONLINE_NO_SITE, true));
      // Uses the cancel action: with no seat held, that only tests for a site again and goes back
      // to the ways in, or stays here. No request is sent.
      b.add(button("Try again", ONLINE_CANCEL_ACTION, "", "small").id("online-retry"));
      break;
    case State::noName:
      b.add(note(ONLINE_ASK_NAME));
      b.add(
          box("row",
              codeField(ONLINE_NAME_FIELD, "Your name", ONLINE_NAME_ACTION, proto::MAX_PLAYER_NAME),
              button("Save", ONLINE_NAME_ACTION, "", "small").id("online-save-name"))
              .style(Style().gap(8).align(Align::Center)));
      break;
    case State::entering:
      b.add(note(ONLINE_CONNECTING));
      b.add(cancelButton());
      break;
    case State::waiting:
      // The code itself tells the two waits apart: with one, a friend is awaited and the code is
      // shown; without one, the screen says an opponent is being looked for.
      if (!code_.empty()) {
        b.add(ui::text(code_)
                  .id(ONLINE_CODE_ID)
                  .label("Invite code " + code_)
                  .style(Style()
                             .fontSize(ONLINE_CODE_PX)
                             .weight(700)
                             .letterSpacing(KEY_TEXT_SPACING)
                             .textColor(color(KEY_GOLD))
                             .alignSelf(Align::Center)));
        b.add(note(ONLINE_INVITE_NOTE));
        if (clipboard_)
          b.add(button("Copy", ONLINE_COPY_ACTION, "", "small")
                    .id("online-copy")
                    .style(Style().alignSelf(Align::Center)));
      } else {
        b.add(note(ONLINE_LOOKING));
      }
      b.add(cancelButton());
      break;
    case State::playing:
      b.add(note("A match is under way."));
      break;
    case State::ratings: {
      b.add(ui::text(ONLINE_RATINGS_HEADING)
                .style(Style().fontSize(TEXT_LEAD_PX).weight(700).textColor(color(PANEL_TEXT))));
      if (!ratings_) {
        b.add(note(ONLINE_RATINGS_READING));
      } else if (ratings_->players.empty()) {
        b.add(note(ONLINE_RATINGS_EMPTY));
      } else {
        Node list = scroll("")
                        .id(ONLINE_RATINGS_ID)
                        .style(Style()
                                   .gap(BOARD_ROW_GAP_PX)
                                   .maxHeight(px(BOARD_LIST_MAX_H_PX))
                                   .minHeight(px(0)));
        for (const proto::RatedPlayer& p : ratings_->players)
          list.add(ratingRow(p).id(ONLINE_RATING_ROW_PREFIX + std::to_string(p.rank)));
        b.add(std::move(list));
      }
      b.add(button("Back", ONLINE_CANCEL_ACTION, "", "ghost").id("online-back"));
      break;
    }
    case State::failed:
    case State::choosing: {
      // A failure shows its reason above the same ways in, so the player can try again at once,
      // with the refused code back in its field.
      if (state_ == State::failed) b.add(note(reason_, true));
      if (const std::optional<std::string> who = name())
        b.add(ui::text("You play as " + *who)
                  .style(Style()
                             .fontSize(TEXT_SMALL_PX)
                             .textColor(color(SUB_TEXT))
                             .alignSelf(Align::Center)));
      b.add(button("Quick match", ONLINE_QUICK_ACTION, "", "big primary")
                .sub("Paired with a player near your rating")
                .id("online-quick"));
      b.add(button("Invite a friend", ONLINE_INVITE_ACTION, "", "")
                .sub("Get a code to read out")
                .id("online-invite"));
      b.add(button(ONLINE_RATINGS_HEADING, ONLINE_RATINGS_ACTION, "", "small")
                .id("online-top")
                .style(Style().alignSelf(Align::Center)));
      b.add(ui::text("Join with a code")
                .style(Style().fontSize(TEXT_LEAD_PX).weight(700).textColor(color(PANEL_TEXT))));
      b.add(box("row",
                codeField(ONLINE_CODE_FIELD, "Code, as K7P-2QX", ONLINE_JOIN_ACTION,
                          proto::CODE_CHARS)
                    .value(state_ == State::failed ? typedCode_ : std::string()),
                button("Join", ONLINE_JOIN_ACTION, "", "small").id("online-join"))
                .style(Style().gap(8).align(Align::Center)));
      break;
    }
  }
  place->append(b.ptr);
}

}  // namespace caromi
