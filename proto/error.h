// The body of every refusal of the game site, each route's and the server's
// own: {"error": text}, under the refusal's status (see each route's
// statuses). The site writes it; the game reads it to tell the player.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace caromi::proto {

std::string errorJson(std::string_view message);
// The text of such a body; nothing when `body` is not one.
std::optional<std::string> readError(std::string_view body);

}  // namespace caromi::proto
