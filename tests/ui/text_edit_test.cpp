#include "ui/text_edit.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(TextEdit, InsertsReplacesAndLimitsWholeCharacters) {
  TextEdit e;
  e.maxChars = 5;
  EXPECT_TRUE(e.insert("héllo world"));
  EXPECT_EQ(e.value, "héllo");
  EXPECT_EQ(e.caret, e.value.size());
  EXPECT_FALSE(e.insert("x"));  // full
  e.left(true);
  e.left(true);
  EXPECT_EQ(e.selected(), "lo");
  EXPECT_TRUE(e.insert("p!\n\t?"));  // line breaks and tabs never go in
  EXPECT_EQ(e.value, "hélp!");
}

TEST(TextEdit, DeletesByCharacterNotByte) {
  TextEdit e;
  e.set("aé€b");
  e.left(false);
  e.backspace();
  EXPECT_EQ(e.value, "aéb");
  e.home(false);
  e.right(false);
  e.deleteForward();
  EXPECT_EQ(e.value, "ab");
  EXPECT_EQ(e.caret, 1u);
}

TEST(TextEdit, SelectionMovesAndCuts) {
  TextEdit e;
  e.set("abcdef");
  e.selectAll();
  EXPECT_EQ(e.selected(), "abcdef");
  e.left(false);  // collapses to the start
  EXPECT_EQ(e.caret, 0u);
  EXPECT_FALSE(e.hasSelection());
  e.end(false);
  e.home(true);  // selects back from the end
  e.right(true);
  EXPECT_EQ(e.selected(), "bcdef");
  EXPECT_EQ(e.cut(), "bcdef");
  EXPECT_EQ(e.value, "a");
  e.backspace();
  e.backspace();  // nothing left: no harm
  EXPECT_EQ(e.value, "");
}

}  // namespace
}  // namespace ui
