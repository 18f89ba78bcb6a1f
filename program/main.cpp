// caromi: one window carrying the game and the brand's shared layer.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>

#include "app/game_app.h"
#include "audio/sdl_output.h"
#include "host/cursor.h"
#include "host/host.h"
#include "host/test_picture.h"
#include "host/updater.h"
#include "host/updater_install.h"
#include "host/virtual_pad.h"
#include "meta/board_part.h"
#include "meta/meta.h"
#include "meta/net_part.h"
#include "meta/online_part.h"
#include "meta/panels.h"
#include "platform/clipboard.h"
#include "platform/http.h"
#include "platform/opener.h"
#include "platform/preferences.h"
#include "platform/sites.h"
#include "program/overlay.h"
#include "program/wiring.h"
#include "proto/replay_kept.h"

namespace {

// An address no bus answers at, which D-Bus clients take as "no bus" at once.
constexpr const char* NO_BUS = "disabled:";

int cannotStart(const std::string& error) {
  std::fprintf(stderr, "caromi could not start: %s\n", error.c_str());
  return EXIT_FAILURE;
}

// The game and the shared layer, joined, for the life of the window.
//
// Order of set-up, and the rules it keeps:
//  1. The network client first: everything after it may hold requests in
//     flight, and it goes last, so that a sync started at the window's end
//     still finishes (or is dropped cleanly) while the client shuts down.
//  2. The overlay's link before the shared layer (Meta), which makes the
//     overlay through it during the game's start-up.
//  3. Meta, then what refers to it: its panels, the updater and the network
//     part (key, sync, sharing, update check, hello). These are destroyed in
//     the opposite order, so nothing outlives the Meta it refers to.
//  4. The game (GameApp) last, and it goes first: its hooks call into the
//     shared layer and its panels, so it is reset explicitly below before
//     any of them is destroyed. The virtual controller (automation only)
//     goes before the game's window does, while SDL is still up.
//  5. The game calls into the shared layer through one object
//     (ProgramSharedLayer), made after every part it reaches, so it goes
//     before any of them.
int runGame(host::Window& window, host::Host& host, platform::Loop& loop) {
  const caromi::SiteSettings sites = caromi::siteSettings();
  caromi::HttpClient http(loop, sites);
  // Loading the network library would compete with the first frame.
  http.hold();
  host.afterFirstFrame([&http] { http.release(); });
  // So would the search for game controllers; those plugged in then arrive
  // as added, like those plugged in later.
  host.afterFirstFrame([] { SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER); });
  caromi::MetaEnv metaEnv;
  metaEnv.loop = &loop;
  metaEnv.http = &http;
  metaEnv.site = sites.gameSite;
  // The seasonal overlay; its particles need no repeatable numbers.
  caromi::OverlayLink overlay;
  metaEnv.overlay = overlay.on(loop, std::random_device{}());
  caromi::Meta meta(std::move(metaEnv));
  caromi::MetaPanels panels(meta);
  // The key, sync, sharing, other games, the update check and the hello.
  caromi::Updater updater(http, loop, caromi::defaultUpdaterSettings(sites, "/proc/self/exe"),
                          [&host] { host.quit(); });
  caromi::NetPart net(
      meta, {.sites = sites,
             .updates = {.check = [&updater](auto done) { updater.checkVersion(done); },
                         .install = [&updater](auto done) { updater.installOffered(done); }},
             .open = [](const std::string& url) { return caromi::openAddress(url).ok; },
             .copy = [](const std::string& text) { return caromi::copyToClipboard(text); }});

  caromi::BoardPart board(meta);
  struct SystemClipboard : caromi::Clipboard {
    bool copy(const std::string& text) override { return caromi::copyToClipboard(text).empty(); }
  } clipboard;
  caromi::OnlinePart online(meta, &clipboard);

  audio::SdlOutput output;
  caromi::AppEnv env;
  env.loop = &loop;
  env.audioOutput = &output;
  env.open = [](const std::string& url) { caromi::openAddress(url); };
  const caromi::proto::DocumentFormat replayFormat;
  env.replayFormat = &replayFormat;
  env.openFolder = [](const std::filesystem::path& folder) {
    return caromi::openFolder(folder).ok;
  };
  host::Cursors cursors(window.dpr());
  env.cursor = [&cursors](platform::CursorShape shape) { cursors.show(shape); };
  // Software driving the window may ask where things are.
  const char* automation = std::getenv("CAROMI_AUTOMATION");
  const char* places = std::getenv("CAROMI_PLACES_FILE");
  const bool automated = automation && std::strcmp(automation, "1") == 0;
  if (automated && places) env.placesFile = places;
  // It may also play with a controller of SDL's own, from a file of commands.
  std::unique_ptr<host::VirtualPad> pad;
  const char* padCommands = std::getenv("CAROMI_VIRTUAL_PAD");
  if (automated && padCommands) pad = std::make_unique<host::VirtualPad>(padCommands, loop);
  // And drop a file on the window (as a file manager would) once it is up.
  const char* dropFile = std::getenv("CAROMI_DROP_FILE");
  if (automated && dropFile)
    host.afterFirstFrame([path = std::string(dropFile)] {
      SDL_Event drop{};
      drop.type = SDL_DROPFILE;
      drop.drop.file = SDL_strdup(path.c_str());
      SDL_PushEvent(&drop);
    });
  caromi::ProgramSharedLayer shared(
      meta,
      {.panels = &panels, .net = &net, .overlay = &overlay, .board = &board, .online = &online});
  env.shared = &shared;
  auto game = std::make_unique<caromi::GameApp>(std::move(env));
  const int status = host.run(*game);
  // The window goes at once; a last sync may still finish while the network
  // client shuts down.
  SDL_HideWindow(window.sdl());
  game.reset();  // its hooks call into the shared layer: it goes first (rule 4)
  // Then, as the locals go in reverse: the game's way into the shared layer,
  // the virtual controller, the cursors, the audio output, the network part,
  // the updater, the panels, Meta, the overlay's link and, last, the network
  // client (rules 1, 3 and 5).
  return status;
}

int run() {
  SDL_SetHint(SDL_HINT_APP_NAME, "caromi");
  // Fingers arrive as touch events of their own, not as a pretend mouse.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Without a session bus, SDL's D-Bus client would try to launch one (a fork
  // and a search of PATH) before the window opens: it is told there is none.
  // SDL does not try again, and programs started later see the environment
  // as it was.
  const bool noBus = !platform::sessionBus();
  if (noBus) setenv("DBUS_SESSION_BUS_ADDRESS", NO_BUS, 1);
  const int sdl = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  if (noBus) unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (sdl != 0) return cannotStart(SDL_GetError());
  std::string error;
  auto window = host::Window::open(host::WindowSpec{}, error);
  if (!window) {
    SDL_Quit();
    return cannotStart(error);
  }
  // This version is up: the version an update replaced may go now.
  if (auto install = caromi::detectInstall("/proc/self/exe")) caromi::confirmStarted(*install);
  platform::Loop loop;
  host::Host host(*window, loop);
  // The window's own tests look at the test picture, which logs what it sees.
  const char* log = std::getenv("CAROMI_TEST_LOG");
  const bool testPicture = log && std::strcmp(log, "1") == 0;
  int status = 0;
  if (testPicture) {
    host::TestPicture picture(testPicture);
    status = host.run(picture);
  } else {
    status = runGame(*window, host, loop);
  }
  window.reset();
  SDL_Quit();
  return status;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    return cannotStart(e.what());
  }
}
