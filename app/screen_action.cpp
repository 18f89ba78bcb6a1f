/*
 * Maps each game action to a name and a text argument, and back. Two constant tables hold the
 * names: one with a factory for each action but the viewer's, one pairing viewer names with
 * commands. Writing picks the name by the variant's index and the argument by the alternative
 * held. Reading searches both tables by name and hands the argument to the factory found. The
 * first table must therefore keep the variant's order, or an action would be written under
 * another's name.
 */
#include "app/screen_action.h"

#include <charconv>
#include <iterator>
#include <string_view>

#include "core/overloaded.h"

namespace caromi {

namespace {

using namespace screen_action;

// The name that stands for one action, and a captureless lambda, held as a plain function pointer,
// that builds the action from the argument text.
struct Entry {
  std::string_view name;
  ScreenAction (*make)(const std::string& arg);
};

// In the variant's order: an action's name is that of the entry at its index.
constexpr Entry ENTRIES[] = {
    {"levels", [](const std::string&) -> ScreenAction { return Levels{}; }},
    {"cpu",
     [](const std::string& arg) -> ScreenAction {
       // from_chars leaves the level untouched when it finds no number, so 0 stands for "" and
       // "abc". Leading digits count: "2x" gives 2. "-1" comes through as -1, so the range is the
       // caller's to enforce.
       int level = 0;
       std::from_chars(arg.data(), arg.data() + arg.size(), level);
       return Cpu{level};
     }},
    {"two", [](const std::string&) -> ScreenAction { return Two{}; }},
    {"practice", [](const std::string&) -> ScreenAction { return Practice{}; }},
    {"daily", [](const std::string&) -> ScreenAction { return Daily{}; }},
    {"resume", [](const std::string&) -> ScreenAction { return Resume{}; }},
    {"menu", [](const std::string&) -> ScreenAction { return Menu{}; }},
    {"themes", [](const std::string&) -> ScreenAction { return Themes{}; }},
    {"how", [](const std::string&) -> ScreenAction { return How{}; }},
    {"settings", [](const std::string&) -> ScreenAction { return Settings{}; }},
    {"theme", [](const std::string& arg) -> ScreenAction { return Theme{arg}; }},
    {"toggle", [](const std::string& arg) -> ScreenAction { return Toggle{arg}; }},
    {"reset", [](const std::string&) -> ScreenAction { return Reset{}; }},
    {"pause", [](const std::string&) -> ScreenAction { return Pause{}; }},
    {"close", [](const std::string&) -> ScreenAction { return Close{}; }},
    {"retry", [](const std::string&) -> ScreenAction { return Retry{}; }},
    {"brand", [](const std::string&) -> ScreenAction { return Brand{}; }},
    {"replays", [](const std::string&) -> ScreenAction { return Replays{}; }},
    {"watch", [](const std::string& arg) -> ScreenAction { return Watch{arg}; }},
    {"star", [](const std::string& arg) -> ScreenAction { return Star{arg}; }},
    {"unstar", [](const std::string& arg) -> ScreenAction { return Unstar{arg}; }},
    {"online", [](const std::string&) -> ScreenAction { return Online{}; }},
    {"say",
     [](const std::string& arg) -> ScreenAction {
       int message = 0;
       // As with the level, a failed read keeps the 0 set above.
       std::from_chars(arg.data(), arg.data() + arg.size(), message);
       return Say{message};
     }},
    {"mute", [](const std::string&) -> ScreenAction { return Mute{}; }},
    {"leave", [](const std::string&) -> ScreenAction { return Leave{}; }},
    {"online-again", [](const std::string&) -> ScreenAction { return OnlineAgain{}; }},
};
// Every alternative but the last (Viewer), whose names are its commands'.
static_assert(std::size(ENTRIES) + 1 == std::variant_size_v<ScreenAction>);

// One viewer command and its name. Lookup here compares values, so these rows may stand in any
// order.
struct ViewerName {
  std::string_view name;
  ReplayCommand command;
};
constexpr ViewerName VIEWER_NAMES[] = {
    {"replay-play", ReplayCommand::playPause},
    {"replay-previous", ReplayCommand::previous},
    {"replay-next", ReplayCommand::next},
    {"replay-faster", ReplayCommand::faster},
    {"replay-slower", ReplayCommand::slower},
    {"replay-close", ReplayCommand::close},
    {"replay-export", ReplayCommand::exportFile},
    {"replay-video-shot", ReplayCommand::videoShot},
    {"replay-video-game", ReplayCommand::videoGame},
    {"replay-video-cancel", ReplayCommand::cancelVideo},
    {"replay-open-folder", ReplayCommand::openFolder},
};

}  // namespace

ActionText screenActionText(const ScreenAction& action) {
  // Viewer goes first because it has no row in ENTRIES; its index would read one past the end
  // below.
  if (const auto* v = std::get_if<Viewer>(&action)) {
    for (const ViewerName& n : VIEWER_NAMES)
      if (n.command == v->command) return {std::string(n.name), ""};
    return {};
  }
  // An exact match wins over the generic lambda, which gives an empty argument. A new action with
  // data needs its own line here, or its data is silently dropped.
  std::string arg = std::visit(Overloaded{
                                   [](const Cpu& a) { return std::to_string(a.level); },
                                   [](const Theme& a) { return a.id; },
                                   [](const Toggle& a) { return a.setting; },
                                   [](const Watch& a) { return a.id; },
                                   [](const Star& a) { return a.id; },
                                   [](const Unstar& a) { return a.id; },
                                   [](const Say& a) { return std::to_string(a.message); },
                                   [](const auto&) { return std::string(); },
                               },
                               action);
  // Cpu{2} has index 1, so it becomes "cpu" with "2".
  return {std::string(ENTRIES[action.index()].name), std::move(arg)};
}

// Names match whole and by case. Factories of actions without data ignore the argument, as the
// viewer's names do.
std::optional<ScreenAction> parseScreenAction(const std::string& name, const std::string& arg) {
  for (const Entry& e : ENTRIES)
    if (e.name == name) return e.make(arg);
  for (const ViewerName& n : VIEWER_NAMES)
    if (n.name == name) return Viewer{n.command};
  return std::nullopt;
}

}  // namespace caromi
