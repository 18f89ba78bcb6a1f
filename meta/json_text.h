// Reading JSON texts that come from the store or the network. Values nested
// deeper than any record of the shared layer are refused before they are
// parsed: copying and writing such values recurses once per level and would
// exhaust the stack.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace caromi {

// Deepest nesting of lists and objects accepted in a read text.
inline constexpr int MAX_JSON_DEPTH = 100;

// Whether no list or object in the text lies deeper than `limit`.
bool jsonDepthWithin(std::string_view text, int limit);

// The parsed value; none when the text is not JSON or nested too deeply.
std::optional<nlohmann::ordered_json> parseJsonText(std::string_view text);

}  // namespace caromi
