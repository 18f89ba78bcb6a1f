/*
 * Writes and reads the JSON body that carries a refusal's message.
 */
#include "proto/error.h"

#include <nlohmann/json.hpp>

namespace caromi::proto {

std::string errorJson(std::string_view message) {
  return nlohmann::json{{"error", message}}.dump();
}

std::optional<std::string> readError(std::string_view body) {
  // With exceptions off, bad text gives a discarded value, which is_object refuses.
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object() || !doc.contains("error") || !doc["error"].is_string()) return std::nullopt;
  return doc["error"].get<std::string>();
}

}  // namespace caromi::proto
