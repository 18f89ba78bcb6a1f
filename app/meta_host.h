// The boundary between the game and the brand's shared layer, in two
// headers: every call the game makes into the shared layer is a member of
// `SharedLayer` below; every call the shared layer makes into the game goes
// through the `MetaHost` the game hands over at start-up (meta/host.h). The
// program joins the two (program/wiring.h); the game plays without the
// shared layer too, where each call does nothing.
#pragma once

#include <string>

#include "app/online_table.h"
#include "meta/host.h"
#include "meta/replay_opener.h"

namespace ui {
class Stack;
}

namespace caromi {

class Store;

// The shared layer as the game sees it. Every call does nothing here; the
// program's shared layer overrides them.
class SharedLayer {
 public:
  virtual ~SharedLayer() = default;

  // Once at start-up, with the game's record of itself, its local store and
  // its interface; the shared layer applies equipped looks from here on.
  virtual void start(const MetaHost& /*host*/, Store& /*store*/, ui::Stack& /*stack*/) {}
  // Season points for a finished game.
  virtual void points(int /*points*/) {}
  // Opens the daily gift panel when a gift is waiting.
  virtual void autoDaily() {}
  // The once-a-day start-up hello, with the game id.
  virtual void hello(const std::string& /*game*/) {}
  // The window was hidden (true) or shown again (false).
  virtual void visibility(bool /*hidden*/) {}
  // The window's new size in logical pixels (the seasonal overlay follows it).
  virtual void resized(double /*width*/, double /*height*/) {}

  // The shared layer's places in the game's screens. The menu bar goes into
  // the element `slotId` of the main menu.
  virtual void fillMenuBar(ui::Stack& /*stack*/, const std::string& /*slotId*/) {}
  // A results screen's share button (into `shareSlot`) and other-games row
  // (into `gamesSlot`). The share text is empty where the shared layer
  // writes its own.
  virtual void fillResults(ui::Stack& /*stack*/, const std::string& /*shareSlot*/,
                           const std::string& /*gamesSlot*/, const std::string& /*shareText*/) {}
  // A finished daily challenge's board (into `slotId`): the run, the game's
  // replay document, goes to the game site, and each run on the board opens
  // through `opener` (none: not offered).
  virtual void fillDailyBoard(ui::Stack& /*stack*/, const std::string& /*slotId*/,
                              const std::string& /*runDocument*/, ReplayOpener* /*opener*/) {}

  // Online matches. The game's table, once at start-up; the Play online
  // screen's content (into `slotId`); and a seat's requests while a game
  // runs: the local shot, the local aim and power while aiming, one of the
  // quick messages, leaving (a forfeit) and a rematch offer.
  virtual void attachOnline(OnlineTable& /*table*/) {}
  virtual void fillOnline(ui::Stack& /*stack*/, const std::string& /*slotId*/) {}
  virtual void onlineShot(const Shot& /*shot*/) {}
  virtual void onlineAim(double /*angle*/, double /*power*/) {}
  virtual void onlineSay(int /*message*/) {}
  virtual void onlineLeave() {}
  virtual void onlineRematch() {}
  // The table came to rest after a shot: the next event may be played.
  virtual void onlineSettled() {}
};

// No shared layer: every call does nothing.
inline SharedLayer& noSharedLayer() {
  static SharedLayer none;
  return none;
}

}  // namespace caromi
