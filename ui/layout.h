// Styling and layout of an element tree: rules resolved per element and
// state, transitions started where a value changed, then boxes placed by
// column, row or grid flow, or absolutely.
#pragma once

#include "ui/element.h"
#include "ui/style.h"
#include "ui/text_block.h"

namespace ui {

struct LayoutContext {
  const Stylesheet& sheet;
  TextContext& text;
  double now = 0;
  bool reducedMotion = false;
  int pass = 0;
  const ColorVariables* colors = nullptr;  // the stack's colour variables
};

// Resolves every element's style, starting transitions for changed values.
void styleTree(Element& e, const Computed* parent, LayoutContext& ctx);

// Places `root` at (0, 0), `width` wide and `height` high; with `height`
// below 0 the root is as high as its content, but at least `minHeight`.
void layoutTree(Element& root, double width, double height, LayoutContext& ctx,
                double minHeight = 0);

}  // namespace ui
