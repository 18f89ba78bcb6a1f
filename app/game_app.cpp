/*
 * Builds the game around one interface loop and turns window events and display frames into calls
 * on its parts. begin() makes the parts in dependency order, from the sound and the store to the
 * controls and the replay room, and the destructor takes them down by hand. Input marks the window
 * dirty and asks for a frame; frame() moves the parts on, then chooses between a full paint, a
 * recomposition of live layers and no paint. After no paint, a slower idle timer watches for
 * movement. Handlers check controller_ or stack_, since neither exists before begin().
 */
#include "app/game_app.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ui/theme.h"

namespace caromi {

// Stops the timers not yet cancelled, so that none fires into an owner that is gone.
LoopTimers::~LoopTimers() {
  for (auto& [id, handle] : handles_)
    handle.cancel();
}

// Ids count up from 1 and are not handed out again, so a stale id cannot cancel a newer timer.
int LoopTimers::every(int ms, std::function<void()> fn) {
  const int id = next_++;
  handles_[id] = loop_.every(ms, std::move(fn));
  return id;
}

void LoopTimers::cancel(int handle) {
  auto it = handles_.find(handle);
  // An unknown or already cancelled id is ignored, so cancelling twice does no harm.
  if (it == handles_.end()) return;
  it->second.cancel();
  handles_.erase(it);
}

bool anyDebugKey(const Store& store) {
  for (const std::string& key : store.keys()) {
    // The size check keeps the subtraction from wrapping around. "caromi.debug" has 12 characters,
    // so its last 6 are compared from position 6; a shorter key such as "debug" is passed over.
    if (key.size() >= 6 && key.compare(key.size() - 6, 6, ".debug") == 0) return true;
  }
  return false;
}

// The screens controller as the match controller sees it.
class GameApp::UiScreens : public Screens {
 public:
  explicit UiScreens(Ui& ui) : ui_(ui) {}
  bool open() const override { return ui_.open(); }
  void showMenu(const std::string& caption) override { ui_.showMenu(caption); }
  void showResults(const GameResult& result) override { ui_.showResults(result); }
  void showHud(const Game& game) override { ui_.showHud(game); }
  void updateHud(const Game& game, const std::string& status) override {
    ui_.updateHud(game, status);
  }
  void showControls(bool shown) override { ui_.showControls(shown); }
  void setControlsOff(bool off) override { ui_.setControlsOff(off); }
  void setPortrait(bool portrait) override { ui_.setPortrait(portrait); }
  void setPowerShown(double power, bool pulling) override { ui_.setPowerShown(power, pulling); }
  void setSpinShown(double spin) override { ui_.setSpinShown(spin); }
  void toast(const std::string& text) override { ui_.toast(text); }
  void setOnlineHud(std::optional<OnlineHud> hud) override { ui_.setOnlineHud(hud); }

