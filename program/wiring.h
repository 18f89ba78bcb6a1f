// Joins the game and the brand's shared layer: the program's side of the
// boundary the game calls through (SharedLayer, app/meta_host.h). Each call
// goes straight to the part that answers it: the controller (Meta), its
// panels, the network part and the seasonal overlay.
#pragma once

#include "app/meta_host.h"

namespace caromi {

class BoardPart;
class Meta;
class MetaPanels;
class NetPart;
class OnlinePart;
struct OverlayLink;

// The parts beside the controller; a part left out (a test's choice) is
// simply not reached.
struct SharedParts {
  MetaPanels* panels = nullptr;  // the menu bar
  NetPart* net = nullptr;        // the hello, the results screens, the hidden-window sync
  OverlayLink* overlay = nullptr;
  BoardPart* board = nullptr;    // the daily board on the results screens
  OnlinePart* online = nullptr;  // online matches
};

class ProgramSharedLayer final : public SharedLayer {
 public:
  // Every part must outlive the game that calls in.
  explicit ProgramSharedLayer(Meta& meta, SharedParts parts = {}) : meta_(meta), parts_(parts) {}

  void start(const MetaHost& host, Store& store, ui::Stack& stack) override;
  void points(int points) override;
  void autoDaily() override;
  void hello(const std::string& game) override;
  // The overlay hears of a hidden window before the network part syncs.
  void visibility(bool hidden) override;
  void resized(double width, double height) override;
  void fillMenuBar(ui::Stack& stack, const std::string& slotId) override;
  void fillResults(ui::Stack& stack, const std::string& shareSlot, const std::string& gamesSlot,
                   const std::string& shareText) override;
  void fillDailyBoard(ui::Stack& stack, const std::string& slotId, const std::string& runDocument,
                      ReplayOpener* opener) override;
  void attachOnline(OnlineTable& table) override;
  void fillOnline(ui::Stack& stack, const std::string& slotId) override;
  void onlineShot(const Shot& shot) override;
  void onlineAim(double angle, double power) override;
  void onlineSay(int message) override;
  void onlineLeave() override;
  void onlineRematch() override;
  void onlineSettled() override;

 private:
  Meta& meta_;
  SharedParts parts_;
};

}  // namespace caromi
