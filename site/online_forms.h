// What both online halls (the one in memory, site/online_hall.h, and the
// one shared through PostgreSQL, site/online_shared.h) answer and make in the
// same way: the routes' prefix, the statuses and replies, the random ids and
// tokens, and the numbers a request's parameters read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "site/http.h"

namespace caromi::site::online_forms {

inline constexpr const char* JSON_TYPE = "application/json";
inline constexpr std::string_view PREFIX = "/api/online/";
inline constexpr int STATUS_GONE = 410;
inline constexpr int STATUS_TOO_MANY = 429;
inline constexpr int STATUS_UNAVAILABLE = 503;
// Random bytes in a match's id and in a seat's token.
inline constexpr std::size_t MATCH_ID_BYTES = 8;
inline constexpr std::size_t TOKEN_BYTES = 16;
// How many codes there are (CODE_ALPHABET to the sixth), and how many are
// drawn before an invite gives up on finding a free one.
inline constexpr std::uint32_t CODE_RANGE = 30u * 30u * 30u * 30u * 30u * 30u;
inline constexpr int CODE_TRIES = 8;

Response done204();
// `doc`, not to be kept by caches.
Response jsonReply(const nlohmann::ordered_json& doc);
// `bytes` random bytes as lower-case hex.
std::string randomHex(std::size_t bytes);
// A whole number of up to 18 digits, as a request's parameter gives it.
std::optional<std::int64_t> countOf(const std::optional<std::string>& text);

}  // namespace caromi::site::online_forms
