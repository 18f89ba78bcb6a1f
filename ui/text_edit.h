// The editing state of a one-line text field: value, caret and selection in
// byte offsets that always fall on UTF-8 character boundaries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

struct TextEdit {
  std::string value;
  size_t caret = 0;
  size_t anchor = 0;    // the selection runs between anchor and caret
  size_t maxChars = 0;  // 0: no limit

  bool hasSelection() const { return anchor != caret; }
  size_t selStart() const { return anchor < caret ? anchor : caret; }
  size_t selEnd() const { return anchor < caret ? caret : anchor; }
  std::string_view selected() const {
    return std::string_view(value).substr(selStart(), selEnd() - selStart());
  }

  void set(std::string text);  // caret at the end, no selection
  // Replaces the selection with as much of `text` as the limit allows, without
  // line breaks or control characters; false when nothing went in.
  bool insert(std::string_view text);
  void backspace();
  void deleteForward();
  void left(bool extend);
  void right(bool extend);
  void home(bool extend);
  void end(bool extend);
  void selectAll();
  // The removed text.
  std::string cut();
};

size_t utf8Length(std::string_view s);

}  // namespace ui
