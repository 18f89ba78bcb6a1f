// The daily hello: the body of POST /api/hello, sent as text/plain JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace caromi::proto {

struct HelloPing {
  // `g`: the game id, a game id as isGameId reads it (2 to 24 of a-z, 0-9
  // and "-"), e.g. "caromi".
  std::string game;
  // `p`: the platform word, read as a game id is (e.g. "windows", "linux").
  std::string platform;
  // `n`: 1 on the first start ever on this device (no hello date stored
  // before), else 0.
  int first = 0;
};

// {"g","p","n"} in that order.
std::string helloText(const HelloPing& hello);
// None unless the body is an object with a valid `g` and `p` and `n` 0 or 1.
std::optional<HelloPing> readHello(std::string_view body);

}  // namespace caromi::proto
