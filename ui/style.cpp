/*
 * Turns rules and a parent's values into the finished style of one element. Stylesheet::add parses
 * a selector into a rule, resolve merges the matching rules from weakest to strongest, and compute
 * lays the result over inherited text values and defaults. The small builders above them parse
 * colours and fill in gradient offsets as styles are written. Resolved styles are cached until the
 * next add, so a reference from resolve must not be held across one.
 */
#include "ui/style.h"

#include <algorithm>
#include <bit>

namespace ui {

Color color(std::string_view text) {
  return canvas::parseColor(text).value_or(Color{0, 0, 0, 0});
}

double Length::resolve(double base, double fallback) const {
  switch (unit) {
    case Unit::Px:
      return value;
    case Unit::Percent:
      // A negative base means the size is unknown: 50 percent of 200 gives 100 and of 0 gives 0,
      // but of -1 gives the fallback.
      return base >= 0 ? base * value / 100 : fallback;
    case Unit::Auto:
      break;
  }
  return fallback;
}

Fill solid(std::string_view c) {
  return solid(color(c));
}

Fill solid(Color c) {
  Fill f;
  f.kind = Fill::Kind::Solid;
  f.stops = {Stop(c, 0)};
  return f;
}

namespace {

std::vector<Stop> spread(std::vector<Stop> stops) {
  const size_t n = stops.size();
  for (size_t i = 0; i < n; ++i) {
    // Positions count over the whole list, so three unset stops get 0, 0.5 and 1, while offsets
    // 0.2, -1, -1 become 0.2, 0.5, 1. A lone stop gets 0, which avoids dividing by zero.
    if (stops[i].offset < 0) stops[i].offset = n > 1 ? double(i) / double(n - 1) : 0;
  }
  return stops;
}

}  // namespace

Fill linear(double angleDeg, std::vector<Stop> stops) {
  Fill f;
  f.kind = Fill::Kind::Linear;
  f.angle = angleDeg;
  f.stops = spread(std::move(stops));
  return f;
}

Fill radial(std::vector<Stop> stops, double cx, double cy) {
  Fill f;
  f.kind = Fill::Kind::Radial;
  f.cx = cx;
  f.cy = cy;
  f.stops = spread(std::move(stops));
  return f;
}

Stop colorVar(std::string name, std::string_view fallback, double at) {
  Stop s(color(fallback), at);
  s.variable = std::move(name);
  return s;
}

// Overwrites colours in place, so the fallback is gone from this fill afterwards; a later call
// without the variable keeps the last colour.
void applyVariables(Fill& fill, const ColorVariables& vars) {
  for (Stop& s : fill.stops) {
    if (s.variable.empty()) continue;
    auto found = vars.find(s.variable);
    if (found != vars.end()) s.color = found->second;
  }
}

Shadow shadow(double x, double y, double blur, double spread, std::string_view c) {
  return {x, y, blur, spread, color(c), false};
}

Shadow insetShadow(double x, double y, double blur, double spread, std::string_view c) {
  return {x, y, blur, spread, color(c), true};
}

Border border(double width, std::string_view c, bool dashed) {
  return {width, color(c), dashed};
}

Columns autoFill(double minWidth) {
  return {{}, minWidth};
}

Columns columns(std::vector<Track> tracks) {
  return {std::move(tracks), 0};
}

// Each set field replaces the target's whole value: a shadow list is swapped, not appended to.
void Style::mergeInto(Style& into) const {
#define UI_MERGE(Type, name) \
  if (name##_) into.name##_ = name##_;
  UI_STYLE_FIELDS(UI_MERGE)
#undef UI_MERGE
}

// Only the fields copied here inherit; the others, wrap and underline included, start from their
// defaults.
Computed compute(const Style& s, const Computed* parent) {
  Computed c;
  if (parent) {
    c.family = parent->family;
    c.fontSize = parent->fontSize;
    c.weight = parent->weight;
    c.textColor = parent->textColor;
    c.textFill = parent->textFill;
    c.letterSpacing = parent->letterSpacing;
    c.upper = parent->upper;
    c.textAlign = parent->textAlign;
    c.textShadow = parent->textShadow;
    c.lineHeight = parent->lineHeight;
    c.accent = parent->accent;
    c.placeholderColor = parent->placeholderColor;
  }
// Runs after the parent's values are copied, so that the element's own rules win.
#define UI_TAKE(Type, name) \
  if (s.name##_) c.name = *s.name##_;
  UI_STYLE_FIELDS(UI_TAKE)
#undef UI_TAKE
  return c;
}

Stylesheet& Stylesheet::add(std::string_view selector, Style style) {
  Rule rule;
  rule.order = int(rules_.size());
  rule.style = std::move(style);
  size_t i = 0;
  while (i < selector.size()) {
    // Each part is a mark and a word: ".btn.big:hover" gives the classes btn and big and the state
    // bit 1.
    const char kind = selector[i];
    size_t j = i + 1;
    while (j < selector.size() && selector[j] != '.' && selector[j] != ':')
      ++j;
    const std::string_view word = selector.substr(i + 1, j - i - 1);
    if (kind == '.') {
      rule.classes.emplace_back(word);
    } else if (kind == ':') {
      if (word == "hover") rule.states |= S_HOVER;
      if (word == "pressed") rule.states |= S_PRESSED;
      if (word == "disabled") rule.states |= S_DISABLED;
      if (word == "focused") rule.states |= S_FOCUSED;
      if (word == "selected") rule.states |= S_SELECTED;
    }
    i = j;
  }
  rules_.push_back(std::move(rule));
  // Any cached merge may lack the new rule.
  cache_.clear();
  return *this;
}

const Style& Stylesheet::resolve(const std::vector<std::string>& classes, unsigned states) const {
  // The key reads like "1 btn big"; the same classes in another order get their own entry.
  std::string key = std::to_string(states);
  for (const auto& c : classes)
    key += ' ' + c;
  auto found = cache_.find(key);
  if (found != cache_.end()) return found->second;

  std::vector<const Rule*> matched;
  for (const Rule& r : rules_) {
    // The rule's states must all be active, but extra ones do no harm: a hover rule (1) still
    // matches hover with pressed (3).
    if ((r.states & states) != r.states) continue;
    const bool all = std::all_of(r.classes.begin(), r.classes.end(), [&](const std::string& c) {
      return std::find(classes.begin(), classes.end(), c) != classes.end();
    });
    if (all) matched.push_back(&r);
  }
  auto weight = [](const Rule* r) { return int(r->classes.size()) + std::popcount(r->states); };
  // Ascending, because later merges overwrite earlier ones: ".btn" weighs 1 and ".btn:hover" 2, so
  // hover is merged last.
  std::stable_sort(matched.begin(), matched.end(), [&](const Rule* a, const Rule* b) {
    return weight(a) != weight(b) ? weight(a) < weight(b) : a->order < b->order;
  });
  Style merged;
  for (const Rule* r : matched)
    r->style.mergeInto(merged);
  // Map entries keep their address when others are inserted, so the reference lasts until add
  // clears the cache.
  return cache_.emplace(std::move(key), std::move(merged)).first->second;
}

}  // namespace ui
