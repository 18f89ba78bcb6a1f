// The match controller: owns the saved record and the current match, runs
// the fixed-step simulation each display frame, plays the computer's turns,
// settles shots into toasts and statistics, and drives the screens.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ai/planner.h"
#include "app/meta_host.h"
#include "app/online_table.h"
#include "app/plan_worker.h"
#include "app/replays.h"
#include "app/save_data.h"
#include "app/ui.h"
#include "core/game.h"
#include "platform/loop.h"
#include "platform/store.h"
#include "platform/store_writer.h"
#include "view/view.h"

namespace audio {
class Sound;
}

namespace caromi {

// What the controller asks of the screens controller (the program's `Ui`).
class Screens {
 public:
  virtual ~Screens() = default;
  virtual bool open() const = 0;
  virtual void showMenu(const std::string& continueCaption) = 0;
  virtual void showResults(const GameResult& result) = 0;
  virtual void showHud(const Game& game) = 0;
  virtual void updateHud(const Game& game, const std::string& status) = 0;
  virtual void showControls(bool shown) = 0;
  virtual void setControlsOff(bool off) = 0;
  virtual void setPortrait(bool portrait) = 0;
  virtual void setPowerShown(double power, bool pulling) = 0;
  virtual void setSpinShown(double spin) = 0;
  virtual void toast(const std::string& text) = 0;
  // An online game's ratings and clock on the HUD; none for other games.
  virtual void setOnlineHud(std::optional<OnlineHud> /*hud*/) {}
};

// The computer's planner: planShot, or a test's hold on it.
using PlanFunction = std::function<ShotPlan(Game& game, int level, Rng& rng)>;

// Sources of time, dates and chance, replaceable so that tests can drive them.
struct ControllerClocks {
  std::function<std::string()> today;  // local DateKey
  std::function<double()> wallMs;      // milliseconds since 1970
  std::function<double()> random;      // uniform in [0, 1)
  PlanFunction plan;                   // none: planShot
  static ControllerClocks system();
};

inline constexpr double STEP = 1.0 / 300;
inline constexpr int MAX_STEPS = 200;
inline constexpr double CPU_DELAY_MS = 650;
inline constexpr double CPU_RECHECK_MS = 400;
inline constexpr double CPU_POWER_FILL_MS = 520;
inline constexpr double HINT_MS = 700;
inline constexpr double RESULTS_MS = 900;
inline constexpr double BOARD_TOP = 64;            // the HUD's room above the table
inline constexpr double CONTROLS_SIDE = 104;       // the controls' strip, landscape
inline constexpr double CONTROLS_SIDE_TALL = 118;  // the controls' strip, portrait
inline constexpr double VIEWER_BAR = 132;          // the replay viewer's bar
// Online play: the shooter's time, how often the local aim goes out at most,
// and how fast the opponent's shown aim and power follow the last sent: what
// is left of the way shrinks to 1/e in ONLINE_AIM_FOLLOW_MS, whatever the
// frame rate (a quarter of it a frame at 60 frames a second).
inline constexpr double ONLINE_CLOCK_MS = 45000;
inline constexpr double ONLINE_AIM_EVERY_MS = 100;
inline constexpr double ONLINE_AIM_AGAIN_MS = 300;  // a resting aim sent once more after
inline constexpr double ONLINE_AIM_FOLLOW_MS = 58;

// The game's controller; it is the game's side of the shared layer too
// (looks and the pause while the shared panel is open).
class Controller : private MetaGame, private OnlineTable {
 public:
  Controller(platform::Loop& loop, Store& store, View& view, audio::Sound& sound,
             ControllerClocks clocks = ControllerClocks::system(),
             SharedLayer& shared = noSharedLayer());
  ~Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  void attach(Screens& screens) { screens_ = &screens; }
  UiActions actions(std::function<void(const std::string&)> open = {});
  MetaHost metaHost();

  SaveData save;

  // Operations.
  void start(Mode mode, int level = 0, bool resume = false);
  void menu();
  void storeRun();
  std::string runCaption();
  std::string statusText() const;
  void refreshHud();
  bool human() const;
  void autoAim();
  void beginTurn();
  void cpuTurn();
  void fire(double angle, double power, double spin);
  void shotEffects();
  void settleShot();
  void finish(const Game& game);
  void setTheme();
  void persist();
  // Writes the saved record: through the writer thread when there is one.
  void saveNow();
  // Saves go through `writer` (none: written here, durable on return).
  void setSaveWriter(StoreWriter* writer) { writer_ = writer; }
  // Finished games are kept on `shelf` (none: not kept).
  void setReplayShelf(ReplayShelf* shelf) { shelf_ = shelf; }
  // The last finished game as its start and shots; none when it was resumed
  // from a stored match (whose earlier shots are not known).
  const std::optional<KeptGame>& lastKept() const { return lastKept_; }

  // One display frame: simulation, settling, HUD. Returns the clamped dt in seconds.
  double frame(double nowMs);
  // Window arrangement: lays out the board for the logical size and ratio.
  void resize(double width, double height, double dpr);
  // While a replay is watched the board keeps room for the viewer's bar
  // below it, and none for the table's controls.
  void setWatching(bool watching);

