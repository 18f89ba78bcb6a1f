// The embedded typeface and canvas text placement.
#include <gtest/gtest.h>

#include <numbers>

#include "platform/canvas.h"
#include "platform/text.h"
#include "platform/text_sprites.h"

namespace {

using canvas::Canvas;
using canvas::Image;
using canvas::TextAlign;
using canvas::TextBaseline;

// The bounds of the painted pixels, with right and bottom exclusive. The defaults are turned
// inside out, so the first pixel replaces all four through min and max. A box that met no pixel
// keeps right at -1, which is what empty() tests.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

Box ink(const Image& img) {
  Box b;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      // Pixels with alpha below 100 are left out, so the faint edge of a glyph does not widen the
      // box.
      if (img.pixel(x, y).a < 100) continue;
      // The + 1 makes the far edges exclusive: a single pixel at (5, 7) gives left 5, right 6, top
      // 7, bottom 8.
      b.left = std::min(b.left, x), b.right = std::max(b.right, x + 1);
      b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y + 1);
    }
  }
  return b;
}

// Paints on a new image, so the ink can only come from this text. The anchor is the image's
// centre, (120, 60), and the numbers in the alignment and baseline tests are distances from it.
Box drawn(const char* text, TextAlign align, TextBaseline baseline) {
  Image img(240, 120);
  Canvas ctx(img);
  ctx.setFont("700 40px Fredoka, sans-serif");
  ctx.setTextAlign(align);
  ctx.setTextBaseline(baseline);
  ctx.fillText(text, 120, 60);
  return ink(img);
}

TEST(Fonts, WeightsResolveToTheEmbeddedFiles) {
  ASSERT_TRUE(text::registerFonts());
  const std::string semibold = text::registeredFile(600), bold = text::registeredFile(700);
  // These two stop the test: with an empty name or one file for both weights, the comparisons
  // below could not tell the weights apart.
  ASSERT_FALSE(semibold.empty());
  ASSERT_NE(semibold, bold);
  EXPECT_EQ(text::resolvedFiles("600 20px Fredoka, sans-serif", "Aim. Pull. Pot."),
            std::vector<std::string>{semibold});
  EXPECT_EQ(text::resolvedFiles("700 26px Fredoka, sans-serif", "You win! 8"),
            std::vector<std::string>{bold});
}

TEST(Fonts, MissingGlyphsFallBackToDejaVu) {
  // The left arrow, the up arrow and the check mark. One file each means the glyph came wholly
  // from the fallback face.
  for (const char* glyph : {"\u2190", "\u2191", "\u2713"}) {
    const auto files = text::resolvedFiles("700 20px Fredoka, sans-serif", glyph);
    ASSERT_EQ(files.size(), 1u) << glyph;
    EXPECT_NE(files[0].find("DejaVu"), std::string::npos) << glyph << " from " << files[0];
  }
}

