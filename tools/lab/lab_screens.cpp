// caromi-lab screens: every screen, the HUD in each mode, the controls and a
// toast, the shared layer's menu bar, panels and toasts, rendered over the
// board in landscape and portrait to PNG files, each with the text assistive
// technology is told (same name, .txt).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/save_data.h"
#include "app/ui.h"
#include "lab.h"
#include "meta/key.h"
#include "meta/meta.h"
#include "meta/notice.h"
#include "meta/panels.h"
#include "meta/results.h"
#include "platform/loop.h"
#include "platform/store.h"
#include "program/overlay.h"
#include "ui/stack.h"
#include "ui/theme.h"
#include "view/view.h"

namespace {

using namespace caromi;

// Builds a list of named shots, each a function that brings a scene into some state, and renders
// every shot at every size asked for. A scene joins a save record, the interface stack, the
// screens controller, an optional game and, for some shots, the shared layer over a store of its
// own. Time is the scene's own count of milliseconds and moves only when advance() is called, so a
// setup decides how far an animation has run. The command at the end makes a new scene for each
// picture, runs the setup, paints the frame and writes the image with its text.
struct Size {
  int w, h;
};

// Several setups below write this day out again in their daily records, so they have to change
// along with it.
constexpr const char* SCENE_DAY = "2026-12-16";
// A key in stored form for the key tab's shots, and how a player types it.
constexpr const char* SCENE_KEY = "lk_7f3k9m2q8r4t6v1w0x5y";
constexpr const char* SCENE_TYPED_KEY = "lud-7f3k9 m2q8r 4t6v1 w0x5y";
constexpr const char* SCENE_UPDATE_TEXT = "Updating caromi to version 0.3.1\u2026";
// The overlay's particles are shown this long after they start, ms.
constexpr double OVERLAY_SETTLE_MS = 2500;
constexpr std::uint32_t OVERLAY_SEED = 7;

// The shared layer of a scene: its own store in a fresh folder, the
// controller on a fixed clock (noon of the scene's day) and its panels, with
// the places it fills in the screens.
struct SceneShared final : SharedLayer {
  // Must stay ahead of the store: members are initialised in the order they are declared, and the
  // store is opened in this folder.
  std::filesystem::path dir;
  Store store;
  // Written by Scene::advance and read by the loop through the captured pointer, so this object
  // must not be moved; the scene holds it by pointer.
  double clockMs = 0;
  platform::Loop loop{[this] { return clockMs; }};
  OverlayLink overlay;
  std::unique_ptr<Meta> meta;
  std::unique_ptr<MetaPanels> panels;

  static std::filesystem::path freshDir() {
    // mkdtemp fills in the name in place, hence a local array that is copied into the returned
    // path.
    char tmpl[] = "/tmp/caromi-lab-screens-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) throw lab::UsageError("cannot make a folder in /tmp");
    return made;
  }
  explicit SceneShared(ui::Stack& stack) : dir(freshDir()), store(Store::open(dir)) {
    MetaEnv env;
    env.loop = &loop;
    // The controller's date and time come from here, not from the loop's milliseconds, so
    // advancing the scene does not change the day.
    env.now = fixedClock(*parseDateKey(SCENE_DAY) + std::chrono::hours(12));
    // Has to be set before the environment is moved into the controller below.
    env.overlay = overlay.on(loop, OVERLAY_SEED);
    meta = std::make_unique<Meta>(std::move(env));
    panels = std::make_unique<MetaPanels>(*meta);
    meta->attach(store, stack);
    meta->init({.game = "caromi",
                .title = "caromi",
                .version = "0.3.0",
                .slots = GAME_SLOTS,
                .side = nullptr});
  }
  ~SceneShared() override {
    // Members are destroyed only after this body has run, so the panels and then the controller
    // they refer to are dropped by hand before the folder goes.
    panels.reset();
    meta.reset();
    // A removal that fails is ignored, as a destructor must not throw.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  MetaStore& profile() { return *meta->profile(); }

  void fillMenuBar(ui::Stack& st, const std::string& slot) override {
    panels->fillMenuBar(st, slot);
  }
  // What the network part hands the results screens, on the scene's day.
  void fillResults(ui::Stack& st, const std::string& shareSlot, const std::string& gamesSlot,
                   const std::string& shareText) override {
    completeResults(st, shareSlot, gamesSlot, shareText, "caromi", "caromi", SCENE_DAY);
  }
};

// One scene: a fresh record, screens controller and board, and the shared
// layer when the shot shows it.
struct Scene {
  // The order of these members matters. The screens controller is built on the record, the stack
  // and the shared layer, so it comes after them and is destroyed before them.
  SaveData save;
  ui::Stylesheet sheet = ui::houseStyle();
  ui::Stack stack{sheet};
  std::unique_ptr<SceneShared> shared;
  std::unique_ptr<Ui> ui;
  std::optional<Game> game;
  View view;
  Size size;
  double now = 0;

