/*
 * Writes the hello body as one flat JSON object and reads it back, giving nothing at all when a
 * member is missing or out of form.
 */
#include "proto/hello.h"

#include <nlohmann/json.hpp>

#include "proto/sync.h"

namespace caromi::proto {

namespace {
// The body is one flat object.
constexpr int HELLO_JSON_DEPTH = 1;
}  // namespace

std::string helloText(const HelloPing& hello) {
  return nlohmann::ordered_json{{"g", hello.game}, {"p", hello.platform}, {"n", hello.first}}
      .dump();
}

std::optional<HelloPing> readHello(std::string_view body) {
  // The outer object is depth 1, so a body with a list or object inside is refused before the
  // parser runs.
  if (nestsDeeperThan(body, HELLO_JSON_DEPTH)) return std::nullopt;
  const auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto word = [&](const char* name) -> std::optional<std::string> {
    auto it = doc.find(name);
    if (it == doc.end() || !it->is_string() || !isGameId(it->get<std::string>()))
      return std::nullopt;
    return it->get<std::string>();
  };
  const auto game = word("g");
  const auto platform = word("p");
  auto n = doc.find("n");
  // The integer test refuses 1.0 and true, leaving only a whole 0 or 1.
  if (!game || !platform || n == doc.end() || !n->is_number_integer() || (*n != 0 && *n != 1))
    return std::nullopt;
  return HelloPing{.game = *game, .platform = *platform, .first = n->get<int>()};
}

}  // namespace caromi::proto
