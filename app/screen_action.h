// The game's own actions, of its screens and its HUD, as values. A control
// carries one as its action name and text argument (what the places file and
// the accessibility tree show: "cpu" with "1" is Cpu{1}); screenActionText
// writes them and parseScreenAction reads them back, the only two places the
// names are spelled. The shared layer's actions are its own (PanelAction,
// meta/meta.h): a name such as "close" or "daily" means one thing there and
// another here, and each layer reads only the controls of its own scope.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace caromi {

// The viewer's buttons and keys.
enum class ReplayCommand {
  playPause,
  previous,
  next,
  faster,
  slower,
  close,
  exportFile,
  videoShot,
  videoGame,
  cancelVideo,
  openFolder,
};

namespace screen_action {
struct Levels {};  // the computer's levels
struct Cpu {
  int level = 0;  // an argument out of form reads as 0; the game clamps it
  bool operator==(const Cpu&) const = default;
};
struct Two {};
struct Practice {};
struct Daily {};  // today's challenge
struct Resume {};
struct Menu {};
struct Themes {};
struct How {};
struct Settings {};
struct Theme {
  std::string id;
  bool operator==(const Theme&) const = default;
};
struct Toggle {
  std::string setting;  // "sound", "music" or "guide"
  bool operator==(const Toggle&) const = default;
};
struct Reset {};
struct Pause {};
struct Close {};  // back to the match from the pause screen
struct Retry {};
struct Brand {};    // the brand's home site
struct Replays {};  // the list of kept replays
struct Watch {
  std::string id;  // a kept replay's; "" the game just finished
  bool operator==(const Watch&) const = default;
};
struct Star {
  std::string id;
  bool operator==(const Star&) const = default;
};
struct Unstar {
  std::string id;
  bool operator==(const Unstar&) const = default;
};
struct Online {};  // the Play online screen
// One of the online match's quick messages, by index.
struct Say {
  int message = 0;  // an argument out of form reads as 0
  bool operator==(const Say&) const = default;
};
struct Mute {};         // the opponent's messages off or on again
struct Leave {};        // the first tap asks, the second leaves the online match
struct OnlineAgain {};  // a rematch offer after an online game
// A button or key of the replay viewer: one name for each command
// ("replay-play", "replay-next" …).
struct Viewer {
  ReplayCommand command = ReplayCommand::playPause;
  bool operator==(const Viewer&) const = default;
};
}  // namespace screen_action

using ScreenAction = std::variant<
    screen_action::Levels, screen_action::Cpu, screen_action::Two, screen_action::Practice,
    screen_action::Daily, screen_action::Resume, screen_action::Menu, screen_action::Themes,
    screen_action::How, screen_action::Settings, screen_action::Theme, screen_action::Toggle,
    screen_action::Reset, screen_action::Pause, screen_action::Close, screen_action::Retry,
    screen_action::Brand, screen_action::Replays, screen_action::Watch, screen_action::Star,
    screen_action::Unstar, screen_action::Online, screen_action::Say, screen_action::Mute,
    screen_action::Leave, screen_action::OnlineAgain, screen_action::Viewer>;

// A control's action name and text argument.
struct ActionText {
  std::string name;
  std::string arg;
};

ActionText screenActionText(const ScreenAction& action);
// The game's action a control's name and argument stand for; none for a
// name of nothing.
std::optional<ScreenAction> parseScreenAction(const std::string& name, const std::string& arg);

}  // namespace caromi