  Scene(Size sz, bool splash, bool withShared = false) : size(sz) {
    stack.resize(sz.w, sz.h, 1);
    UiActions act;
    act.today = [] { return std::string(SCENE_DAY); };
    if (withShared) shared = std::make_unique<SceneShared>(stack);
    ui = std::make_unique<Ui>(stack, save, act, shared ? *shared : noSharedLayer());
    ui->setPortrait(portrait());
    // The controller begins with the splash up; it is taken away here so that it does not cover
    // the other shots.
    if (!splash) ui->removeSplash();
  }
  // Only for scenes made with the shared layer; there is no null check, so a shot whose setup uses
  // it must have its shared flag set.
  Meta& meta() { return *shared->meta; }
  // A window has to be clearly taller than wide: 360x520 is portrait, as 520 is over 388.8, but
  // 500x530 still counts as landscape, as 530 is under 540.
  bool portrait() const { return size.h > 1.08 * size.w; }

  // A match against the computer on Medium, after the break: you on solids
  // with three potted, the computer on stripes with two.
  Game& cpuMatch() {
    // Replaces any earlier game, so a reference returned by a former call is no longer valid.
    game.emplace(Mode::cpu, 1, 7);
    Game& g = *game;
    g.broke = true;
    g.open = false;
    g.hand = false;
    g.players[0].group = Group::solids;
    g.players[1].group = Group::stripes;
    // 2, 5 and 6 are solids, 11 and 14 are stripes, which gives the three and two potted.
    for (int n : {2, 5, 6, 11, 14})
      g.ball(n).on = false;
    g.shots = {6, 5};
    return g;
  }

  void advance(double ms) {
    now += ms;
    // The loop's clock is set first, so whatever reads it during the two calls below sees the same
    // time as they are given.
    if (shared) shared->clockMs = now;
    stack.advance(now);
    ui->tick(now);
  }

  // Presses the middle of an element, found by its id, with a pointer down and up at the same
  // point, so the press goes through the stack's own hit testing. Throws when the layer or the
  // element is missing.
  void click(const std::string& layer, const std::string& id) {
    // Brings the layout up to date, as the element's box is read below.
    stack.update();
    ui::Layer* l = stack.layer(layer);
    ui::Element* e = l ? l->root().find(id) : nullptr;
    // A missing layer also leaves this null, so the layer can be used freely further down.
    if (!e) throw std::runtime_error("no element " + id);
    const ui::Rect b = e->box();
    platform::PointerEvent p;
    p.x = b.x + b.w / 2;
    // The box is measured in the layer's content and the pointer in the window, so the scroll is
    // taken off: a box at 900, 40 high, in a layer scrolled by 300 is pressed at 620.
    p.y = b.y + b.h / 2 - l->scrollY();
    p.phase = platform::PointerPhase::Down;
    stack.pointer(p);
    p.phase = platform::PointerPhase::Up;
    stack.pointer(p);
  }

