// The match controller. Sections, in order:
//   clocks and construction; the screens' actions and the shared layer's host
//   theme, settings, toasts and the window's size
//   starting a match (and the replay's start), leaving it, the stored match
//   status, HUD and turns: aim, the computer's plan and its animation
//   shots: the strike (kept for the replay), its effects, settling
//   finishing: outcome, records, the kept replay, the results
//   the display frame
#include "app/controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

#include "ai/aim.h"
#include "app/run_json.h"
#include "audio/sound.h"
#include "caromi_version.h"
#include "core/replay.h"
#include "core/rng.h"

namespace caromi {

// The random source is one engine seeded once and held by a shared pointer, so copies of the
// returned clocks draw from the same sequence instead of repeating it. The last entry, the one
// handed to the plan worker, is left empty.
ControllerClocks ControllerClocks::system() {
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return {
      [] {
        const auto now = std::chrono::system_clock::now();
        return localDateKey(
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
      },
      [] {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
      },
      [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); },
      {},
  };
}

Controller::Controller(platform::Loop& loop, Store& store, View& view, audio::Sound& sound,
                       ControllerClocks clocks, SharedLayer& shared)
    : loop_(loop),
      store_(store),
      view_(view),
      sound_(sound),
      clocks_(std::move(clocks)),
      shared_(shared) {
  // Loaded before the shared layer is given this controller, since the theme, the settings and the
  // stored match are all read from it.
  save = loadSave(store_);
  shared_.attachOnline(*this);
  planner_ = std::make_unique<PlanWorker>(
      loop_, clocks_.plan, [this](std::uint64_t id, ShotPlan plan) { planArrived(id, plan); });
}

Controller::~Controller() {
  // The worker's callback captures this controller, so the worker goes while the other members
  // still exist. The view outlives the game and must not keep a pointer to it.
  planner_.reset();
  view_.game = nullptr;
}

UiActions Controller::actions(std::function<void(const std::string&)> open) {
  UiActions a;
  a.cpu = [this](int level) { start(Mode::cpu, std::clamp(level, 0, 2)); };
  a.two = [this] { start(Mode::two); };
  a.practice = [this] { start(Mode::practice); };
  a.daily = [this] { start(Mode::daily); };
  // The run's own mode is passed on because start() resumes only when the mode asked for equals
  // the stored one. With nothing stored this falls back to the menu.
  a.resume = [this] {
    if (save.run) {
      start(save.run->mode, save.run->level, true);
    } else {
      menu();
    }
  };
  a.persist = [this] { persist(); };
  a.menu = [this] { menu(); };
  a.retry = [this] {
    if (!game_) return;
    // Copied out first, because start() destroys the game they are read from.
    const Mode mode = game_->mode;
    const int level = game_->level;
    // Starting over abandons the match: Continue must not bring it back.
    save.run.reset();
    saveNow();
    start(mode, level);
  };
  a.setTheme = [this] { setTheme(); };
  // An online game goes on while its menu shows.
  a.pause = [this](bool p) { paused_ = p && !online_; };
  a.say = [this](int message) { shared_.onlineSay(message); };
  a.mute = [this] {
    if (online_) online_->muted = !online_->muted;
  };
  a.leave = [this] {
    if (online_) menu();  // which gives up the seat
  };
  a.onlineAgain = [this] { shared_.onlineRematch(); };
  a.clickSound = [this] {
    sound_.unlock();
    sound_.play("ui");
  };
  a.open = std::move(open);
  return a;
}

MetaHost Controller::metaHost() {
  MetaHost h;
  h.game = "caromi";
  h.title = "caromi";
  h.version = VERSION;
  h.slots = {{"table", "Tables", "table"}, {"cue", "Cues", "cue"}};
  h.side = this;
  return h;
}

// An empty item clears the look of its slot. An unknown slot changes neither look, though the
// theme is still worked out again.
void Controller::apply(const std::string& slot, const std::optional<Item>& item) {
  if (slot == "table") tableLook_ = item;
  if (slot == "cue") cueLook_ = item;
  setTheme();
}

void Controller::onOpen() {
  paused_ = true;
}

void Controller::onClose() {
  paused_ = false;
  // With no game under the closed screen the menu is built anew, so its caption reflects the match
  // stored by now.
  if (!game_ && screens_) screens_->showMenu(runCaption());
}

void Controller::setTheme() {
  view_.theme = effectiveTheme(save, tableLook_, cueLook_);
  view_.guide = save.settings.guide;
  view_.resetArt();
}

// Writes the save, then hands the settings on to sound and view. Music plays only while a game
// exists, so switching it on in the menu takes effect at the next start(). The theme is left to
// setTheme().
void Controller::persist() {
  saveNow();
  sound_.setSound(save.settings.sound);
  sound_.setMusic(save.settings.music);
  if (save.settings.music && game_) {
    sound_.startMusic();
  } else {
    sound_.stopMusic();
  }
  view_.guide = save.settings.guide;
}

void Controller::toast(const std::string& text) {
  if (screens_) screens_->toast(text);
}

void Controller::resize(double width, double height, double dpr) {
  // A pixel ratio of zero or less counts as 1, and the rest is held to 0.5..2, so a ratio of 3 is
  // laid out as 2.
  const double ratio = std::clamp(dpr > 0 ? dpr : 1.0, 0.5, 2.0);
  // A window counts as tall only when clearly higher than wide: at a width of 1000 the height must
  // pass 1080, so a square one stays wide.
  portrait_ = height > width * 1.08;
  const double side = watching_ ? 0 : portrait_ ? CONTROLS_SIDE_TALL : CONTROLS_SIDE;
  view_.layout(width, height, ratio, BOARD_TOP, side, watching_ ? VIEWER_BAR : 0);
  if (screens_) screens_->setPortrait(portrait_);
}

void Controller::setWatching(bool watching) {
  if (watching == watching_) return;
  watching_ = watching;
  // Before the first layout the view has no size; the flag alone is enough then, as the next
  // resize() reads it.
  if (view_.W > 0 && view_.H > 0) resize(view_.W, view_.H, view_.dpr);
}

namespace {

// The stored match played again from its start: the game, when its shots
// lead to the very snapshot stored; none when a shot cannot be played or
// the game ends elsewhere.
std::optional<Game> replayRun(const RunSnapshot& run, const RunShots& story) {
  // These are checked before a game is built. The shot limit is the one keepReplay() applies, and
  // it bounds the work done here.
  if (story.start.mode != run.mode || story.shots.size() > MAX_GAME_SHOTS) return std::nullopt;
  std::optional<Game> game = startGame(story.start);
  if (!game) return std::nullopt;
  for (const Shot& shot : story.shots) {
    // Each shot is checked against the table its predecessors left, so checking and playing have
    // to alternate.
    if (shotProblem(*game, shot)) return std::nullopt;
    playShot(*game, shot);
  }
  // Comparing the written form covers whatever a snapshot stores; a single differing value rejects
  // the replay, and start() then restores the snapshot directly.
  if (runSnapshotToJson(game->snapshot()) != runSnapshotToJson(run)) return std::nullopt;
  return game;
}

}  // namespace

// Starts a match in three stages: everything pending from the last game is cancelled, the new game
// is built or resumed, and only then do view, screens and turn get to see it. A resume that fails
// ends in a fresh match of the same mode and level. Any online game is dropped here, so
// startOnline() sets its own state after this call.
void Controller::start(Mode mode, int level, bool resume) {
  level = std::clamp(level, 0, 2);  // a stored run may name any number
  dropOnline();
  sound_.unlock();
  cpuTimer_.cancel();
  ended_ = false;
  cpuAnim_ = false;
  paused_ = false;
  anim_.reset();
  heldPlan_.reset();
  // A plan still being worked out carries the old game's id, which no longer matches, so
  // planArrived() ignores it.
  planningFor_ = 0;
  acc_ = 0;
  // Read once, so that the daily seed and the day stored in the game agree even when midnight
  // falls between.
  const std::string today = clocks_.today();
  std::uint32_t seed;
  if (mode == Mode::daily) {
    seed = dailySeed(today);
  } else {
    // The counter separates games started in the same millisecond with the same draw: at 1 and 2
    // it mixes in 7919 and 15838. The wall time is held at zero or above because converting a
    // negative double to an unsigned integer is undefined.
    ++seedCounter_;
    const auto wall = static_cast<std::uint64_t>(std::max(0.0, clocks_.wallMs()));
    const auto chance = static_cast<std::uint32_t>(std::floor(clocks_.random() * 1e9));
    seed = static_cast<std::uint32_t>(wall) ^ chance ^ (seedCounter_ * 7919u);
  }
  std::array<std::string, 2> names{"You", ""};
  if (mode == Mode::two) names = {"Player 1", "Player 2"};
  if (mode == Mode::cpu) names = {"You", "Computer"};
  auto game =
      std::make_unique<Game>(mode, level, seed, mode == Mode::daily ? today : std::string(), names);
  bool resumed = false;
  started_.reset();
  struck_.clear();
  // Replaying the stored shots is tried first, since only that also gives back the start and the
  // list of shots. The plain snapshot is the second choice.
  if (resume && save.run && save.run->mode == mode) {
    const RunSnapshot& run = *save.run;
    if (std::optional<Game> rebuilt =
            save.runShots ? replayRun(run, *save.runShots) : std::nullopt) {
      // The very game, from its start: it is kept as a replay at its end.
      *game = std::move(*rebuilt);
      started_ = save.runShots->start;
      struck_ = save.runShots->shots;
      resumed = true;
    } else {
      // Counts below zero could only come from a damaged record; start afresh.
      const bool counts =
          std::min({run.shots[0], run.shots[1], run.pots[0], run.pots[1], run.fouls}) >= 0;
      // On this path started_ stays empty, so storeRun() stores no shot list and keepReplay()
      // keeps nothing when the match ends.
      resumed = counts && game->restore(run);
    }
  }
  if (!resumed) {
    save.run.reset();
    if (mode == Mode::two) {
      // The break alternates with the number of two-player games finished: after 0 games player 0
      // breaks, after 1 player 1, after 2 player 0 again. The turn has to be set along with it.
      game->breaker = save.two % 2;
      game->turn = save.two % 2;
    }
    // Recorded after the breaker is settled, because a replay is rebuilt from these values alone.
    started_ = GameStart{.mode = mode,
                         .level = level,
                         .seed = seed,
                         .day = game->day,
                         .names = names,
                         .breaker = game->breaker};
  }
  // The view holds a bare pointer, so it is cleared before the assignment destroys the old game.
  view_.game = nullptr;
  game_ = std::move(game);
  // Delayed callbacks, plans and the computer's animation remember the id they were made for;
  // raising it turns those of the previous game into no-ops.
  ++gameId_;
  view_.game = game_.get();
  view_.power = 0;
  view_.spin = 0;
  view_.handDrag = false;
  if (screens_) {
    screens_->setSpinShown(0);
    screens_->setPowerShown(0, false);
    screens_->showHud(*game_);
    screens_->showControls(true);
  }
  autoAim();
  sound_.startMusic();
  refreshHud();
  // The hint is for someone who has not finished a game yet and sits at a fresh table. The id
  // check keeps it from appearing over another game started within the delay.
  if (save.games == 0 && !resumed && mode != Mode::two) {
    const std::uint64_t id = gameId_;
    loop_.after(HINT_MS, [this, id] {
      if (id == gameId_ && game_) toast("Drag on the table to aim, then pull the power bar.");
    });
  }
  beginTurn();
}

void Controller::menu() {
  if (online_) {
    // The seat goes: a forfeit while the game runs (asked for on its menu).
    shared_.onlineLeave();
    dropOnline();
  }
  storeRun();
  cpuTimer_.cancel();
  // The pointer goes before the game it points to, and the new id below silences timers set for
  // that game.
  view_.game = nullptr;
  view_.showAim = false;
  view_.handDrag = false;
  game_.reset();
  ++gameId_;
  ended_ = false;
  cpuAnim_ = false;
  paused_ = false;
  anim_.reset();
  heldPlan_.reset();
  planningFor_ = 0;
  sound_.stopMusic();
  if (screens_) {
    screens_->showControls(false);
    // The caption is taken from save.run, so it has to be asked for after storeRun() has had its
    // chance to fill it.
    screens_->showMenu(runCaption());
  }
}

// Without a writer the save is stored directly, before this returns. With one, the text is made
// here and only the writing is handed over, so later changes to the save cannot affect what was
// posted.
void Controller::saveNow() {
  if (!writer_) {
    storeSave(store_, save);
    return;
  }
  // An exception while making or posting the text stops here: play goes on with the save in
  // memory, and the next call tries again with the then current state.
  try {
    writer_->post(SAVE_KEY, saveToText(save));
  } catch (...) {
  }
}

void Controller::storeRun() {
  if (online_) return;  // the site keeps an online game
  // Only a table at rest in an unfinished game can be taken up again. The ended flag also covers
  // the wait for the results, when finish() has already removed the stored match.
  if (!game_ || ended_ || game_->moving || game_->over) return;
  // A match without a shot from either side is not stored, except the daily one.
  if (game_->shots[0] + game_->shots[1] == 0 && game_->mode != Mode::daily) return;
  save.run = game_->snapshot();
  // Cleared first, so that the shots of an earlier match are never paired with this snapshot.
  save.runShots.reset();
  if (started_) save.runShots = RunShots{.start = *started_, .shots = struck_};
  saveNow();
}

// An empty caption means there is nothing to continue. Asking has a side effect: a daily run from
// another day is dropped from the save in memory, and reaches the disk with the next saveNow().
std::string Controller::runCaption() {
  if (!save.run) return {};
  const RunSnapshot& run = *save.run;
  if (run.mode == Mode::daily && run.day != clocks_.today()) {
    save.run.reset();
    return {};
  }
  switch (run.mode) {
    case Mode::cpu:
      return "vs Computer (" + std::string(levelInfo(run.level).name) + ")";
    case Mode::two:
      return "2 players";
    case Mode::daily:
      return "Daily challenge \u00b7 " + std::to_string(run.shots[0]) + " shots";
    case Mode::practice:
      return "Practice \u00b7 " + std::to_string(run.shots[0]) + " shots";
  }
  return {};
}

// The order of the tests sets the priority: ball in hand is announced before the 8-ball, and the
// break before both. An empty text means nothing to say. Online play compares the turn with this
// side's seat, since the local player may be either number.
std::string Controller::statusText() const {
  if (!game_ || game_->over) return {};
  const Game& g = *game_;
  if (g.solo()) return g.hand ? "Ball in hand: drag the white ball" : "";
  const Player& p = g.players[static_cast<std::size_t>(g.turn)];
  if (p.cpu) return g.moving ? "" : "Computer is thinking\u2026";
  if (online_) {
    if (g.moving) return "";
    if (g.turn != online_->start.seat) return p.name + "'s turn";
    if (!g.broke) return g.hand ? "Place the white ball, then break" : "Break!";
    if (g.hand) return "Ball in hand";
    if (g.onTheEight(g.turn)) return "Pot the 8-ball to win";
    return "Your turn";
  }
  const bool two = g.mode == Mode::two;
  const std::string prefix = two ? p.name + ": " : "";
  if (g.broke) {
    if (g.hand) return prefix + "Ball in hand";
    if (g.onTheEight(g.turn)) return prefix + "Pot the 8-ball to win";
    return two ? p.name + "'s turn" : "Your turn";
  }
  return prefix + (g.hand ? "Place the white ball, then break" : "Break!");
}

void Controller::refreshHud() {
  if (!screens_) return;
  if (online_) {
    // A clock of -1 stands for no countdown, used while balls roll and once the game is over.
    OnlineHud hud{.ratings = online_->start.ratings,
                  .seat = online_->start.seat,
                  .clockSeconds = game_ && !game_->over && !game_->moving && !ended_
                                      ? onlineClockSeconds()
                                      : -1,
                  .muted = online_->muted};
    screens_->setOnlineHud(hud);
  }
  if (game_) screens_->updateHud(*game_, statusText());
  screens_->setControlsOff(!human());
}

// The one test for whether the local player may act; the controls and the sending of the local aim
// both depend on it. During a computer turn cpuAnim_ stays set from the request for a plan until
// the shot is fired.
bool Controller::human() const {
  return game_ && !game_->over && !game_->moving &&
         !game_->players[static_cast<std::size_t>(game_->turn)].cpu && !cpuAnim_ && !paused_ &&
         !screenOpen() && (!online_ || (game_->turn == online_->start.seat && !ended_));
}

void Controller::autoAim() {
  if (!game_) return;
  const Game& g = *game_;
  const Ball& cue = g.cue();
  double bestScore = 0, bestAngle = 0;
  bool found = false;
  for (int t : g.targets()) {
    const Ball& b = g.ball(t);
    const double angle = std::atan2(b.y - cue.y, b.x - cue.x);
    const CastResult cast = castAim(g, angle);
    // Nearest target first, with 5000 added when the straight line meets something else before it.
    // A clear ball at 900 scores 900 and beats a blocked one at 200, which scores 5200. If all are
    // blocked the nearest still wins, and on a tie the earlier target stays.
    const double score = std::hypot(b.x - cue.x, b.y - cue.y) + (cast.ball != t ? 5000 : 0);
    if (!found || score < bestScore) {
      found = true;
      bestScore = score;
      bestAngle = angle;
    }
  }
  view_.aim = found ? bestAngle : 0;
  view_.showAim = true;
}

void Controller::beginTurn() {
  if (!game_ || game_->over) return;
  if (online_) {
    online_->turnFromMs = loop_.now();
    // With this cleared, the opponent's first aim of the turn is shown at once instead of being
    // swept to from the last one.
    online_->aiming = false;
    // No real power is negative, so the first comparison in onlineFrame() sees a change and the
    // opening aim is sent even if the player has not touched it.
    online_->sentPower = -1;
  }
  refreshHud();
  if (online_ && game_->turn != online_->start.seat) {
    view_.showAim = false;  // until the opponent's aim arrives
    return;
  }
  if (game_->players[static_cast<std::size_t>(game_->turn)].cpu) {
    view_.showAim = false;
    // At most one computer turn may be pending, even when beginTurn() runs twice for the same
    // turn.
    cpuTimer_.cancel();
    cpuTimer_ = loop_.after(CPU_DELAY_MS, [this] { cpuTurn(); });
  } else {
    view_.showAim = true;
  }
}

void Controller::cpuTurn() {
  if (!game_ || game_->over) return;
  // While play is paused or a screen is open the turn is put off and checked again after a short
  // delay, so no plan is requested behind a menu.
  if (paused_ || screenOpen()) {
    cpuTimer_ = loop_.after(CPU_RECHECK_MS, [this] { cpuTurn(); });
    return;
  }
  if (cpuAnim_) return;
  cpuAnim_ = true;
  refreshHud();
  // The planner simulates many candidate shots, more than a frame's worth at
  // the higher levels: it works on a clone off the interface thread, and the
  // interface never waits for it.
  const auto seed = static_cast<std::uint32_t>(std::floor(clocks_.random() * 1e9));
  planningFor_ = gameId_;
  planner_->request(gameId_, game_->clone(), game_->level, seed);
}

void Controller::planArrived(std::uint64_t gameId, ShotPlan plan) {
  // A plan for a game that has since been left is dropped.
  if (gameId != planningFor_) return;
  // Cleared on arrival, so a second plan bearing the same id would be ignored.
  planningFor_ = 0;
  if (gameId != gameId_ || !game_ || game_->over) return;
  // A paused game changes nothing: the plan waits for play to resume.
  if (paused_ || screenOpen()) {
    // The first cpuFrame() after the pause picks it up from here.
    heldPlan_ = plan;
    return;
  }
  playPlan(plan);
}

void Controller::playPlan(ShotPlan plan) {
  if (plan.place) {
    // The planner placed the cue ball on its clone; the real table follows.
    if (!game_->place(plan.place->x, plan.place->y)) {
      // The plan's angle was worked out from this very spot, so the ball goes there even when
      // place() declines; from elsewhere the same angle would be a different shot.
      game_->cue().x = plan.place->x;
      game_->cue().y = plan.place->y;
      game_->cue().on = true;
    }
    sound_.play("place");
  }
  view_.showAim = true;
  view_.handDrag = false;
  CpuAnim a;
  a.gameId = gameId_;
  a.plan = plan;
  a.a0 = view_.aim;
  // The remainder lies within half a turn either way, so the cue swings the short way round: from
  // 3.0 to -3.0 radians the plain difference is -6.0, the remainder about 0.28.
  double delta = std::remainder(plan.angle - a.a0, 2 * std::numbers::pi);
  a.delta = delta;
  a.t0 = loop_.now();
  // The swing takes 450 ms plus 220 ms per radian, so half a turn lasts about 1.14 seconds.
  a.turnMs = 450 + std::fabs(delta) * 220;
  anim_ = a;
}

// Advances the computer's shot by elapsed time: the aim swings round, the power bar fills, then
// the shot is fired. The first two stages only change what the view shows; the strike uses the
// plan's own values.
void Controller::cpuFrame(double nowMs) {
  if (heldPlan_ && !paused_ && !screenOpen()) {
    const ShotPlan plan = *heldPlan_;
    heldPlan_.reset();
    if (game_ && !game_->over) playPlan(plan);
  }
  if (!anim_) return;
  if (anim_->gameId != gameId_ || !game_) {
    anim_.reset();
    return;
  }
  if (paused_ || screenOpen()) return;
  const double e = nowMs - anim_->t0;
  const CpuAnim& a = *anim_;
  if (e < a.turnMs) {
    const double u = e / a.turnMs;
    // Slow at both ends: a quarter of the time covers 0.125 of the way, half covers 0.5, and three
    // quarters 0.875. The two halves meet at 0.5 without a jump.
    const double eased = u < 0.5 ? 2 * u * u : 1 - (2 - 2 * u) * (2 - 2 * u) / 2;
    view_.aim = a.a0 + a.delta * eased;
  } else if (e < a.turnMs + CPU_POWER_FILL_MS) {
    view_.aim = a.plan.angle;
    view_.power = a.plan.power * (e - a.turnMs) / CPU_POWER_FILL_MS;
  } else {
    // Copied because `a` refers into anim_, which the next line empties.
    const ShotPlan plan = a.plan;
    anim_.reset();
    view_.power = 0;
    cpuAnim_ = false;
    fire(plan.angle, plan.power, plan.spin);
  }
}

void Controller::fire(double angle, double power, double spin) {
  if (!game_ || game_->moving || game_->over) return;
  sound_.play("cue", power);
  const Ball& cue = game_->cue();
  // The list of shots, together with started_, is what storeRun() and keepReplay() save, so a
  // strike that bypassed this record would make the match impossible to replay.
  Shot shot{.angle = angle,
            .power = std::clamp(power, 0.0, 1.0),
            .spin = std::clamp(spin, -1.0, 1.0),
            .place = {}};
  // With ball in hand the cue ball's spot belongs to the shot: a replay has to put it there before
  // striking.
  if (game_->hand) shot.place = Vec2{cue.x, cue.y};
  struck_.push_back(shot);
  view_.hit(cue.x, cue.y, angle, power);
  if (!game_->broke && power > 0.7) view_.shake();
  game_->shoot(angle, power, spin);
  // The flag is set while playRemote() is calling, so a shot that came in from outside is not sent
  // out again.
  if (online_ && game_->turn == online_->start.seat && !remoteShot_) shared_.onlineShot(shot);
  view_.showAim = false;
  view_.power = 0;
  // Time left over from an earlier shot must not give this one extra steps in its first frame.
  acc_ = 0;
  refreshHud();
}

void Controller::shotEffects() {
  if (!game_) return;
  ShotEvents& ev = game_->ev;
  // A frame can cover many steps, so only the strongest contact of each kind is heard; pots are
  // shown one by one.
  if (!ev.hits.empty()) sound_.play("hit", *std::max_element(ev.hits.begin(), ev.hits.end()));
  if (!ev.rails.empty()) sound_.play("rail", *std::max_element(ev.rails.begin(), ev.rails.end()));
  for (const PotEvent& p : ev.pots) {
    sound_.play("pocket");
    const Ball& b = game_->ball(p.n);
    view_.drop(p.n, b.x, b.y, p.p);
  }
  // Events pile up in the game until cleared, and would otherwise sound again in the next frame.
  ev.clear();
}

void Controller::settleShot() {
  if (!game_) return;
  Game& g = *game_;
  // Read before settling, which may pass the turn; the messages below compare the two.
  const int shooter = g.turn;
  const SettleResult r = g.settle();
  if (r.respot8) toast("The 8-ball went in on the break. It goes back on the table.");
  if (r.assigned != Group::none) {
    const std::string group(groupName(r.assigned));
    if (g.mode == Mode::cpu) {
      if (shooter == 0) {
        toast("You are " + group);
      } else {
        toast("Computer is " + group + ". You are " +
              std::string(groupName(otherGroup(r.assigned))));
      }
    } else if (g.mode == Mode::two) {
      toast(g.players[static_cast<std::size_t>(shooter)].name + " is " + group);
    }
  }
  if (r.over) {
    // An online game's end is the site's: its results wait for its word.
    if (online_) {
      // The outcome may have come in while the balls were still rolling. If it has not,
      // onlineOver() finishes the game when it does.
      if (online_->outcome) finishOnline();
      refreshHud();
      shared_.onlineSettled();
      return;
    }
    finish(g);
    return;
  }
  const Vec2 at = view_.toScreen(g.cue().x, g.cue().y);
  if (!r.foul.empty()) {
    sound_.play("foul");
    view_.shake();
    view_.pop("Foul", at.x, at.y - 30, "#ff8f8f");
    if (g.solo()) {
      // Only a scratch costs a shot; a shot that touched nothing is named without one.
      toast(r.foul == text::NO_BALL_HIT ? r.foul + "." : r.foul + ". +1 shot.");
    } else {
      const Player& next = g.players[static_cast<std::size_t>(g.turn)];
      const std::string who =
          ((g.mode == Mode::cpu && g.turn == 0) || (online_ && g.turn == online_->start.seat))
              ? "You have"
              : next.name + " has";
      toast(r.foul + ". " + who + " ball in hand.");
    }
  } else if (!r.potted.empty() && g.turn == shooter && !g.solo()) {
    const std::string text =
        r.potted.size() == 1 ? "Nice!" : std::to_string(r.potted.size()) + " balls!";
    view_.pop(text, at.x, at.y - 30, "#ffe48a");
  }
  if (g.mode == Mode::two && r.foul.empty() && g.turn != shooter)
    toast(online_ && g.turn == online_->start.seat
              ? std::string("Your turn")
              : g.players[static_cast<std::size_t>(g.turn)].name + "'s turn");
  autoAim();
  // Stored after each settled shot, so closing the program costs at most the shot in motion.
  storeRun();
  beginTurn();
  // Told last, once the turn, clock and aim are ready for whatever the shared layer does next.
  if (online_) shared_.onlineSettled();
}

namespace {
// Points a finished game is worth to the shared layer.
constexpr int CPU_WIN_POINTS = 5;
// Levels count from 0, so a win at level 2 is worth 5 + 3 * 2 = 11 points.
constexpr int CPU_WIN_POINTS_PER_LEVEL = 3;
constexpr int CPU_LOSS_POINTS = 2;
constexpr int TWO_PLAYER_POINTS = 4;
constexpr int PRACTICE_POINTS = 5;
constexpr int DAILY_POINTS = 6;
}  // namespace

// Closes a local game, and does so once: ended_ blocks a second call from counting it again. The
// game itself stays alive, because the results shown later check for it and the view still draws
// it.
void Controller::finish(const Game& g) {
  if (&g != game_.get() || ended_) return;
  ended_ = true;
  save.games += 1;
  view_.showAim = false;
  // Taken before the outcome is recorded, as the cloth opened by this win shows only in the
  // difference.
  const int winsBefore = save.totalWins();
  const Outcome outcome = recordOutcome(g);
  shared_.points(outcome.points);
  const std::string newCloth = clothOpenedSince(winsBefore);
  announceOutcome(outcome.won);
  // Removed before saving, so a finished match is not offered for continuing.
  save.run.reset();
  saveNow();
  leaveTable();
  keepReplay(g);
  lastResult_ = resultOf(g, outcome, newCloth);
  // Valid only after keepReplay(), which either fills lastKept_ or leaves it empty.
  lastResult_->watchable = lastKept_.has_value();
  if (g.mode == Mode::daily && lastKept_ && shelf_)
    lastResult_->runDocument = shelf_->format().write(*lastKept_);
  showResultsSoon(*lastResult_);
}

Controller::Outcome Controller::recordOutcome(const Game& g) {
  // Two people at one table both count towards the pots; in the other modes only seat 0 does.
  save.pots += g.mode == Mode::two ? g.pots[0] + g.pots[1] : g.pots[0];
  switch (g.mode) {
    case Mode::cpu:
      return recordCpuGame(g);
    case Mode::two:
      // This count also decides who breaks the next two-player game. The outcome is marked as won
      // whoever wins, so the winning sound plays.
      save.two += 1;
      return {.won = true, .beaten = false, .points = TWO_PLAYER_POINTS};
    case Mode::practice:
      return {.won = g.winner == 0,
              .beaten = recordPracticeShots(g.shots[0]),
              .points = PRACTICE_POINTS};
    case Mode::daily:
      return {.won = g.winner == 0, .beaten = recordDailyShots(g), .points = DAILY_POINTS};
  }
  return {.won = g.winner == 0, .beaten = false, .points = 0};
}

Controller::Outcome Controller::recordCpuGame(const Game& g) {
  const int level = std::clamp(g.level, 0, 2);
  const auto lv = static_cast<std::size_t>(level);
  if (g.winner == 0) {
    save.wins[lv] += 1;
    return {
        .won = true, .beaten = false, .points = CPU_WIN_POINTS + CPU_WIN_POINTS_PER_LEVEL * level};
  }
  save.losses[lv] += 1;
  return {.won = false, .beaten = false, .points = CPU_LOSS_POINTS};
}

// Fewer shots are better and 0 means no record yet. A first result of 30 is stored but not
// reported as beaten; a later 28 is, while another 30 changes nothing.
bool Controller::recordPracticeShots(int shots) {
  if (save.best != 0 && shots >= save.best) return false;
  const bool beaten = save.best > 0;
  save.best = shots;
  return beaten;
}

// A day is counted once: finishing it again leaves the streak and the days played alone and can
// only lower the day's best.
bool Controller::recordDailyShots(const Game& g) {
  DailyChallengeRecord& d = save.daily;
  if (d.last != g.day) {
    const std::string yesterday = previousDay(clocks_.today());
    d.streak = (!yesterday.empty() && d.last == yesterday) ? d.streak + 1 : 1;
    d.last = g.day;
    d.played += 1;
  }
  if (d.bestDay != g.day) {
    d.bestDay = g.day;
    // The best belongs to a single day, so a new day starts without one and its first result is
    // not reported as beaten.
    d.best = 0;
  }
  const int shots = g.shots[0];
  if (d.best != 0 && shots >= d.best) return false;
  const bool beaten = d.best > 0;
  d.best = shots;
  return beaten;
}

std::string Controller::clothOpenedSince(int winsBefore) const {
  const int winsNow = save.totalWins();
  for (const Theme& t : THEMES) {
    // A cloth is new when its threshold lies above the old total and within the new one: going
    // from 2 wins to 3 opens one that needs 3.
    if (t.wins > winsBefore && t.wins <= winsNow) return t.name;
  }
  return {};
}

void Controller::announceOutcome(bool won) {
  sound_.play(won ? "win" : "lose");
  if (!won) view_.shake();
}

void Controller::leaveTable() {
  sound_.stopMusic();
  if (screens_) screens_->showControls(false);
  refreshHud();
}

GameResult Controller::resultOf(const Game& g, const Outcome& outcome, std::string newCloth) {
  const bool humanSideOnly = g.mode == Mode::cpu;  // the computer's shots and pots are not counted
  return {
      .mode = g.mode,
      .won = outcome.won,
      .winner = g.winner >= 0 && g.winner <= 1 ? g.players[static_cast<std::size_t>(g.winner)].name
                                               : std::string(),
      .reason = g.reason,
      .shots = humanSideOnly ? g.shots[0] : g.shots[0] + g.shots[1],
      .pots = humanSideOnly ? g.pots[0] : g.pots[0] + g.pots[1],
      .best = outcome.beaten,
      .level = g.level,
      .newCloth = std::move(newCloth),
      .fouls = g.fouls,
  };
}

void Controller::showResultsSoon(const GameResult& result) {
  const std::uint64_t id = gameId_;
  // The result is captured by value, so a later change to lastResult_ cannot alter what is shown.
  // Leaving the table within the delay changes the id and cancels the display.
  loop_.after(RESULTS_MS, [this, id, result] {
    if (id == gameId_ && game_ && screens_) screens_->showResults(result);
  });
}

void Controller::keepReplay(const Game& g) {
  // Emptied first, so that a match that cannot be kept does not offer the replay of the one
  // before.
  lastKept_.reset();
  if (!started_ || struck_.size() > MAX_GAME_SHOTS) return;
  lastKept_ = KeptGame{
      .start = *started_, .shots = struck_, .over = g.over, .winner = g.winner, .counts = g.shots};
  if (shelf_) shelf_->keep(*lastKept_, clocks_.wallMs());
}

// Turns display time into fixed simulation steps. The computer's animation runs first, so a shot
// it fires begins to roll in the same frame; the rest of a step is carried over in acc_. Returns
// the seconds used, 0 on the first frame.
double Controller::frame(double nowMs) {
  double dt = lastFrame_ < 0 ? 0 : std::max(0.0, nowMs - lastFrame_) / 1000;
  lastFrame_ = nowMs;
  // After a stall at most a tenth of a second is made up, so the balls do not leap ahead.
  dt = std::min(dt, 0.1);
  cpuFrame(nowMs);
  onlineFrame(nowMs, dt);
  stepsLastFrame_ = 0;
  if (game_ && game_->moving && !paused_) {
    acc_ += dt;
    bool stopped = false;
    // The step length does not depend on the frame rate, which is what lets a stored shot be
    // played again to the same end. The cap bounds the work of one frame, and time not yet used
    // waits for the next.
    while (acc_ >= STEP && stepsLastFrame_ < MAX_STEPS) {
      ++stepsLastFrame_;
      acc_ -= STEP;
      if (!game_->step()) {
        stopped = true;
        break;
      }
    }
    // Before settling, because the effects read where the potted balls are and settling may put a
    // ball back on the table.
    shotEffects();
    if (stopped) {
      acc_ = 0;
      settleShot();
    }
  }
  // Refreshed in each frame at rest, which keeps the online countdown running and the controls in
  // step with pauses and open screens.
  if (game_ && !game_->moving) refreshHud();
  return dt;
}

// ---- online play ----

void Controller::startOnline(const OnlineStart& start) {
  const GameStart begin{.mode = Mode::two,
                        .level = 0,
                        .seed = start.seed,
                        .day = {},
                        .names = start.names,
                        .breaker = start.breaker == 1 ? 1 : 0};
  // Built before anything is torn down, so a start that cannot be used leaves the present game as
  // it was.
  std::optional<Game> fresh = startGame(begin);
  if (!fresh) return;
  // The table as a two-player game (start() clears any online game first).
  Controller::start(Mode::two);
  *game_ = std::move(*fresh);
  // start() recorded a local game with a seed of its own; the replay has to follow the online
  // start instead. The game was assigned in place, so the view's pointer still holds.
  started_ = begin;
  struck_.clear();
  online_ = OnlineAt{};
  online_->start = start;
  autoAim();
  beginTurn();
}

bool Controller::onlineAtRest() const {
  return online_ && game_ && !game_->moving;
}

void Controller::playRemote(const Shot& shot) {
  if (!online_ || !game_ || game_->moving || game_->over) return;
  if (shot.place) {
    // Placed before the strike, since fire() records the cue ball's position as part of the shot.
    game_->place(shot.place->x, shot.place->y);
    sound_.play("place");
  }
  view_.power = 0;
  remoteShot_ = true;
  fire(shot.angle, shot.power, shot.spin);
  remoteShot_ = false;
}

// Brings view and turn into line with the table as it now stands: a finished one leads to the
// results if the outcome is known, any other begins its turn afresh with a new aim and clock.
void Controller::tableTaken() {
  if (!online_ || !game_) return;
  view_.game = game_.get();
  if (game_->over) {
    if (online_->outcome) finishOnline();
    refreshHud();
    return;
  }
  autoAim();
  beginTurn();
}

// Only stores where the opponent points; onlineFrame() moves the view there. Anything that arrives
// on this side's own turn is ignored, so it cannot disturb the local aim.
void Controller::opponentAim(double angle, double power) {
  if (!online_ || !game_ || game_->turn == online_->start.seat) return;
  if (!online_->aiming) view_.aim = angle;  // the first of a turn: no sweep from elsewhere
  online_->aim = angle;
  online_->power = std::clamp(power, 0.0, 1.0);
  online_->aiming = true;
}

void Controller::onlineOver(const OnlineOutcome& outcome) {
  if (!online_ || !game_) return;
  online_->outcome = outcome;
  // While balls roll the outcome is only kept, and settleShot() uses it when that shot ends the
  // game.
  if (!game_->moving) finishOnline();
}

void Controller::onlineGone(const std::string& why) {
  if (!online_) return;
  // With the online state gone first, menu() does not give up a seat that no longer exists. The
  // message comes last, once the menu is up.
  dropOnline();
  menu();
  if (!why.empty()) toast(why);
}

void Controller::dropOnline() {
  online_.reset();
  if (screens_) screens_->setOnlineHud(std::nullopt);
}

void Controller::finishOnline() {
  // Several paths lead here, so the guard lets the game be counted once and only when its outcome
  // is known.
  if (!online_ || !game_ || ended_ || !online_->outcome) return;
  Game& g = *game_;
  const OnlineOutcome o = *online_->outcome;
  // A game that ended off the table (left, out of time) ends here too.
  if (!g.over) {
    g.over = true;
    g.winner = o.winner;
    g.reason = o.reason;
  }
  ended_ = true;
  const int seat = online_->start.seat;
  const bool won = o.winner == seat;
  save.games += 1;
  save.pots += g.pots[static_cast<std::size_t>(seat)];
  view_.showAim = false;
  shared_.points(o.points);
  announceOutcome(won);
  saveNow();
  leaveTable();
  keepReplay(g);
  GameResult result = resultOf(g, {.won = won, .beaten = false, .points = o.points}, "");
  result.reason = o.reason.empty() ? g.reason : o.reason;
  // resultOf() adds both seats together for a two-player game; online the results show this side's
  // own numbers.
  result.shots = g.shots[static_cast<std::size_t>(seat)];
  result.pots = g.pots[static_cast<std::size_t>(seat)];
  result.online = true;
  result.ratingBefore = o.ratingBefore;
  result.ratingAfter = o.ratingAfter;
  result.points = o.points;
  result.rematch = o.rematch;
  result.watchable = lastKept_.has_value();
  lastResult_ = result;
  showResultsSoon(result);
}

int Controller::onlineClockSeconds() const {
  if (!online_) return -1;
  const double left = ONLINE_CLOCK_MS - (loop_.now() - online_->turnFromMs);
  // Rounded up, so 1200 ms left reads as 2 and 0 appears only when the time is used up.
  return static_cast<int>(std::ceil(std::max(0.0, left) / 1000));
}

void Controller::onlineFrame(double nowMs, double dt) {
  if (!online_ || !game_ || game_->moving || game_->over || ended_) return;
  if (game_->turn == online_->start.seat) {
    // The local aim goes out while it changes, at most every ONLINE_AIM_EVERY_MS.
    if (!human()) return;
    const bool moved = view_.aim != online_->sentAim || view_.power != online_->sentPower;
    // Once the aim rests it goes out once more: the site keeps only so many
    // a second, and the one it dropped may have been the last.
    const bool again =
        !moved && !online_->sentAgain && nowMs - online_->sentAt >= ONLINE_AIM_AGAIN_MS;
    if ((moved && nowMs - online_->sentAt >= ONLINE_AIM_EVERY_MS) || again) {
      // A changed aim clears this and so allows one repeat; the repeat sets it, and nothing more
      // goes out until the aim moves again.
      online_->sentAgain = again;
      online_->sentAt = nowMs;
      online_->sentAim = view_.aim;
      online_->sentPower = view_.power;
      shared_.onlineAim(view_.aim, view_.power);
    }
    return;
  }
  if (!online_->aiming) return;
  // The opponent's aim and power follow what it last sent, smoothed.
  view_.showAim = true;
  // The share of what is left of the way covered in this frame.
  const double follow = 1 - std::exp(-dt * 1000 / ONLINE_AIM_FOLLOW_MS);
  // The turn goes the short way round. The share follows the elapsed time, so two short frames
  // cover as much as one of their combined length; after ONLINE_AIM_FOLLOW_MS about 63% of the gap
  // is closed.
  view_.aim += std::remainder(online_->aim - view_.aim, 2 * std::numbers::pi) * follow;
  view_.power += (online_->power - view_.power) * follow;
}

}  // namespace caromi