 private:
  Ui& ui_;
};

// shared_ reads env_, not the parameter, which is moved from by then; this relies on env_ being
// declared before shared_. With no shared layer it refers to the one whose calls do nothing, so
// callers need no null check.
GameApp::GameApp(AppEnv env)
    : env_(std::move(env)), shared_(env_.shared ? *env_.shared : noSharedLayer()) {}

GameApp::~GameApp() {
  prepare_.cancel();
  // The screens and controls hold hooks into the controller: they go first.
  room_.reset();
  controls_.reset();
  screens_.reset();
  ui_.reset();
  controller_.reset();
  stack_.reset();
  // The engine was given the timers by reference, so it goes before loopTimers_.
  sound_.reset();
  loopTimers_.reset();
}

void GameApp::start(host::Host& host) {
  env_.reducedMotion = env_.reducedMotion || host.reducedMotion();
  begin([&host]() -> canvas::Canvas& { return host.board(); }, host.window().width(),
        host.window().height(), host.window().dpr());
}

void GameApp::begin(std::function<canvas::Canvas&()> board, double width, double height,
                    double dpr) {
  platform::Loop& loop = *env_.loop;
  board_ = std::move(board);
  width_ = width;
  height_ = height;
  // A ratio of zero or less counts as 1, and 2 is the ceiling: 1.5 stays 1.5, 3 becomes 2.
  dpr_ = std::min(dpr > 0 ? dpr : 1.0, 2.0);

  // The sound engine first: it arms itself on the first input.
  audio::Timers* timers = env_.audioTimers;
  if (!timers) {
    loopTimers_ = std::make_unique<LoopTimers>(loop);
    timers = loopTimers_.get();
  }
  sound_ = std::make_unique<audio::Sound>(*env_.audioOutput, *timers,
                                          env_.audioClock ? env_.audioClock : audio::steadyClock(),
                                          env_.soundSeed);

  // Store, view and the saved record.
  const std::filesystem::path folder = env_.dataDir.empty() ? Store::dataFolder() : env_.dataDir;
  store_ = Store::open(folder);
  controller_ = std::make_unique<Controller>(loop, store_, view_, *sound_, env_.clocks, shared_);
  Controller& c = *controller_;
  // The writer works on the same folder as the store, so it is made only once the store has opened
  // there.
  if (env_.saveInBackground && store_.isOpen()) {
    saveWriter_ = std::make_unique<StoreWriter>(folder);
    c.setSaveWriter(saveWriter_.get());
  }

  c.setTheme();
  sound_->setSound(c.save.settings.sound);
  sound_->setMusic(c.save.settings.music);

  sheet_ = ui::houseStyle();
  stack_ = std::make_unique<ui::Stack>(sheet_, env_.reducedMotion);
  stack_->resize(width_, height_, dpr_);
  // The controller and the screens need each other: Ui takes the controller's record and actions
  // here, and the controller gets the screens afterwards through attach().
  ui_ = std::make_unique<Ui>(*stack_, c.save, c.actions(env_.open), shared_);
  screens_ = std::make_unique<UiScreens>(*ui_);
  c.attach(*screens_);

  controls_ = std::make_unique<Controls>(c);
  // Without a format there is no room_, and the other methods test for that. With a format but a
  // store that did not open, the room gets a null shelf: it can still play files, but lists
  // nothing.
  if (env_.replayFormat) {
    if (store_.isOpen()) {
      shelf_ = std::make_unique<ReplayShelf>(store_, *env_.replayFormat);
      c.setReplayShelf(shelf_.get());
    }
    room_ = std::make_unique<ReplayRoom>(ReplayRoomEnv{.controller = &c,
                                                       .ui = ui_.get(),
                                                       .view = &view_,
                                                       .shelf = shelf_.get(),
                                                       .format = env_.replayFormat,
                                                       .dataFolder = folder,
                                                       .openFolder = env_.openFolder});
    ui_->setReplayDesk(room_.get());
  }
  ui_->setControlsHooks(controls_->hooks());

  shared_.start(c.metaHost(), store_, *stack_);

  // The stack has its size already; this pass gives it to the controller and the shared layer,
  // which is why it waits until both are set up.
  resize(width_, height_, dpr_);
  c.menu();

  wake();

  const bool debug = anyDebugKey(store_);
  // Due 100 ms after the full splash is removed (1900 against 1800). Whether a match is on is
  // checked when the timer fires, while the debug flag is the one read at start-up.
  loop.after(AUTO_DAILY_MS, [this, debug] {
    if (!debug && !controller_->game()) shared_.autoDaily();
  });
  const bool shortSplash = store_.get("caromi.debug").value_or("") == "1";
  auto fade = [this] {
    ui_->fadeSplash();
    changed();
  };
  auto gone = [this] {
    ui_->removeSplash();
    splash_ = false;
    changed();
  };
  if (shortSplash) {
    fade();
    loop.after(50, gone);
  } else {
    loop.after(SPLASH_FADE_MS, fade);
    loop.after(SPLASH_GONE_MS, gone);
  }
  if (!debug) shared_.hello("caromi");
}

// True when painting the board again would give the same picture. An empty table counts as moving,
// so its art gets painted first. A running video export counts too: idleCheck() does not call the
// room, so display frames must go on for its progress and its end to be noticed.
bool GameApp::boardStill() const {
  const bool replaying = room_ && (room_->watching() || room_->encoding());
  return !controller_->game() && !replaying && !view_.table.empty() && view_.shakeT <= 0 &&
         view_.drops.empty() && view_.pops.empty() && view_.flashes.empty() && !view_.strike;
}

bool GameApp::still() const {
  return boardStill() && !dirty_ && !stack_->needsFrame();
}

void GameApp::frame(double nowMs) {
  // This request is spent; clearing it lets wake() make the next one.
  frameRequest_ = {};
  const double dt = controller_->frame(nowMs);
  if (room_) room_->frame(dt);
  controls_->padFrame(nowMs);
  updateCursor();  // a pull can also end without the pointer, by a pause
  stack_->advance(nowMs);
  ui_->tick(nowMs);
  // With no match and nothing moving (the menus), a repaint would give the
  // same picture: look again a little later instead of every display frame.
  if (still()) {
    change_ = {.whole = false, .boxes = {}};
    idleWake_ = env_.loop->after(IDLE_CHECK_MS, [this] { idleCheck(); });
    return;
  }
  canvas::Canvas& target = board_();
  // Taken before view_.step(), and used both to allow recomposing and to tell the stack's render
  // that the board beneath has not changed.
  const bool boardStays = boardStill();
  // Only a live layer (the seasonal overlay) moved: update just its parts.
  if (boardStays && !dirty_ && stack_->recompose(target)) {
    change_ = {.whole = false, .boxes = devicePixels(stack_->recomposedBoxes())};
    ++recomposed_;
    // Counted from the start of this frame, not from now: if it began at 1000 and the clock reads
    // 1004, the wait is 27 ms. A frame that took longer than 31 ms gives 0.
    idleWake_ = env_.loop->after(std::max(0.0, nowMs + LIVE_FRAME_MS - env_.loop->now()),
                                 [this] { wake(); });
    return;
  }
  change_ = {};
  ++frames_;
  // Cleared before painting, so a change reported while painting still counts for the next frame.
  dirty_ = false;
  if (stack_->covered()) {
    // Only the cover shows (the splash): the board and the layers under it
    // are painted once this frame is up, before the cover goes.
    stack_->render(target);
    prepareUnderCover();
  } else {
    view_.step(dt);
    view_.render(target);
    stack_->render(target, boardStays);
  }
  if (!env_.placesFile.empty()) writePlaces();
  // A full paint is followed by another display frame; the loop slows down only through the two
  // early returns above.
  wake();
}

std::vector<host::PixelBox> GameApp::devicePixels(const std::vector<ui::Rect>& boxes) const {
  std::vector<host::PixelBox> out;
  out.reserve(boxes.size());
  for (const ui::Rect& r : boxes) {
    // Edges are rounded outward so that partly covered pixels are included. At a ratio of 1.5, x =
    // 3 and w = 5 run from 4.5 to 12, giving x0 = 4 and a width of 8. Boxes that come out empty
    // are dropped.
    const int x0 = int(std::floor(r.x * dpr_)), y0 = int(std::floor(r.y * dpr_));
    const int x1 = int(std::ceil((r.x + r.w) * dpr_)), y1 = int(std::ceil((r.y + r.h) * dpr_));
    if (x1 > x0 && y1 > y0) out.push_back({.x = x0, .y = y0, .w = x1 - x0, .h = y1 - y0});
  }
  return out;
}

void GameApp::writePlaces() {
  auto box = [](double x, double y, double w, double h) {
    return nlohmann::json{{"x", x}, {"y", y}, {"w", w}, {"h", h}};
  };
  nlohmann::json nodes = nlohmann::json::array();
  for (const ui::AccessNode& n : stack_->accessibility()) {
    nodes.push_back({{"layer", n.layer},
                     {"role", n.role},
                     {"name", n.name},
                     {"action", n.action},
                     {"arg", n.arg},
                     {"disabled", n.disabled},
                     {"box", box(n.box.x, n.box.y, n.box.w, n.box.h)}});
  }
  // Two opposite corners of the table. Taking the minimum and the absolute difference keeps the
  // box positive whichever corner lands at the top left, as when the view is turned.
  const Vec2 a = view_.toScreen(0, 0), b = view_.toScreen(TW, TH);
  const nlohmann::json places{{"splash", splash_},
                              {"match", controller_->game() != nullptr},
                              {"table", box(std::min(a.x, b.x), std::min(a.y, b.y),
                                            std::abs(b.x - a.x), std::abs(b.y - a.y))},
                              {"nodes", nodes}};
  std::string text = places.dump();
  if (text == placesWritten_) return;
  // Written whole under another name and renamed, so a reader never sees half.
  std::filesystem::path part = env_.placesFile;
  part += ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << text << '\n';
    if (!out) return;
  }
  std::error_code ec;
  std::filesystem::rename(part, env_.placesFile, ec);
  // Remembered only after the rename succeeded, so a failed one is tried again at the next painted
  // frame even if nothing moved.
  if (!ec) placesWritten_ = std::move(text);
}