  // Draws from the back to the front: background, board, interface. Everything the view needs is
  // set again each time, since a setup may have changed the cloth or the game since the last
  // frame.
  void paint(canvas::Canvas& ctx) {
    view.layout(size.w, size.h, 1, 64, portrait() ? 118 : 104);
    view.theme = themeById(save.cloth);
    // Points into the scene's optional, and is null for the screens without a game.
    view.game = game ? &*game : nullptr;
    view.showAim = game && !game->over;
    ctx.resetTransform();
    ctx.setFillStyle(view.theme->bg[1]);
    // Covers the whole image, which lets frame() paint a second time over the first.
    ctx.fillRect(0, 0, size.w, size.h);
    view.render(ctx);
    // The board may leave its own transform behind, and the interface is drawn in window
    // coordinates.
    ctx.resetTransform();
    stack.render(ctx);
  }

  // With settle, paints twice with a second between, so the returned image shows animations as
  // they are after 1000 ms; without it, paints once at the present time. Setups also call this and
  // drop the image, just to get animations started.
  canvas::Image frame(bool settle) {
    canvas::Image img(size.w, size.h);
    canvas::Canvas ctx(img);
    if (settle) {
      paint(ctx);  // animations start on the frame that first shows them
      advance(1000);
    }
    paint(ctx);
    return img;
  }
};

using Setup = std::function<void(Scene&)>;

// One picture to take. A setup that arranges the time itself turns settle off, as the extra second
// would carry its animations past the moment it chose.
struct Shot {
  const char* name;
  Setup setup;
  bool settle = true;
  bool shared = false;            // the shared layer takes part
  const char* overlay = nullptr;  // a particle kind: the shot is "overlay-<kind>"

