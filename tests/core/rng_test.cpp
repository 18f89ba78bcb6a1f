#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/ball.h"
#include "core/rng.h"

using namespace caromi;

TEST(Rng, KnownSequenceAndZeroSeedActsAsOne) {
  Rng one(1), zero(0);
  const double expected[] = {0.6270739405881613, 0.002735721180215478, 0.5274470399599522};
  for (double e : expected) {
    EXPECT_EQ(one.next(), e);
    EXPECT_EQ(zero.next(), e);
  }
}

TEST(Rng, DrawHelpersStayInRangeAndCostOneDrawEach) {
  Rng rng(7);
  std::set<int> seen;
  for (int i = 0; i < 3000; ++i) {
    double v = rng.next();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    seen.insert(rng.integer(0, 2));
    EXPECT_EQ(rng.range(3.5, 3.5), 3.5);
    EXPECT_TRUE(rng.chance(1));
    EXPECT_FALSE(rng.chance(0));
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));

  // Every helper advances the state exactly as one next() does, even pick
  // on an empty list.
  Rng a(99), b(99);
  std::vector<int> empty;
  EXPECT_EQ(a.pick(std::span<const int>(empty)), nullptr);
  b.next();
  EXPECT_EQ(a.state(), b.state());
  std::vector<int> list{10, 20, 30};
  const int* picked = a.pick(std::span<const int>(list));
  double draw = b.next();
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(*picked, list[static_cast<std::size_t>(draw * 3)]);
  a.setState(0);
  EXPECT_EQ(a.state(), 0u);  // writing the state keeps 0
}

TEST(HashString, EmptyAsciiAndUtf16Units) {
  EXPECT_EQ(hashString(std::string_view("")), 2166136261u);

  // For ASCII the hash is FNV-1a over the bytes.
  std::string ascii = "caromi-daily-2026-12-16";
  std::uint32_t h = 2166136261u;
  for (unsigned char c : ascii)
    h = (h ^ c) * 16777619u;
  EXPECT_EQ(hashString(std::string_view(ascii)), h);

  // é is one unit (0xE9, not its two UTF-8 bytes); an emoji is a surrogate pair.
  EXPECT_EQ(hashString(std::string_view("\xC3\xA9")), hashString(std::u16string_view(u"\u00E9")));
  EXPECT_EQ((2166136261u ^ 0xE9u) * 16777619u, hashString(std::u16string_view(u"\u00E9")));
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x8E\xB1"), std::u16string(u"\U0001F3B1"));
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x8E\xB1").size(), 2u);
  EXPECT_EQ(utf8ToUtf16("a\xFFz"), std::u16string(u"a\uFFFDz"));
}

TEST(Groups, OfEveryNumber) {
  EXPECT_EQ(groupOf(0), Group::none);
  EXPECT_EQ(groupOf(8), Group::none);
  EXPECT_EQ(groupOf(16), Group::none);
  for (int n = 1; n <= 7; ++n)
    EXPECT_EQ(groupOf(n), Group::solids);
  for (int n = 9; n <= 15; ++n)
    EXPECT_EQ(groupOf(n), Group::stripes);
  EXPECT_EQ(groupName(Group::solids), "solids");
  EXPECT_EQ(groupName(Group::stripes), "stripes");
}
