/*
 * Posts a finished daily run to the game site and draws the outcome, a ranked list or a note with
 * its button, into a slot of the results screen. Calling fill starts a round: it replaces the run,
 * slot and opener, and send then picks a state from what the store and site offer, while show
 * redraws the slot from that state. Button presses come back as an action name and argument, which
 * parseBoardAction turns into a value for act to dispatch. Answers arrive later through callbacks,
 * which act only while the object lives and serial_ still has the value they captured. Saving a
 * name, or a change reported by Meta, calls send again for a run held back for want of a key or
 * name.
 */
#include "meta/board_part.h"

#include "core/overloaded.h"

#include "meta/daily_board.h"
#include "meta/key.h"
#include "meta/meta.h"
#include "meta/panel_style.h"
#include "meta/panels.h"
#include "platform/http.h"
#include "platform/store.h"
#include "ui/build.h"
#include "ui/stack.h"

namespace caromi {

namespace {

using namespace ui;
using namespace panel_style;

std::string str(long long n) {
  return std::to_string(n);
}

// Each state adds at most one note to the board, so they can share one id.
Node note(std::string text, bool error = false) {
  return partNote(BOARD_NOTE_ID, std::move(text), error);
}

Node smallButton(std::string caption, const char* action, std::string arg = "") {
  return button(std::move(caption), action, std::move(arg))
      .style(Style()
                 .height(px(30))
                 .minHeight(px(30))
                 .radius(RADIUS_SMALL_PX)
                 .pad(0, 10)
                 .fontSize(TEXT_SMALL_PX)
                 .weight(700)
                 .bg(WASH_BUTTON)
                 .border(border(1, EDGE))
                 .alignSelf(Align::Center));
}

// One run: rank, name, count and Watch.
Node row(const proto::BoardRun& run, bool own, bool watchable) {
  // The label joins the whole row in one string: rank 3, name Ann and 41 shots give "#3 Ann, 41
  // shots".
  Node r = box("row",
               ui::text("#" + str(run.rank))
                   .style(Style()
                              .width(px(BOARD_RANK_W_PX))
                              .weight(700)
                              .textColor(color(own ? GOLD : SUB_TEXT))),
               ui::text(run.name).style(Style().grow(1).weight(own ? 700 : 400)),
               ui::text(str(run.shots) + " shots").style(Style().fontSize(TEXT_SMALL_PX)))
               .label("#" + str(run.rank) + " " + run.name + ", " + str(run.shots) + " shots")
               .style(boardRowStyle(own ? BOARD_OWN_BG : WASH_FAINT));
  // The argument is the run's id, not its rank; it comes back through act as Watch.id and ends up
  // in the download path.
  if (watchable) r.add(smallButton("Watch", BOARD_WATCH_ACTION, str(run.id)));
  return r;
}

}  // namespace

ui::Node partNote(const char* id, std::string text, bool error) {
  return ui::text(std::move(text))
      .id(id)
      .style(Style()
                 .fontSize(TEXT_BODY_PX)
                 .textColor(color(error ? BOARD_ERROR_TEXT : SUB_TEXT))
                 .wrap(Wrap::Wrap)
                 .textAlign(TextAlign::Center));
}

Style boardRowStyle(const char* bg) {
  return Style()
      .gap(8)
      .align(Align::Center)
      .height(px(BOARD_ROW_H_PX))
      .minHeight(px(BOARD_ROW_H_PX))
      .pad(0, 8)
      .radius(RADIUS_SMALL_PX)
      .bg(bg)
      .textColor(color(PANEL_TEXT));
}

// A new action needs a line here as well as an alternative in BoardAction, since has and act both
// recognise names only through this function.
std::optional<BoardAction> parseBoardAction(const std::string& name, const std::string& arg) {
  using namespace board_action;
  if (name == BOARD_WATCH_ACTION) return Watch{arg};
  if (name == BOARD_KEY_ACTION) return KeyTab{};
  if (name == BOARD_RETRY_ACTION) return Retry{};
  if (name == SET_NAME_ACTION) return SetName{};
  return std::nullopt;
}

BoardPart::BoardPart(Meta& meta) : meta_(meta) {
  meta_.listen(*this);
}

// Callbacks hold alive_ weakly, so once this object is gone their expired() test is true and they
// return without touching it.
BoardPart::~BoardPart() {
  *alive_ = false;
  meta_.removeActions(*this);
  meta_.forget(*this);
}

bool BoardPart::has(const std::string& name) const {
  // The name alone decides, so an empty argument is enough for the test.
  return parseBoardAction(name, "").has_value();
}

void BoardPart::act(const std::string& name, const std::string& arg) {
  const std::optional<BoardAction> action = parseBoardAction(name, arg);
  if (!action) return;
  // The visit must cover each alternative of BoardAction, so adding one without a handler here
  // does not compile.
  std::visit(Overloaded{[this](const board_action::Watch& w) { watch(w.id); },
                        [this](const board_action::KeyTab&) { meta_.showShop("key"); },
                        [this](const board_action::Retry&) { send(); },
                        [this](const board_action::SetName&) { setName(); }},
             *action);
}

void BoardPart::started() {
  meta_.addActions(*this);
}

// The slot is looked up by id on each draw and no element pointer is kept, so a rebuilt screen is
// found again and a missing or hidden one gives null.
ui::Element* BoardPart::slot() const {
  if (!stack_) return nullptr;
  for (const auto& layer : stack_->layers())
    if (!layer->hidden())
      if (ui::Element* e = layer->root().find(slotId_)) return e;
  return nullptr;
}

void BoardPart::fill(ui::Stack& stack, const std::string& slotId, const std::string& runDocument,
                     ReplayOpener* opener) {
  // Raised here as well as in send, because send returns early without a run and answers for the
  // previous screen must be dropped then too.
  ++serial_;
  stack_ = &stack;
  slotId_ = slotId;
  opener_ = opener;
  board_.reset();
  reason_.clear();
  std::string why;
  run_ = proto::readReplay(runDocument, why);
  // Only daily runs go to the board; for another mode the state stays none and send returns before
  // posting or drawing.
  if (run_ && run_->mode != "daily") run_.reset();
  state_ = State::none;
  send();
}

void BoardPart::send() {
  if (!run_) return;
  ++serial_;
  Store* store = meta_.localStore();
  const std::optional<std::string> name = store ? playerName(*store) : std::nullopt;
  // The order matters: keyOn needs a store, and a missing key is reported before a missing name. A
  // player with neither sees noKey, then noName once the key is made, then sending once a name is
  // saved.
  if (!meta_.http() || meta_.site().empty() || !store) {
    state_ = State::noSite;
  } else if (!keyOn(*store)) {
    state_ = State::noKey;
  } else if (!name) {
    state_ = State::noName;
  } else {
    state_ = State::sending;
    const std::uint64_t serial = serial_;
    std::weak_ptr<bool> alive = alive_;
    const auto sent = postRun(*meta_.http(), *store, meta_.site(), *name, *run_,
                              [this, serial, alive](BoardAnswer answer) {
                                // The life test comes first, since reading serial_ would already
                                // touch this object.
                                if (alive.expired() || serial != serial_) return;
                                if (answer.board) {
                                  board_ = std::move(answer.board);
                                  state_ = State::shown;
                                } else if (answer.status == 0) {
                                  // Status 0 stands for no answer at all and offers a retry; any
                                  // other status without a board is a refusal shown with its
                                  // reason.
                                  state_ = State::offline;
                                } else {
                                  state_ = State::refused;
                                  reason_ = answer.error;
                                }
                                show();
                              });
    // A run that could not be posted falls back to noKey, a state from which retryWaiting tries
    // again.
    if (!sent) state_ = State::noKey;
  }
  show();
}

void BoardPart::retryWaiting() {
  // Only these two states can be settled by a key or a name; without the test, each reported
  // change would post a run already sent or refused again.
  if (state_ == State::noKey || state_ == State::noName) send();
}

void BoardPart::show() {
  ui::Element* place = slot();
  // Without a visible slot nothing is drawn, but state_ is kept for the next call.
  if (!place) return;
  place->clear();
  if (state_ == State::none) return;
  Node b = box("")
               .id(BOARD_ID)
               .scope(META_PANEL_SCOPE)
               .style(Style()
                          .gap(BOARD_ROW_GAP_PX * 2)
                          .pad(BOARD_PAD_PX)
                          .radius(RADIUS_TILE_PX)
                          .bg(BOARD_BG)
                          .border(border(1, EDGE))
                          .textColor(color(PANEL_TEXT)));
  // Until a board arrives the date is the run's own day.
  const std::string date = board_ ? board_->date : run_ ? run_->day : std::string();
  b.add(ui::text("Daily board · " + date)
            .style(Style().fontSize(TEXT_LEAD_PX).weight(700).alignSelf(Align::Center)));
  switch (state_) {
    case State::none:
      break;
    case State::noSite:
      b.add(note(BOARD_NO_SITE));
      break;
    case State::noKey:
      b.add(note(BOARD_NO_KEY));
      b.add(smallButton("Get my ludeva key", BOARD_KEY_ACTION));
      break;
    case State::noName:
      b.add(note(BOARD_NO_NAME));
      b.add(smallButton("Choose a name", BOARD_KEY_ACTION));
      break;
    case State::sending:
      b.add(note(BOARD_SENDING));
      break;
    case State::refused:
      b.add(note(BOARD_REFUSED + reason_, true));
      break;
    case State::offline:
      b.add(note(BOARD_OFFLINE, true));
      b.add(smallButton("Try again", BOARD_RETRY_ACTION));
      break;
    case State::shown: {
      const bool watchable = opener_ != nullptr;
      if (board_->you) {
        b.add(ui::text("Your rank: #" + str(board_->you->rank) + " · " + str(board_->you->shots) +
                       " shots")
                  .id(BOARD_OWN_ID)
                  .style(Style().weight(700).textColor(color(GOLD)).alignSelf(Align::Center)));
      } else if (board_->shots) {
        b.add(ui::text("The site counted " + str(*board_->shots) + " shots")
                  .id(BOARD_OWN_ID)
                  .style(Style().textColor(color(GOLD)).alignSelf(Align::Center)));
      }
      Node list = scroll("").style(
          Style().gap(BOARD_ROW_GAP_PX).maxHeight(px(BOARD_LIST_MAX_H_PX)).minHeight(px(0)));
      for (const proto::BoardRun& run : board_->runs) {
        // Matched by id, so another run under the same name is not highlighted.
        const bool own = board_->you && board_->you->id == run.id;
        list.add(row(run, own, watchable).id(BOARD_ROW_PREFIX + str(run.rank)));
      }
      if (board_->runs.empty()) list.add(note("No runs yet."));
      b.add(std::move(list));
      break;
    }
  }
  place->append(b.ptr);
}

void BoardPart::watch(const std::string& id) {
  if (!opener_ || !meta_.http()) return;
  const std::uint64_t serial = serial_;
  std::weak_ptr<bool> alive = alive_;
  meta_.http()->get(meta_.site() + "/api/daily/run/" + id, [this, serial, alive](HttpResponse r) {
    // An equal serial also means that fill has not run since the press, so opener_ is still the
    // one the Watch button was drawn for.
    if (alive.expired() || serial != serial_ || !opener_) return;
    if (!r.ok()) return meta_.toast(BOARD_WATCH_FAILED);
    opener_->openReplay(r.body);
  });
}

void BoardPart::setName() {
  Store* store = meta_.localStore();
  ui::Element* field = nullptr;
  if (ui::Stack* stack = meta_.stack())
    for (const auto& layer : stack->layers())
      if (!layer->hidden() && !field) field = layer->root().find(META_NAME_FIELD);
  if (!store || !field) return;
  const std::string name = field->edit().value;
  if (!proto::isPlayerName(name)) return meta_.toast(NAME_INVALID);
  if (!store->set(PLAYER_NAME_STORE, name).ok) return meta_.toast("The name could not be saved.");
  meta_.toast(NAME_SAVED);
  // Must follow the store write, since send reads the name back from the store. If the key is
  // still missing, the state simply becomes noKey again.
  retryWaiting();
}

}  // namespace caromi