void GameApp::prepareUnderCover() {
  // One round at a time: covered frames that come while a step is pending do not start another.
  // The table art and the layers are done in separate turns of the loop, so other work can run
  // between them, and prepare_ holds the pending step for the destructor to cancel.
  if (prepare_.active()) return;
  prepare_ = env_.loop->after(0, [this] {
    if (view_.table.empty()) view_.drawTable();
    prepare_ = env_.loop->after(0, [this] {
      stack_->prepare();
      prepare_ = {};
    });
  });
}

// Without a display frame, so that the window is not presented again either.
void GameApp::idleCheck() {
  const double now = env_.loop->now();
  // Advancing the stack and the screens here lets an animation or a timed change in them show up
  // in still(), which then brings back display frames.
  stack_->advance(now);
  ui_->tick(now);
  if (still()) {
    idleWake_ = env_.loop->after(IDLE_CHECK_MS, [this] { idleCheck(); });
  } else {
    wake();
  }
}

void GameApp::wake() {
  // The idle timer is dropped even when a frame is already requested, so the two do not run side
  // by side.
  idleWake_.cancel();
  if (frameRequest_.active()) return;
  frameRequest_ = env_.loop->requestFrame([this](double now) { frame(now); });
}

void GameApp::changed() {
  dirty_ = true;
  // Before begin() only the mark is kept; begin() asks for the first frame itself.
  if (controller_) wake();
}

