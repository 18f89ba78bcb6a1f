#include "meta/hello.h"

#include <cstdlib>
#include <ctime>

#include "proto/hello.h"

namespace caromi {

namespace {

constexpr std::string_view HELLO_PREFIX = "ludeva.hello.";
constexpr std::string_view DEBUG_SUFFIX = ".debug";
constexpr std::size_t DATE_CHARS = 10;  // YYYY-MM-DD

}  // namespace

std::string helloKey(std::string_view game) {
  return std::string(HELLO_PREFIX) + std::string(game);
}

const char* platformWord() {
#ifdef _WIN32
  return "windows";
#else
  return "linux";
#endif
}

bool debugFlag(const Store& store) {
  for (const std::string& key : store.keys())
    if (key.ends_with(DEBUG_SUFFIX)) return true;
  return false;
}

bool automationDriven() {
  const char* flag = std::getenv("CAROMI_AUTOMATION");
  return flag && std::string_view(flag) == "1";
}

std::string utcDate(TimePoint t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[DATE_CHARS + 1];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

std::string helloBody(std::string_view game, bool first) {
  return proto::helloText(
      {.game = std::string(game), .platform = platformWord(), .first = first ? 1 : 0});
}

std::optional<std::string> takeHello(Store& store, std::string_view game, TimePoint now) {
  if (debugFlag(store) || automationDriven()) return std::nullopt;
  const std::string today = utcDate(now);
  const std::string key = helloKey(game);
  const std::optional<std::string> last = store.get(key);
  if (last == today) return std::nullopt;
  // The day is stored before the send, so that a failed send is not repeated
  // that day; a store that cannot keep it could not keep that promise (nor
  // tell a first start from a later one): no hello then.
  if (!store.set(key, today).ok) return std::nullopt;
  return helloBody(game, !last.has_value());
}

std::optional<std::string> sendHello(Store& store, HttpClient& http, const std::string& gameSite,
                                     std::string_view game, TimePoint now) {
  auto body = takeHello(store, game, now);
  if (body) http.postText(gameSite + "/api/hello", *body, nullptr, true);
  return body;
}

}  // namespace caromi