  // The name is null in overlay shots, so it may be used only when no overlay is set: "snow" gives
  // "overlay-snow".
  std::string fileName() const { return overlay ? std::string("overlay-") + overlay : name; }
};

std::vector<Shot> gameShots();

// The two outcomes of one match. Only the win brings a new cloth, and its 8 pots are the seven
// balls of a group and the 8-ball.
GameResult cpuResult(bool won) {
  GameResult r;
  r.mode = Mode::cpu;
  r.won = won;
  r.winner = won ? "You" : "Computer";
  r.reason = won ? "You potted the 8-ball" : "The 8-ball went in too early";
  r.shots = 14;
  r.pots = won ? 8 : 4;
  r.level = 1;
  r.fouls = 2;
  r.newCloth = won ? "Blue" : "";
  return r;
}

// The same figures as in the "results-daily" shot, so the two pictures differ by what the shared
// layer adds. The practice and two-player results below pair up with their shots in the same way.
GameResult dailyResult() {
  GameResult r;
  r.mode = Mode::daily;
  r.won = true;
  r.shots = 12;
  r.pots = 15;
  r.best = true;
  r.fouls = 1;
  return r;
}

GameResult practiceResult() {
  GameResult r;
  r.mode = Mode::practice;
  r.won = true;
  r.shots = 27;
  r.pots = 15;
  r.fouls = 3;
  return r;
}

GameResult twoResult() {
  GameResult r;
  r.mode = Mode::two;
  r.won = true;
  r.winner = "Player 2";
  r.reason = "Player 2 potted the 8-ball";
  r.shots = 19;
  r.pots = 8;
  r.fouls = 1;
  return r;
}

// The shop's key tab with this device's key switched on.
void keyOnTab(Scene& s) {
  // Stored before it is switched on, and both before the tab is opened, so that the tab is built
  // with the key in place.
  s.shared->store.set(PLAYER_KEY_STORE, SCENE_KEY);
  switchKeyOn(s.shared->store);
  s.ui->showMenu("");
  s.meta().act("tab", "key");
}

// The seasonal overlay showing `kind` in the season's colours over the menu.
Setup overlayOver(const char* kind) {
  // Captures the bare pointer, so the kind must be a text that lives as long as the setup; those
  // in the list below are literals.
  return [kind](Scene& s) {
    s.ui->showMenu("");
    if (!s.shared->overlay.overlay) throw std::runtime_error("no overlay");
    const Palette palette = s.meta().fxChoice().palette;
    // Set on the overlay itself, past the controller's own choice, so that each kind can be shown
    // whatever the season; only the colours come from the controller.
    s.shared->overlay.overlay->set(kind, palette, false);
    // The image is thrown away: this frame starts the particles, and the time that follows spreads
    // them out.
    s.frame(false);
    s.advance(OVERLAY_SETTLE_MS);
  };
}

// Each entry yields a shot and its file name, so a new kind needs only a line here, provided the
// overlay knows it.
const std::vector<const char*> OVERLAY_KINDS = {"snow",     "petals", "sunbeams", "leaves",
                                                "confetti", "bats",   "stars",    "lanterns"};

std::vector<Shot> sharedShots() {
  std::vector<Shot> list = {
      {"shop-key-on", keyOnTab, true, true},
      {"shop-key-typed",
       [](Scene& s) {
         s.ui->showMenu("");
         s.meta().act("tab", "key");
         // The panel was only just opened, so the stack is updated before its layer is searched
         // for the field.
         s.stack.update();
         ui::Element* field = s.stack.layer(META_PANEL_LAYER)->root().find(META_KEY_FIELD);
         if (!field) throw std::runtime_error("no key field");
         // Puts the text in the field without submitting it.
         field->setValue(SCENE_TYPED_KEY);
       },
       true, true},
      {"update-notice",
       [](Scene& s) {
         s.ui->showMenu("");
         showNotice(s.stack, SCENE_UPDATE_TEXT);
       },
       true, true},
      {"shared-results-win", [](Scene& s) { s.ui->showResults(cpuResult(true)); }, true, true},
      {"shared-results-loss", [](Scene& s) { s.ui->showResults(cpuResult(false)); }, true, true},
      {"shared-results-two", [](Scene& s) { s.ui->showResults(twoResult()); }, true, true},
      {"shared-results-practice", [](Scene& s) { s.ui->showResults(practiceResult()); }, true,
       true},
      {"shared-results-daily",
       [](Scene& s) {
         s.save.daily = {"2026-12-16", 5, 9, 12, "2026-12-16"};
         s.ui->showResults(dailyResult());
       },
       true, true},
  };
  for (const char* kind : OVERLAY_KINDS)
    list.push_back({.name = nullptr,
                    .setup = overlayOver(kind),
                    .settle = false,
                    .shared = true,
                    .overlay = kind});
  return list;
}

// Called anew for each size. The game's shots come first, and this order is also that of the file
// list in the output.
std::vector<Shot> shots() {
  std::vector<Shot> list = gameShots();
  for (Shot& s : sharedShots())
    list.push_back(std::move(s));
  return list;
}

// Each name becomes part of a file name and so must be unique, or a later picture would overwrite
// an earlier one. "splash" is also compared by the command, which keeps the splash up for it
// alone. Setups fill the save record before they show a screen, so that the screen is built from
// it.
std::vector<Shot> gameShots() {
  return {
      {"splash", [](Scene&) {}},
      {"menu-first", [](Scene& s) { s.ui->showMenu(""); }},
      {"menu-continue",
       [](Scene& s) {
         s.save.wins = {9, 3, 0};
         s.save.games = 48;
         s.save.pots = 1204;
         s.save.best = 31;
         s.save.daily.streak = 4;
         s.ui->showMenu("vs Computer (Medium)");
       }},
      {"menu-daily-done",
       [](Scene& s) {
         s.save.wins = {2, 0, 0};
         s.save.games = 5;
         s.save.pots = 37;
         s.save.daily = {"2026-12-16", 3, 3, 14, "2026-12-16"};
         s.ui->showMenu("");
       }},
      {"levels",
       [](Scene& s) {
         s.save.wins = {2, 0, 0};
         s.ui->showLevels();
       }},
      {"tables",
       [](Scene& s) {
         s.save.wins = {4, 2, 0};
         s.save.cloth = "blue";
         s.ui->showThemes();
       }},
      {"how", [](Scene& s) { s.ui->showHow(); }},
      {"settings",
       [](Scene& s) {
         s.save.settings.music = false;
         s.ui->showSettings();
       }},
      {"settings-armed",
       [](Scene& s) {
         s.ui->showSettings();
         // A single press, so the picture shows the button as the first press leaves it.
         s.click("screen", "reset");
       }},
      {"pause",
       [](Scene& s) {
         Game& g = s.cpuMatch();
         s.ui->showHud(g);
         s.ui->updateHud(g, "Your turn");
         // Shows the HUD and lets a second pass before its button is pressed; the image is not
         // kept.
         s.frame(true);
         s.click("hud", "pause-button");
       }},
      {"results-win", [](Scene& s) { s.ui->showResults(cpuResult(true)); }},
      {"results-loss", [](Scene& s) { s.ui->showResults(cpuResult(false)); }},
      {"results-daily",
       [](Scene& s) {
         s.save.daily = {"2026-12-16", 5, 9, 12, "2026-12-16"};
         GameResult r;
         r.mode = Mode::daily;
         r.won = true;
         r.shots = 12;
         r.pots = 15;
         r.best = true;
         r.fouls = 1;
         s.ui->showResults(r);
       }},
      {"results-practice",
       [](Scene& s) {
         GameResult r;
         r.mode = Mode::practice;
         r.won = true;
         r.shots = 27;
         r.pots = 15;
         r.fouls = 3;
         s.ui->showResults(r);
       }},
      {"results-two",
       [](Scene& s) {
         GameResult r;
         r.mode = Mode::two;
         r.won = true;
         r.winner = "Player 2";
         r.reason = "Player 2 potted the 8-ball";
         r.shots = 19;
         r.pots = 8;
         r.fouls = 1;
         s.ui->showResults(r);
       }},
      {"hud-cpu",
       [](Scene& s) {
         Game& g = s.cpuMatch();
         g.turn = 0;
         // Ball 2 is left out because cpuMatch() has already potted it. With the others gone too,
         // no solids remain and you are on the 8-ball, as the message says.
         for (int n = 1; n <= 7; ++n)
           if (n != 2) g.ball(n).on = false;
         s.ui->showHud(g);
         s.ui->updateHud(g, "Pot the 8-ball to win");
         s.ui->setPowerShown(0.62, true);
         s.ui->setSpinShown(0.5);
       }},
      {"hud-cpu-break",
       [](Scene& s) {
         // A new game with nothing changed, so it stands before the break, unlike the scenes made
         // with cpuMatch().
         s.game.emplace(Mode::cpu, 2, 3);
         s.ui->showHud(*s.game);
         s.ui->updateHud(*s.game, "Place the white ball, then break");
       }},
      {"hud-cpu-hot",
       [](Scene& s) {
         Game& g = s.cpuMatch();
         s.ui->showHud(g);
         s.ui->updateHud(g, "Your turn");
         s.ui->setPowerShown(0.93, true);
         s.ui->setSpinShown(-1);
       }},
      {"hud-cpu-off",
       [](Scene& s) {
         Game& g = s.cpuMatch();
         // Player 1 is the computer, the players being counted from 0; the controls are switched
         // off to match.
         g.turn = 1;
         s.ui->showHud(g);
         s.ui->updateHud(g, "Computer is thinking…");
         s.ui->setControlsOff(true);
       }},
      {"hud-two",
       [](Scene& s) {
         s.game.emplace(Mode::two, 0, 5, "", std::array<std::string, 2>{"Player 1", "Player 2"});
         Game& g = *s.game;
         g.broke = true;
         g.turn = 1;
         g.hand = false;
         // With both flags cleared the white ball is not in hand, so the HUD shows an ordinary
         // turn.
         g.kitchen = false;
         g.ball(3).on = false;
         s.ui->showHud(g);
         s.ui->updateHud(g, "Player 2's turn");
       }},
      {"hud-practice",
       [](Scene& s) {
         s.save.best = 31;
         s.game.emplace(Mode::practice, 0, 9, "", std::array<std::string, 2>{"You", ""});
         Game& g = *s.game;
         g.broke = true;
         for (int n : {1, 4, 9, 12})
           g.ball(n).on = false;
         // Five shots for the four balls taken off above.
         g.shots = {5, 0};
         g.hand = false;
         g.kitchen = false;
         s.ui->showHud(g);
         s.ui->updateHud(g, "");
       }},
      {"hud-daily",
       [](Scene& s) {
         // The first date is the day before the scene's, where "menu-daily-done" has the scene's
         // own day.
         s.save.daily = {"2026-12-15", 2, 2, 16, "2026-12-16"};
         s.game.emplace(Mode::daily, 0, 1216, "2026-12-16", std::array<std::string, 2>{"You", ""});
         Game& g = *s.game;
         g.shots = {3, 0};
         g.ball(7).on = false;
         s.ui->showHud(g);
         s.ui->updateHud(g, "Ball in hand: drag the white ball");
       }},
      {"toasts",
       [](Scene& s) {
         Game& g = s.cpuMatch();
         s.ui->showHud(g);
         s.ui->updateHud(g, "Computer is thinking…");
         s.ui->toast("Hit the wrong group first. You have ball in hand.");
         // Painted so that the first toast starts now. At the final picture it is 1120 ms old and
         // the second 120 ms, which is why this shot does not settle.
         s.frame(false);
         s.advance(1000);
         s.ui->toast("Computer is stripes. You are solids");
         s.frame(false);
         s.advance(120);  // the second is still dropping in
       },
       false},
      // The shared layer: the menu bar, the panels and their toasts.
      {"menu-bar-gift", [](Scene& s) { s.ui->showMenu(""); }, true, true},
      {"menu-bar-taken",
       [](Scene& s) {
         // The claim and the points come before the menu is shown, so the bar is built with both.
         s.meta().profile()->claimDaily(s.meta().now());
         s.meta().profile()->addPoints(s.meta().season()->key, 45);
         s.ui->showMenu("");
       },
       true, true},
      {"daily-ready",
       [](Scene& s) {
         s.ui->showMenu("");
         s.meta().open("daily");
       },
       true, true},
      {"daily-claimed",
       [](Scene& s) {
         s.ui->showMenu("");
         // Written straight into the record before the panel opens, so the claim goes on from step
         // 3 and not from a new profile.
         s.meta().profile()->record().daily.step = 3;
         s.meta().open("daily");
         s.meta().act("take-daily");
       },
       true, true},
      {"daily-after-day7",
       [](Scene& s) {
         s.ui->showMenu("");
         // The claim goes on from step 6, so the panel is shown as the seventh day leaves it.
         s.meta().profile()->record().daily.step = 6;
         s.meta().open("daily");
         s.meta().act("take-daily");
       },
       true, true},
      {"season-0",
       [](Scene& s) {
         s.ui->showMenu("");
         s.meta().open("season");
       },
       true, true},
      {"season-45",
       [](Scene& s) {
         s.ui->showMenu("");
         // Added before the panel opens; otherwise the same as "season-0".
         s.meta().profile()->addPoints(s.meta().season()->key, 45);
         s.meta().open("season");
       },
       true, true},
      {"season-none",
       [](Scene& s) {
         s.ui->showMenu("");
         // Dropped after the menu is built but before the panel opens, so the panel is the one
         // that has to do without a season.
         s.meta().dropSeason();
         s.meta().open("season");
       },
       true, true},
      {"shop-looks",
       [](Scene& s) {
         s.ui->showMenu("");
         // Given before the shop opens, so that the balance it shows has four digits.
         s.meta().profile()->give(Reward::ofGems(1250));
         s.meta().open("shop");
       },
       true, true},
      {"shop-seasons",
       [](Scene& s) {
         s.ui->showMenu("");
         s.meta().profile()->give(Reward::ofGems(1250));
         s.meta().act("tab", "season");
       },
       true, true},
      {"shop-effects",
       [](Scene& s) {
         s.ui->showMenu("");
         s.meta().act("tab", "fx");
       },
       true, true},
      {"shop-key",
       [](Scene& s) {
         s.ui->showMenu("");
         s.meta().act("tab", "key");
       },
       true, true},
      {"season-reward-tile",
       [](Scene& s) {
         // The shop's Seasons tab scrolled to the current season's deluxe
         // looks, which are season rewards and carry no price.
         s.ui->showMenu("");
         s.meta().act("tab", "season");
         // The tile's and the column's boxes are read below, so the layout of the tab just opened
         // has to be done.
         s.stack.update();
         ui::Element* deluxe = s.stack.layer(META_PANEL_LAYER)
                                   ->root()
                                   .find("item-" + s.meta().season()->id + "-table-deluxe");
         if (!deluxe) throw std::runtime_error("no deluxe tile");
         ui::Element* column = deluxe->parent();
         // Climbs to the nearest ancestor that scrolls, the one whose offset moves the tile.
         while (column && column->kind() != ui::Kind::Scroll)
           column = column->parent();
         if (!column) throw std::runtime_error("no scrolling column");
         // Leaves the tile 12 below the column's top: with the tile at 940 and the column at 120
         // the offset is 808. The floor of 0 keeps a tile near the top from giving a negative
         // offset.
         column->scrollY() = std::max(0.0, deluxe->box().y - column->box().y - 12);
         column->repaint();
       },
       true, true},
      {"meta-toasts",
       [](Scene& s) {
         s.ui->showMenu("");
         s.meta().toast("+20 gems");
         // Starts the first toast before the second is added: at the final picture they are 800
         // and 400 ms old.
         s.frame(false);
         s.advance(400);
         s.meta().toast("All rewards claimed!");
         s.frame(false);
         s.advance(400);
       },
       false, true},
  };
}

lab::Registrar r("screens", "screens --out DIR [--size WxH]",
                 [](const lab::Args& args, std::istream&, std::ostream& out) -> int {
                   std::string dir;
                   std::vector<Size> sizes;
                   for (size_t i = 0; i < args.size(); ++i) {
                     // An option in last place has no value to take, so it falls through to the
                     // unknown argument error.
                     if (args[i] == "--out" && i + 1 < args.size()) {
                       dir = args[++i];
                     } else if (args[i] == "--size" && i + 1 < args.size()) {
                       const std::string v = args[++i];
                       const auto x = v.find('x');
                       if (x == std::string::npos) throw lab::UsageError("--size must be WxH");
                       const auto w = lab::parseInteger(v.substr(0, x), "--size width");
                       const auto h = lab::parseInteger(v.substr(x + 1), "--size height");
                       // Checked before the narrowing to int below, so a huge number is refused
                       // and not cut down to one that fits.
                       if (w < 200 || h < 200 || w > 4096 || h > 4096)
                         throw lab::UsageError("--size must be from 200x200 to 4096x4096");
                       // --size may be repeated; each adds a size, and the defaults apply only
                       // when none is given.
                       sizes.push_back({int(w), int(h)});
                     } else {
                       throw lab::UsageError("unknown argument '" + args[i] + "'");
                     }
                   }
                   if (dir.empty()) throw lab::UsageError("screens needs --out DIR");
                   // One landscape and one portrait size, so that both layouts are covered.
                   if (sizes.empty()) sizes = {{1100, 800}, {360, 520}};
                   std::error_code ec;
                   // A folder that already exists is not an error here.
                   std::filesystem::create_directories(dir, ec);
                   if (ec) throw lab::UsageError("cannot create " + dir + ": " + ec.message());
                   std::vector<std::string> files;
                   for (const Size& size : sizes) {
                     const std::string tag = std::to_string(size.w) + "x" + std::to_string(size.h);
                     for (const Shot& shot : shots()) {
                       const std::string name = shot.fileName();
                       // A new scene for every picture, so nothing one setup changes can reach the
                       // next. An exception from a setup ends the command, and the files written
                       // before it stay.
                       Scene scene(size, name == "splash", shot.shared);
                       shot.setup(scene);
                       const canvas::Image img = scene.frame(shot.settle);
                       const auto base = std::filesystem::path(dir) / (name + "-" + tag);
                       const std::string png = base.string() + ".png";
                       if (!img.writePng(png)) throw lab::UsageError("cannot write " + png);
                       // Taken after the frame, so the text describes the same state as the
                       // picture.
                       std::ofstream(base.string() + ".txt") << scene.stack.dump();
                       // Only the pictures are listed in the output; each text lies beside its
                       // picture.
                       files.push_back(png);
                     }
                   }
                   nlohmann::json doc;
                   doc["files"] = files;
                   out << doc.dump(2) << "\n";
                   return 0;
                 });

}  // namespace
