/*
 * Builds the replies, random hex strings and parsed counts the online routes have in common; the
 * functions keep no state.
 */
#include "site/online_forms.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace caromi::site::online_forms {

Response done204() {
  Response res;
  res.status = 204;
  return res;
}

Response jsonReply(const nlohmann::ordered_json& doc) {
  Response res;
  res.setHeader("Cache-Control", "no-store");
  res.setContent(doc.dump(), JSON_TYPE);
  return res;
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  // Two digits for each byte and the zero that sodium_bin2hex writes last, dropped below: 8 bytes
  // give 16 digits.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
  hex.pop_back();
  return hex;
}

std::optional<std::int64_t> countOf(const std::optional<std::string>& text) {
  // Eighteen digits stay below the 64-bit limit of about 9.2e18, so stoll cannot overflow.
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  if (!std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(*text);
}

}  // namespace caromi::site::online_forms
