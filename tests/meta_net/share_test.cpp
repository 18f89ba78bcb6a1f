/*
 * Checks how a result becomes a shareable link and which other games are offered beside it, using
 * plain values with no screen or network. The list from brandGames feeds moreGames, which picks
 * from it by date. On the other path, challengeText makes a sentence from what the results screen
 * says, shareMessage appends the game's address and shareLink encodes the whole for the share
 * service. The tests can run in any order.
 */
#include "meta/share.h"

#include <gtest/gtest.h>

#include <set>

namespace caromi {
namespace {

TEST(BrandGames, FifteenGamesThisOneAmongThem) {
  const auto& games = brandGames();
  ASSERT_EQ(games.size(), 15u);
  // A set drops duplicates, so 15 entries here mean that no two games share an id.
  std::set<std::string> ids;
  for (const BrandGame& g : games) {
    ids.insert(g.id);
    EXPECT_FALSE(g.title.empty()) << g.id;
  }
  EXPECT_EQ(ids.size(), 15u);
  EXPECT_TRUE(ids.count("caromi"));
  // The list must be an array, and an entry without an id makes the read fail.
  EXPECT_FALSE(readBrandGames("{}"));
  EXPECT_FALSE(readBrandGames(R"([{"title":"no id"}])"));
}

TEST(MoreGames, PicksOfTheDay) {
  const auto& games = brandGames();
  std::vector<BrandGame> others;
  for (const BrandGame& g : games)
    if (g.id != "caromi") others.push_back(g);
  // 20261214 mod 14 = 8: others[8], [11], [0], [3].
  const auto picks = moreGames(games, "caromi", "2026-12-14");
  ASSERT_EQ(picks.size(), 4u);
  // The index moves on by 3 and wraps at 14: 8, 11, 14 mod 14 = 0, 17 mod 14 = 3.
  EXPECT_EQ(picks[0].id, others[8].id);
  EXPECT_EQ(picks[1].id, others[11].id);
  EXPECT_EQ(picks[2].id, others[0].id);
  EXPECT_EQ(picks[3].id, others[3].id);
  // The next day gives 20261215 mod 14 = 9, so the first pick moves by one.
  EXPECT_NE(moreGames(games, "caromi", "2026-12-15")[0].id, picks[0].id);

  // Few games: at most as many picks as there are others, never a repeat.
  const std::vector<BrandGame> three = {{"caromi", "", ""}, {"a", "", ""}, {"b", "", ""}};
  // With two others the start is 20261214 mod 2 = 0, then 3 mod 2 = 1. A third pick would be 6 mod
  // 2 = 0 again, hence the limit.
  const auto two = moreGames(three, "caromi", "2026-12-14");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NE(two[0].id, two[1].id);
  const std::vector<BrandGame> six = {{"caromi", "", ""}, {"a", "", ""}, {"b", "", ""},
                                      {"c", "", ""},      {"d", "", ""}, {"e", "", ""}};
  // c = 5 and s = 20261214 mod 5 = 4: picks 4, 2, 0, 3.
  const auto five = moreGames(six, "caromi", "2026-12-14");
  ASSERT_EQ(five.size(), 4u);
  EXPECT_EQ(five[0].id + five[1].id + five[2].id + five[3].id, "ecad");
  EXPECT_TRUE(moreGames(games, "caromi", "not a date").empty());
}

TEST(Challenge, TextFromTheResultsScreen) {
  struct Case {
    const char* heading;
    const char* score;
    const char* own;
    const char* text;
  };
  // Heading and score are trimmed, and an empty score drops its part of the sentence. The word
  // "daily" in the own text, in either case, replaces the heading with the daily wording.
  const Case cases[] = {
      {"New best!", "12 shots", "New best! 12 shots Play again Menu",
       "New best in caromi: 12 shots. Can you beat me?"},
      {" You lose. ", "", "You lose. The computer potted the 8.",
       "You lose in caromi. Can you beat me?"},
      {"Player 1 wins!", "", "Player 1 wins!", "Player 1 wins in caromi. Can you beat me?"},
      {"Table cleared", " 23 shots ", "Table cleared 23 shots",
       "Table cleared in caromi: 23 shots. Can you beat me?"},
      {"Solved!", "9 shots", "Today's DAILY table",
       "I finished today's caromi daily challenge with 9 shots. Can you beat me?"},
      {"Solved!", "", "daily challenge",
       "I finished today's caromi daily challenge. Can you beat me?"},
      {"Wow!!", "", "", "Wow! in caromi. Can you beat me?"},  // only one mark goes
  };
  for (const Case& c : cases)
    EXPECT_EQ(challengeText("caromi", c.heading, c.score, c.own), c.text) << c.heading;
}

TEST(Share, MessageAndAddresses) {
  const SiteSettings sites{.gameSite = "https://play.ludeva.com",
                           .homeSite = "https://ludeva.com",
                           .shareAddress = "https://wa.me/",
                           .caBundle = ""};
  const std::string message =
      shareMessage(sites, "caromi", "New best in caromi: 12 shots. Can you beat me?");
  EXPECT_EQ(message,
            "New best in caromi: 12 shots. Can you beat me? https://play.ludeva.com/caromi/");
  // Spaces become %20, not plus signs, and the colon, slashes and question mark are escaped too,
  // so the address inside stays part of the text parameter.
  EXPECT_EQ(shareLink(sites, message),
            "https://wa.me/?text=New%20best%20in%20caromi%3A%2012%20shots.%20Can%20you%20beat%20me%"
            "3F%20https%3A%2F%2Fplay.ludeva.com%2Fcaromi%2F");
  EXPECT_EQ(brandGamePage(sites, "kiro"), "https://ludeva.com/games/kiro/");
}

}  // namespace
}  // namespace caromi
