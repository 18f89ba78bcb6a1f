/*
 * Edits one line of UTF-8 text held as bytes. Two stepping helpers find the neighbouring character
 * boundary of a byte offset, and caret moves and deletions go through them, which keeps caret and
 * anchor on boundaries. Deleting a character means selecting it and then cutting the selection.
 * Setting the text is an insertion into an emptied value, so it obeys the same filter and limit.
 */
#include "ui/text_edit.h"

namespace ui {

namespace {

bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Backs over 10xxxxxx bytes to the lead byte: in "é" (C3 A9), offset 2 goes to 1, then to 0.
size_t prevChar(std::string_view s, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && continuation(static_cast<unsigned char>(s[i])))
    --i;
  return i;
}

size_t nextChar(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && continuation(static_cast<unsigned char>(s[i])))
    ++i;
  return i;
}

}  // namespace

size_t utf8Length(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    n += !continuation(static_cast<unsigned char>(c));
  return n;
}

void TextEdit::set(std::string text) {
  value.clear();
  caret = anchor = 0;
  insert(text);
}

bool TextEdit::insert(std::string_view text) {
  // Keep whole characters only, and none that a one-line field cannot show.
  std::string clean;
  for (size_t i = 0; i < text.size();) {
    const size_t j = nextChar(text, i);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != 0x7F) clean.append(text.substr(i, j - i));
    i = j;
  }
  const size_t start = selStart(), stop = selEnd();
  // Characters left once the selection is gone: 5 with 2 selected keep 3, so a limit of 8 has room
  // for 5 more.
  const size_t kept =
      utf8Length(value) - utf8Length(std::string_view(value).substr(start, stop - start));
  if (maxChars > 0) {
    const size_t room = kept >= maxChars ? 0 : maxChars - kept;
    size_t bytes = 0;
    for (size_t n = 0; n < room && bytes < clean.size(); ++n)
      bytes = nextChar(clean, bytes);
    clean.resize(bytes);
  }
  // Empty text over a selection carries on and deletes it, yet still answers false.
  if (clean.empty() && start == stop) return false;
  value.replace(start, stop - start, clean);
  caret = anchor = start + clean.size();
  return !clean.empty();
}

void TextEdit::backspace() {
  // At offset 0 the anchor equals the caret, so the cut removes nothing.
  if (!hasSelection()) anchor = prevChar(value, caret);
  cut();
}

void TextEdit::deleteForward() {
  if (!hasSelection()) anchor = nextChar(value, caret);
  cut();
}

void TextEdit::left(bool extend) {
  if (hasSelection() && !extend) {
    caret = anchor = selStart();
    return;
  }
  caret = prevChar(value, caret);
  if (!extend) anchor = caret;
}

void TextEdit::right(bool extend) {
  if (hasSelection() && !extend) {
    caret = anchor = selEnd();
    return;
  }
  caret = nextChar(value, caret);
  if (!extend) anchor = caret;
}

void TextEdit::home(bool extend) {
  caret = 0;
  if (!extend) anchor = caret;
}

void TextEdit::end(bool extend) {
  caret = value.size();
  if (!extend) anchor = caret;
}

void TextEdit::selectAll() {
  anchor = 0;
  caret = value.size();
}

std::string TextEdit::cut() {
  const size_t start = selStart(), stop = selEnd();
  std::string removed = value.substr(start, stop - start);
  value.erase(start, stop - start);
  caret = anchor = start;
  return removed;
}

}  // namespace ui
