/*
 * Turns a built-in JSON list into the brand's games, picks a few of them for a date, and builds
 * page addresses and the texts a player shares. The list is parsed once, on first use, and a
 * malformed one becomes an empty list instead of an error. The pick depends only on the list, the
 * current game and the date, so a given day yields the same games each time. The text functions
 * keep no state.
 */
#include "meta/share.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace caromi {

namespace {

constexpr const char* BRAND_GAMES_JSON =
#include "brand_games_json.h"
    ;

std::string_view trim(std::string_view text) {
  // The cast is needed because std::isspace is undefined for negative values, which the bytes of
  // non-ASCII text can be.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && space(text.back()))
    text.remove_suffix(1);
  return text;
}

bool containsDaily(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("daily") != std::string::npos;
}

// The eight digits of a YYYY-MM-DD date as a number; none when malformed.
std::optional<long long> dateNumber(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  long long d = 0;
  for (std::size_t i = 0; i < date.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (date[i] < '0' || date[i] > '9') return std::nullopt;
    d = d * 10 + (date[i] - '0');
  }
  return d;
}

}  // namespace

std::optional<std::vector<BrandGame>> readBrandGames(std::string_view json) {
  // With exceptions turned off by the last argument, bad JSON comes back as a discarded value.
  const auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<BrandGame> games;
  for (const auto& g : doc) {
    // One entry without a string id rejects the whole list, while a missing title or colour just
    // stays empty.
    if (!g.is_object() || !g.contains("id") || !g["id"].is_string()) return std::nullopt;
    BrandGame game{.id = g["id"].get<std::string>(), .title = {}, .color = {}};
    if (g.contains("title") && g["title"].is_string()) game.title = g["title"].get<std::string>();
    if (g.contains("color") && g["color"].is_string()) game.color = g["color"].get<std::string>();
    games.push_back(std::move(game));
  }
  return games;
}

const std::vector<BrandGame>& brandGames() {
  static const std::vector<BrandGame> games =
      readBrandGames(BRAND_GAMES_JSON).value_or(std::vector<BrandGame>{});
  return games;
}

std::vector<BrandGame> moreGames(const std::vector<BrandGame>& games, std::string_view game,
                                 std::string_view date) {
  std::vector<BrandGame> others;
  std::copy_if(games.begin(), games.end(), std::back_inserter(others),
               [&](const BrandGame& g) { return g.id != game; });
  const long long c = static_cast<long long>(others.size());
  const auto d = dateNumber(date);
  // Returning here also keeps the modulo below from dividing by zero.
  if (c == 0 || !d) return {};
  const long long s = *d % c;
  std::vector<BrandGame> picks;
  for (long long r = 0; r < std::min<long long>(MORE_GAMES, c); ++r) {
    // With 5 others and s = 2 the indices run 2, 0, 3, 1.
    const BrandGame& pick = others[static_cast<std::size_t>((s + MORE_GAMES_STRIDE * r) % c)];
    // The walk can come back to an index when the count is a multiple of the stride: 6 others and
    // s = 0 give 0, 3, 0, 3, which leaves two picks.
    const bool repeat = std::any_of(picks.begin(), picks.end(),
                                    [&](const BrandGame& p) { return p.id == pick.id; });
    if (!repeat) picks.push_back(pick);
  }
  return picks;
}

std::string gamePage(const SiteSettings& sites, std::string_view game) {
  return sites.gameSite + "/" + encodeUriComponent(game) + "/";
}

std::string brandGamePage(const SiteSettings& sites, std::string_view id) {
  return sites.homeSite + "/games/" + encodeUriComponent(id) + "/";
}

std::string shareMessage(const SiteSettings& sites, std::string_view game, std::string_view text) {
  return std::string(text) + " " + gamePage(sites, game);
}

std::string challengeText(std::string_view title, std::string_view heading, std::string_view score,
                          std::string_view ownText) {
  heading = trim(heading);
  score = trim(score);
  std::string text;
  // The screen's own text decides the wording, and the daily form leaves the heading out.
  if (containsDaily(ownText)) {
    text = "I finished today's " + std::string(title) + " daily challenge";
    if (!score.empty()) text += " with " + std::string(score);
  } else {
    // One closing mark is dropped so the sentence can go on: "Well done!" becomes "Well done in
    // ...".
    if (!heading.empty() && (heading.back() == '!' || heading.back() == '.'))
      heading.remove_suffix(1);
    text = std::string(heading) + " in " + std::string(title);
    if (!score.empty()) text += ": " + std::string(score);
  }
  return text + ". Can you beat me?";
}

}  // namespace caromi