void GameApp::pointer(const platform::PointerEvent& e) {
  if (!controller_) return;
  changed();
  using platform::PointerPhase;
  // Moves do not unlock the sound, nor does the release of a mouse button; a press or a lifted
  // finger does.
  if (e.phase == PointerPhase::Down ||
      (e.phase == PointerPhase::Up && e.kind == platform::PointerKind::Touch))
    sound_->unlock();
  // A drag that began on the table keeps the pointer wherever it goes.
  if (e.phase != PointerPhase::Down && controls_->boardHolds(e.id)) {
    controls_->boardPointer(e);
    updateCursor();
    return;
  }
  // The interface is asked first, and the table gets only a press it did not take. Moves and
  // releases of a pointer the table does not hold end here.
  if (!stack_->pointer(e) && e.phase == PointerPhase::Down) controls_->boardPointer(e);
  updateCursor();
}

void GameApp::updateCursor() {
  const auto wanted =
      controls_->pulling() ? platform::CursorShape::Grabbing : platform::CursorShape::Arrow;
  // Called from each frame and pointer event, so the hook is reached only when the shape changes.
  if (wanted == cursorShown_) return;
  cursorShown_ = wanted;
  if (env_.cursor) env_.cursor(wanted);
}

void GameApp::key(const platform::KeyEvent& e) {
  if (!controller_) return;
  changed();
  if (e.down) sound_->unlock();
  // The replay room comes first, then the interface, then the table; the first to take the key
  // ends the chain. Releases take the same path as presses.
  if (room_ && room_->key(e)) return;
  if (stack_->key(e)) return;
  controls_->key(e);
}

void GameApp::gamepad(const platform::GamepadEvent& e) {
  if (!controller_) return;
  changed();
  using Type = platform::GamepadEvent::Type;
  switch (e.type) {
    case Type::Added:
      ui_->toast("Controller connected");
      return;
    case Type::Removed:
      controls_->padGone();
      return;
    case Type::Button:
      if (e.down) sound_->unlock();
      break;
    case Type::Axis:
      break;
  }
  if (e.type == Type::Button && e.button == platform::PadButton::Start) {
    // During a match both halves of the button are taken here, but only the press becomes Escape,
    // so one push toggles the pause once.
    if (controller_->game()) {
      // Pauses the match, and on the pause screen resumes it, as Escape does.
      if (e.down) stack_->key({.key = "Escape", .down = true});
      return;
    }
    platform::GamepadEvent asA = e;  // elsewhere it chooses, as A does
    asA.button = platform::PadButton::A;
    stack_->gamepad(asA);
    return;
  }
  if (stack_->gamepad(e)) return;
  controls_->gamepad(e);
}

void GameApp::text(const std::string& t) {
  changed();
  if (stack_) stack_->text(t);
}

void GameApp::wheel(const platform::WheelEvent& e) {
  changed();
  if (stack_) stack_->wheel(e);
}

void GameApp::resize(double width, double height, double dpr) {
  width_ = width;
  height_ = height;
  dpr_ = std::min(dpr > 0 ? dpr : 1.0, 2.0);
  if (!controller_) return;
  stack_->resize(width_, height_, dpr_);
  controller_->resize(width_, height_, dpr_);
  shared_.resized(width_, height_);
  changed();
}

void GameApp::visibility(bool hidden) {
  // The run is stored as soon as the window is hidden, since it may not be shown again.
  if (hidden && controller_) controller_->storeRun();
  shared_.visibility(hidden);
}

void GameApp::dropped(const std::string& path) {
  if (!controller_) return;
  changed();
  if (room_) {
    room_->openFile(path);
  } else {
    ui_->toast("Replays cannot be watched here.");
  }
}

// A closed window is hidden for good: the shared layer's hidden-window sync
// goes out as the program ends.
void GameApp::closing() {
  // By this path a match in progress is stored as well.
  visibility(true);
}

}  // namespace caromi
