#include "app/screen_action.h"

#include <charconv>
#include <iterator>
#include <string_view>

namespace caromi {

namespace {

using namespace screen_action;

struct Entry {
  std::string_view name;
  ScreenAction (*make)(const std::string& arg);
};

// In the variant's order: an action's name is that of the entry at its index.
constexpr Entry ENTRIES[] = {
    {"levels", [](const std::string&) -> ScreenAction { return Levels{}; }},
    {"cpu",
     [](const std::string& arg) -> ScreenAction {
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
};
static_assert(std::size(ENTRIES) == std::variant_size_v<ScreenAction>);

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

ActionText screenActionText(const ScreenAction& action) {
  std::string arg = std::visit(Overloaded{
                                   [](const Cpu& a) { return std::to_string(a.level); },
                                   [](const Theme& a) { return a.id; },
                                   [](const Toggle& a) { return a.setting; },
                                   [](const auto&) { return std::string(); },
                               },
                               action);
  return {std::string(ENTRIES[action.index()].name), std::move(arg)};
}

std::optional<ScreenAction> parseScreenAction(const std::string& name, const std::string& arg) {
  for (const Entry& e : ENTRIES)
    if (e.name == name) return e.make(arg);
  return std::nullopt;
}

}  // namespace caromi