TEST(Fonts, ParsesCssFontTexts) {
  struct Case {
    const char* css;
    std::optional<text::FontSpec> want;
  };
  // A missing weight reads as 400 and bold as 700. Points become pixels at 96/72, so 18pt is 24.
  // Quotes and the space after a comma are dropped from the family. A text without a size, without
  // a family or with an unknown word gives no font at all.
  const Case cases[] = {
      {"700 26px Fredoka, sans-serif", text::FontSpec{"Fredoka,sans-serif", 700, 26, false}},
      {"bold 15px \"Fredoka\"", text::FontSpec{"Fredoka", 700, 15, false}},
      {"italic 600 12px Fredoka", text::FontSpec{"Fredoka", 600, 12, true}},
      {"10px sans-serif", text::FontSpec{"sans-serif", 400, 10, false}},
      {"18pt serif", text::FontSpec{"serif", 400, 24, false}},
      {"700 Fredoka", std::nullopt},
      {"26px", std::nullopt},
      {"heavy 26px Fredoka", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text::parseFont(c.css), c.want) << c.css;
}

TEST(Text, AlignmentPlacesTheInkAroundTheAnchor) {
  const Box left = drawn("H", TextAlign::Left, TextBaseline::Alphabetic);
  const Box right = drawn("H", TextAlign::Right, TextBaseline::Alphabetic);
  const Box center = drawn("H", TextAlign::Center, TextBaseline::Alphabetic);
  const Box end = drawn("H", TextAlign::End, TextBaseline::Alphabetic);
  ASSERT_FALSE(left.empty());
  // The ink need not touch the anchor: up to 6 pixels are left for the blank margin beside the
  // letter, and the right-aligned case mirrors this.
  EXPECT_GE(left.left, 120);
  EXPECT_LE(left.left, 126);
  EXPECT_LE(right.right, 120);
  EXPECT_GE(right.right, 114);
  EXPECT_NEAR((center.left + center.right) / 2.0, 120, 1.5);
  // For left-to-right text, End means Right.
  EXPECT_EQ(end.right, right.right);
}

TEST(Text, BaselinesPlaceTheInkAboveOrBelowTheAnchor) {
  const Box alphabetic = drawn("H", TextAlign::Left, TextBaseline::Alphabetic);
  const Box top = drawn("H", TextAlign::Left, TextBaseline::Top);
  const Box middle = drawn("H", TextAlign::Left, TextBaseline::Middle);
  // The g brings a descender, the lowest ink a line has. An H alone would end at the baseline and
  // prove less.
  const Box bottom = drawn("Hg", TextAlign::Left, TextBaseline::Bottom);
  EXPECT_NEAR(alphabetic.bottom, 60, 1) << "a capital sits on the alphabetic baseline";
  EXPECT_GE(top.top, 60) << "the em box's top is at the anchor";
  EXPECT_LE(top.top, 72);
  EXPECT_LE(bottom.bottom, 61) << "even descenders stay above the em box's bottom";
  EXPECT_GE(bottom.bottom, 50);
  // The em box's middle is close to the middle of a capital (the ball numbers rely on it).
  EXPECT_NEAR((middle.top + middle.bottom) / 2.0, 60, 4);
}

TEST(Text, MeasureTextMatchesTheInk) {
  Image img(240, 120);
  Canvas ctx(img);
  ctx.setFont("600 30px Fredoka, sans-serif");
  const auto m = ctx.measureText("Pot 8");
  ctx.fillText("Pot 8", 20, 60);
  const Box b = ink(img);
  EXPECT_GT(m.width, 40);
  // The measured extents are distances from the anchor, so the right one is added to x = 20, and
  // the ascent is taken from y = 60 because y grows downwards.
  EXPECT_NEAR(20 + m.actualBoundingBoxRight, b.right, 1.5);
  EXPECT_NEAR(60 - m.actualBoundingBoxAscent, b.top, 1.5);
  EXPECT_GT(m.fontBoundingBoxAscent, m.actualBoundingBoxAscent - 1);
  ctx.setFont("bogus");  // ignored
  EXPECT_EQ(ctx.font(), "600 30px Fredoka, sans-serif");
}

TEST(TextSprites, CachedTextLandsWhereFillTextWouldPutIt) {
  Image direct(120, 120), cached(120, 120);
  canvas::TextSprites sprites;
  for (Image* img : {&direct, &cached}) {
    Canvas ctx(*img);
    // The origin moves first, so turning and scaling leave the text's anchor (0, 0) at pixel (60,
    // 60). The 20px font comes out 30 pixels large, turned a quarter to the left.
    ctx.translate(60, 60);
    ctx.rotate(-std::numbers::pi / 2);
    ctx.scale(1.5, 1.5);
    if (img == &direct) {
      ctx.setFont("700 20px Fredoka, sans-serif");
      ctx.setFillStyle("#15161b");
      ctx.setTextAlign(TextAlign::Center);
      ctx.setTextBaseline(TextBaseline::Middle);
      ctx.fillText("15", 0, 0);
    } else {
      sprites.fillText(ctx, "15", 0, 0, "700 20px Fredoka, sans-serif", "#15161b",
                       TextAlign::Center, TextBaseline::Middle);
      // The second draw repeats the text, font, colour, alignment and transform on another canvas,
      // so it must find the sprite of the first. The size of 1 checked below shows that it did.
      Canvas again(Image(120, 120));
      again.setTransform(ctx.getTransform());
      sprites.fillText(again, "15", 0, 0, "700 20px Fredoka, sans-serif", "#15161b",
                       TextAlign::Center, TextBaseline::Middle);
    }
  }
  EXPECT_EQ(sprites.size(), 1u);
  const Box a = ink(direct), b = ink(cached);
  ASSERT_FALSE(a.empty());
  EXPECT_NEAR(a.left, b.left, 1);
  EXPECT_NEAR(a.right, b.right, 1);
  EXPECT_NEAR(a.top, b.top, 1);
  EXPECT_NEAR(a.bottom, b.bottom, 1);
}

}  // namespace