  // State, read by the controls, the program and the tests.
  Game* game() { return game_.get(); }
  const Game* game() const { return game_.get(); }
  View& view() { return view_; }
  audio::Sound& sound() { return sound_; }
  platform::Loop& loop() { return loop_; }
  Screens* screens() { return screens_; }
  bool portrait() const { return portrait_; }
  bool paused() const { return paused_; }
  void setPaused(bool p) { paused_ = p; }
  bool ended() const { return ended_; }
  bool cpuAnimating() const { return cpuAnim_; }
  bool planning() const { return planningFor_ != 0; }
  bool cpuTurnPending() const { return cpuTimer_.active(); }
  double accumulator() const { return acc_; }
  int stepsLastFrame() const { return stepsLastFrame_; }
  const std::optional<GameResult>& lastResult() const { return lastResult_; }
  const std::optional<Item>& tableLook() const { return tableLook_; }
  const std::optional<Item>& cueLook() const { return cueLook_; }
  // An online game at the table: the seat here, else none.
  std::optional<int> onlineSeat() const {
    return online_ ? std::optional<int>(online_->start.seat) : std::nullopt;
  }
  // The online shooter's seconds left (the local count since the turn began).
  int onlineClockSeconds() const;

 private:
  // The game's side of the shared layer.
  void apply(const std::string& slot, const std::optional<Item>& item) override;
  void onOpen() override;
  void onClose() override;
  // The online part's calls.
  void startOnline(const OnlineStart& start) override;
  Game* onlineGame() override { return online_ ? game_.get() : nullptr; }
  bool onlineAtRest() const override;
  void playRemote(const Shot& shot) override;
  void tableTaken() override;
  void opponentAim(double angle, double power) override;
  void onlineOver(const OnlineOutcome& outcome) override;
  void onlineGone(const std::string& why) override;
  void onlineToast(const std::string& text) override { toast(text); }
  bool onlineMuted() const override { return online_ && online_->muted; }
  void finishOnline();
  void onlineFrame(double nowMs, double dt);
  // Forgets the online game here (not on the site) and its HUD.
  void dropOnline();

  struct CpuAnim {
    std::uint64_t gameId = 0;
    ShotPlan plan;
    double a0 = 0, delta = 0, t0 = 0, turnMs = 0;
  };

  // What a finished game earned: the side at the table won (always, for two
  // players), a previous best was beaten, and the points it is worth.
  struct Outcome {
    bool won = false;
    bool beaten = false;
    int points = 0;
  };

  bool screenOpen() const { return screens_ && screens_->open(); }
  // The steps of finishing a game, in the order finish() takes them.
  Outcome recordOutcome(const Game& game);
  Outcome recordCpuGame(const Game& game);
  bool recordPracticeShots(int shots);
  bool recordDailyShots(const Game& game);
  std::string clothOpenedSince(int winsBefore) const;
  void announceOutcome(bool won);
  void leaveTable();
  static GameResult resultOf(const Game& game, const Outcome& outcome, std::string newCloth);
  void showResultsSoon(const GameResult& result);
  void keepReplay(const Game& game);
  void toast(const std::string& text);
  void planArrived(std::uint64_t gameId, ShotPlan plan);
  void playPlan(ShotPlan plan);
  void cpuFrame(double nowMs);

  platform::Loop& loop_;
  Store& store_;
  StoreWriter* writer_ = nullptr;
  View& view_;
  audio::Sound& sound_;
  ControllerClocks clocks_;
  SharedLayer& shared_;
  Screens* screens_ = nullptr;

  std::unique_ptr<Game> game_;
  std::uint64_t gameId_ = 0;  // tells a timer whether its game is still the current one
  bool ended_ = false;
  bool paused_ = false;
  bool cpuAnim_ = false;
  std::uint64_t planningFor_ = 0;  // the game whose shot the planner works on, 0 for none
  double acc_ = 0;
  int stepsLastFrame_ = 0;
  platform::Handle cpuTimer_;
  std::uint32_t seedCounter_ = 0;
  double lastFrame_ = -1;
  std::optional<Item> tableLook_, cueLook_;
  std::optional<CpuAnim> anim_;
  std::optional<ShotPlan> heldPlan_;  // arrived while paused; played when play resumes
  std::optional<GameResult> lastResult_;
  // The current game's start and its shots so far (none: resumed).
  std::optional<GameStart> started_;
  std::vector<Shot> struck_;
  std::optional<KeptGame> lastKept_;
  ReplayShelf* shelf_ = nullptr;
  bool portrait_ = false;
  bool watching_ = false;

  // The online game at the table.
  struct OnlineAt {
    OnlineStart start;
    std::optional<OnlineOutcome> outcome;  // the site's end, once it came
    double turnFromMs = 0;                 // when the shooter's clock started
    double sentAt = -1e9, sentAim = 0, sentPower = -1;
    bool sentAgain = false;     // the resting aim went out once more
    double aim = 0, power = 0;  // the opponent's, as last sent
    bool aiming = false;        // the opponent's aim arrived this turn
    bool muted = false;
  };
  std::optional<OnlineAt> online_;
  bool remoteShot_ = false;  // the shot being struck is the opponent's

  // Last, so that it goes first: it may still be planning.
  std::unique_ptr<PlanWorker> planner_;
};

}  // namespace caromi
