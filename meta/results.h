// What the shared layer adds to every results screen: the challenge button
// (action "share" with the challenge text) and the row of other ludeva games
// (action "game" with a game id).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "meta/share.h"
#include "ui/build.h"

namespace ui {
class Stack;
class Element;
}  // namespace ui

namespace caromi {

inline constexpr const char* CHALLENGE_CAPTION = "Challenge a friend";
inline constexpr const char* MORE_GAMES_HEADING = "More ludeva games";
inline constexpr const char* CHALLENGE_CLASS = "meta-challenge";
inline constexpr const char* MORE_GAMES_CLASS = "meta-games";
// Element ids of a results screen the challenge text is read from.
inline constexpr const char* RESULTS_TITLE_ID = "title";
inline constexpr const char* RESULTS_SCORE_ID = "score";

ui::Node challengeButton(const std::string& text);
ui::Node moreGamesRow(const std::vector<BrandGame>& games);

// The challenge text of a results screen: its title (element "title"), its
// big score (element "score", if any) and all its own text, the other-games
// row left out.
std::string screenChallengeText(const ui::Element& screen, std::string_view title);

// Fills a results screen's places: the challenge button into `shareSlot`
// (with `shareText`, or a text read from the screen when that is empty) and
// the other-games row of `date` into `gamesSlot`. A place that already holds
// something, or is missing, is left alone.
void completeResults(ui::Stack& stack, const std::string& shareSlot, const std::string& gamesSlot,
                     const std::string& shareText, std::string_view game, std::string_view title,
                     std::string_view date);

}  // namespace caromi
