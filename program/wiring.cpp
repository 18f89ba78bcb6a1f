/*
 * Forwards the game's calls to the parts of the shared layer. Start, points and the daily go
 * straight to Meta; every other call goes through a pointer in parts_ and does nothing when that
 * pointer is null. Nothing is queued here, so a call made without its part is dropped.
 */
#include "program/wiring.h"

#include "meta/board_part.h"
#include "meta/meta.h"
#include "meta/net_part.h"
#include "meta/online_part.h"
#include "meta/panels.h"
#include "program/overlay.h"

namespace caromi {

void ProgramSharedLayer::start(const MetaHost& host, Store& store, ui::Stack& stack) {
  // The store and stack are handed over first, so that init can already rely on them.
  meta_.attach(store, stack);
  meta_.init(host);
}

void ProgramSharedLayer::points(int points) {
  meta_.points(points);
}

void ProgramSharedLayer::autoDaily() {
  meta_.autoDaily();
}

// The text passed in is ignored; the network part's hello takes no argument.
void ProgramSharedLayer::hello(const std::string&) {
  if (parts_.net) parts_.net->hello();
}

void ProgramSharedLayer::visibility(bool hidden) {
  if (parts_.overlay) parts_.overlay->visibility(hidden);
  if (parts_.net) parts_.net->visibility(hidden);
}

void ProgramSharedLayer::resized(double width, double height) {
  // The link may not have made its overlay yet; it then drops the size, and the overlay starts
  // from the stack's size instead.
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
  // Only the board pointer is tested; a null opener is passed on as it is.
  if (parts_.board) parts_.board->fill(stack, slotId, runDocument, opener);
}

void ProgramSharedLayer::attachOnline(OnlineTable& table) {
  if (parts_.online) parts_.online->attach(table);
}

void ProgramSharedLayer::fillOnline(ui::Stack& stack, const std::string& slotId) {
  if (parts_.online) parts_.online->fill(stack, slotId);
}

void ProgramSharedLayer::onlineShot(const Shot& shot) {
  if (parts_.online) parts_.online->shot(shot);
}

void ProgramSharedLayer::onlineAim(double angle, double power) {
  // Angle and power go on unchanged, with no clamping here.
  if (parts_.online) parts_.online->aim(angle, power);
}

void ProgramSharedLayer::onlineSay(int message) {
  if (parts_.online) parts_.online->say(message);
}

void ProgramSharedLayer::onlineLeave() {
  if (parts_.online) parts_.online->leave();
}

void ProgramSharedLayer::onlineRematch() {
  if (parts_.online) parts_.online->rematch();
}

void ProgramSharedLayer::onlineSettled() {
  if (parts_.online) parts_.online->settled();
}

}  // namespace caromi
