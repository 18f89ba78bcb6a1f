// The program's interface: builds the store, the view, the sound, the screens,
// the match controller and the controls in start-up order, routes window
// events to them and paints each display frame.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/controller.h"
#include "app/controls.h"
#include "app/meta_host.h"
#include "app/replay_room.h"
#include "app/replays.h"
#include "app/ui.h"
#include "audio/output.h"
#include "audio/sound.h"
#include "host/host.h"
#include "platform/canvas.h"
#include "platform/loop.h"
#include "platform/store.h"
#include "platform/store_writer.h"
#include "ui/stack.h"
#include "ui/style.h"
#include "view/view.h"

namespace caromi {

inline constexpr double SPLASH_FADE_MS = 1300;
inline constexpr double SPLASH_GONE_MS = 1800;
inline constexpr double AUTO_DAILY_MS = 1900;
inline constexpr double IDLE_CHECK_MS = 50;
// While only a live layer moves over a still window (the seasonal overlay
// over a menu), its frames start this far apart, ms, instead of one every
// display frame: about 30 a second (a little under 1000 / 30, so that where
// frames come every 1000 / 60 ms the second is taken, not the third).
// Drifting particles look as smooth, and the frames between cost nothing to
// draw, put together or send to the display. Input, or anything else that
// changes, is answered at the next display frame.
inline constexpr double LIVE_FRAME_MS = 31;

// audio::Timers over the interface loop's repeating timers.
class LoopTimers : public audio::Timers {
 public:
  explicit LoopTimers(platform::Loop& loop) : loop_(loop) {}
  ~LoopTimers() override;
  int every(int ms, std::function<void()> fn) override;
  void cancel(int handle) override;

 private:
  platform::Loop& loop_;
  std::map<int, platform::Handle> handles_;
  int next_ = 1;
};

// Everything the program takes from its surroundings, so that a test can run
// it on a virtual clock with offline sound and a store of its own.
struct AppEnv {
  platform::Loop* loop = nullptr;
  audio::AudioOutput* audioOutput = nullptr;
  audio::Timers* audioTimers = nullptr;  // none: the loop's timers
  audio::MonotonicClock audioClock;      // none: the steady clock
  std::filesystem::path dataDir;         // empty: the player's data folder
  ControllerClocks clocks = ControllerClocks::system();
  std::function<void(const std::string&)> open;
  // Sets the mouse pointer's look; none: it stays as it is.
  std::function<void(platform::CursorShape)> cursor;
  bool reducedMotion = false;
  // The brand's shared layer; none: the game plays alone. It outlives the game.
  SharedLayer* shared = nullptr;
  std::uint64_t soundSeed = audio::Sound::randomSeed();
  // For software that drives the window (CAROMI_AUTOMATION): after each
  // painted frame that moved something, where the controls and the table
  // are, as JSON in this file. Empty: nothing is written.
  std::filesystem::path placesFile;
  // The saved record is written by a thread of its own, so a slow disk never
  // holds up a frame; off, it is written at once (and durable on return).
  bool saveInBackground = true;
  // The replay document's form: finished games are kept as replays and
  // dropped files watched. None: no replays.
  const ReplayFormat* replayFormat = nullptr;
  // Shows a folder in the system's file manager (the exported replays').
  std::function<bool(const std::filesystem::path&)> openFolder;
};

class GameApp : public host::Interface {
 public:
  explicit GameApp(AppEnv env);
  ~GameApp() override;

  // host::Interface.
  void start(host::Host& host) override;
  void pointer(const platform::PointerEvent& e) override;
  void key(const platform::KeyEvent& e) override;
  void text(const std::string& t) override;
  void wheel(const platform::WheelEvent& e) override;
  // A game controller: the interface's focus ring first (ui::Stack::gamepad),
  // the table's controls with what it leaves; Start pauses a match as Escape does.
  void gamepad(const platform::GamepadEvent& e) override;
  void resize(double width, double height, double dpr) override;
  void visibility(bool hidden) override;
  void closing() override;
  void dropped(const std::string& path) override;

  // Start-up without a window: `board` hands out the surface to paint each frame.
  void begin(std::function<canvas::Canvas&()> board, double width, double height, double dpr);
  // One display frame (the loop calls it; tests may too).
  void frame(double nowMs);
  // Something outside the frame loop changed what the window should show.
  void changed();

  Controller& controller() { return *controller_; }
  Controls& controls() { return *controls_; }
  Ui& ui() { return *ui_; }
  ui::Stack& stack() { return *stack_; }
  View& view() { return view_; }
  audio::Sound& sound() { return *sound_; }
  Store& store() { return store_; }
  ReplayRoom* replays() { return room_.get(); }
  // Returns once every save handed to the writer thread is on disk.
  void flushSaves() {
    if (saveWriter_) saveWriter_->flush();
  }
  host::FrameChange lastChange() const override { return change_; }
  int frames() const { return frames_; }          // frames painted
  int recomposed() const { return recomposed_; }  // frames in which only live layers moved
  bool splashShown() const { return splash_; }

 private:
  class UiScreens;

  bool boardStill() const;
  bool still() const;
  void wake();
  // A closed hand while the power bar is held, the arrow otherwise.
  void updateCursor();
  void idleCheck();
  void writePlaces();
  std::vector<host::PixelBox> devicePixels(const std::vector<ui::Rect>& boxes) const;
  // Paints the board's art and the covered layers, at idle after this frame.
  void prepareUnderCover();

  AppEnv env_;
  SharedLayer& shared_;
  host::FrameChange change_;
  Store store_;
  std::unique_ptr<StoreWriter> saveWriter_;
  std::unique_ptr<LoopTimers> loopTimers_;
  std::unique_ptr<audio::Sound> sound_;
  View view_;
  ui::Stylesheet sheet_;
  std::unique_ptr<ui::Stack> stack_;
  std::unique_ptr<Controller> controller_;
  std::unique_ptr<Ui> ui_;
  std::unique_ptr<UiScreens> screens_;
  std::unique_ptr<Controls> controls_;
  std::unique_ptr<ReplayShelf> shelf_;
  std::unique_ptr<ReplayRoom> room_;
  std::function<canvas::Canvas&()> board_;
  double width_ = 0, height_ = 0, dpr_ = 1;
  int frames_ = 0, recomposed_ = 0;
  bool splash_ = true;
  platform::CursorShape cursorShown_ = platform::CursorShape::Arrow;
  bool dirty_ = true;
  platform::Handle frameRequest_, idleWake_, prepare_;
  std::string placesWritten_;
};

// Store keys ending in ".debug" turn off the automatic daily gift; the game's
// own flag "caromi.debug" = "1" also shortens the splash.
bool anyDebugKey(const Store& store);

}  // namespace caromi
