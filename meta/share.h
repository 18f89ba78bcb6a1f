// Sharing a result and pointing to the brand's other games: the share
// message and its messaging address, the challenge text a results screen
// yields, the brand's list of games and the day's pick of other games.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sites.h"

namespace caromi {

// One game of the brand: its id (also its page, /games/<id>/ on the brand's
// home site), its title and its tile colour.
struct BrandGame {
  std::string id;
  std::string title;
  std::string color;  // "#rrggbb", or empty
};

// A tile without a colour of its own.
inline constexpr std::string_view DEFAULT_GAME_COLOR = "#2ea9d5";
// How many other games a results screen shows.
inline constexpr int MORE_GAMES = 4;
// Step between picks through the list of other games.
inline constexpr int MORE_GAMES_STRIDE = 3;

// The brand's games, a setting of the brand (meta/brand_games.json, built
// into the program); this game is among them.
const std::vector<BrandGame>& brandGames();
// Reads such a list: a JSON array of {id, title, color}; none when it is not
// one.
std::optional<std::vector<BrandGame>> readBrandGames(std::string_view json);

// Up to MORE_GAMES games other than `game`, picked for the local date `date`
// (YYYY-MM-DD): with d the date's eight digits as a number and c the number
// of other games, others[(d mod c + 3 r) mod c] for r = 0..3, repeats dropped.
std::vector<BrandGame> moreGames(const std::vector<BrandGame>& games, std::string_view game,
                                 std::string_view date);

// The game site's page of a game: <game site>/<game>/.
std::string gamePage(const SiteSettings& sites, std::string_view game);
// A game's page on the brand's home site: <home site>/games/<id>/.
std::string brandGamePage(const SiteSettings& sites, std::string_view id);

// The share message: the text, a space and the game's page.
std::string shareMessage(const SiteSettings& sites, std::string_view game, std::string_view text);

// The challenge text of a results screen, from its heading, its big score
// (empty when it has none) and its own text.
std::string challengeText(std::string_view title, std::string_view heading, std::string_view score,
                          std::string_view ownText);

}  // namespace caromi
