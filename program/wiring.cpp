#include "program/wiring.h"

#include "meta/board_part.h"
#include "meta/meta.h"
#include "meta/net_part.h"
#include "meta/panels.h"
#include "program/overlay.h"

namespace caromi {

void ProgramSharedLayer::start(const MetaHost& host, Store& store, ui::Stack& stack) {
  meta_.attach(store, stack);
  meta_.init(host);
}

void ProgramSharedLayer::points(int points) {
  meta_.points(points);
}

void ProgramSharedLayer::autoDaily() {
  meta_.autoDaily();
}

void ProgramSharedLayer::hello(const std::string&) {
  if (parts_.net) parts_.net->hello();
}

void ProgramSharedLayer::visibility(bool hidden) {
  if (parts_.overlay) parts_.overlay->visibility(hidden);
  if (parts_.net) parts_.net->visibility(hidden);
}

void ProgramSharedLayer::resized(double width, double height) {
  if (parts_.overlay) parts_.overlay->resize(width, height);
}

void ProgramSharedLayer::fillMenuBar(ui::Stack& stack, const std::string& slotId) {
  if (parts_.panels) parts_.panels->fillMenuBar(stack, slotId);
}

void ProgramSharedLayer::fillResults(ui::Stack& stack, const std::string& shareSlot,
                                     const std::string& gamesSlot, const std::string& shareText) {
  if (parts_.net) parts_.net->fillResults(stack, shareSlot, gamesSlot, shareText);
}

void ProgramSharedLayer::fillDailyBoard(ui::Stack& stack, const std::string& slotId,
                                        const std::string& runDocument, ReplayOpener* opener) {
  if (parts_.board) parts_.board->fill(stack, slotId, runDocument, opener);
}

}  // namespace caromi
