#include "site/sync_rules.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace caromi::site {

using nlohmann::json;

namespace {

constexpr std::string_view KEY_ALPHABET = "0123456789abcdefghjkmnpqrstvwxyz";
constexpr std::size_t CURRENT_KEY_CHARS = 20;
constexpr std::size_t LEGACY_KEY_CHARS = 24;
constexpr std::size_t DEVICE_ID_CHARS = 12;
constexpr std::size_t MIN_ID_CHARS = 2;
constexpr std::size_t MAX_ITEM_ID_CHARS = 64;
constexpr std::size_t MAX_GAME_ID_CHARS = 24;
constexpr std::size_t MAX_SEASON_ID_CHARS = 24;
constexpr std::size_t YEAR_DIGITS = 4;

bool isLowerAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isIdChar(char c) {
  return isLowerAlnum(c) || c == '-';
}

bool allOf(std::string_view text, bool (*pred)(char)) {
  return std::all_of(text.begin(), text.end(), pred);
}

bool isSlug(std::string_view text, std::size_t maxChars) {
  return text.size() >= MIN_ID_CHARS && text.size() <= maxChars && allOf(text, isIdChar);
}

// Reading a request: each step either fills a field or names what is wrong.
class Reader {
 public:
  explicit Reader(const json& doc) : doc_(doc) {}

  std::optional<std::string> error;

  const json* member(const char* name) {
    auto it = doc_.find(name);
    return it == doc_.end() || it->is_null() ? nullptr : &*it;
  }

  void fail(std::string message) {
    if (!error) error = std::move(message);
  }

  std::string text(const char* name, bool (*valid)(std::string_view)) {
    const json* v = member(name);
    if (!v || !v->is_string()) {
      fail(std::string("`") + name + "` must be a text");
      return {};
    }
    const auto& s = v->get_ref<const std::string&>();
    if (!valid(s)) fail(std::string("`") + name + "` is not valid");
    return s;
  }

  std::int64_t integer(const json* v, const char* name, std::int64_t lo, std::int64_t hi) {
    if (!v || !v->is_number_integer()) {
      fail(std::string("`") + name + "` must be a whole number");
      return 0;
    }
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(hi)) {
      fail(std::string("`") + name + "` is out of range");
      return 0;
    }
    const auto n = v->get<std::int64_t>();
    if (n < lo || n > hi) fail(std::string("`") + name + "` is out of range");
    return n;
  }

  std::vector<int> tiers(const json& progress, const char* name) {
    std::vector<int> out;
    auto it = progress.find(name);
    if (it == progress.end() || it->is_null()) return out;
    if (!it->is_array() || it->size() > MAX_TIER_LIST) {
      fail(std::string("season `") + name + "` must be a short list of tier indices");
      return out;
    }
    for (const auto& t : *it) {
      const auto i = integer(&t, "tier index", 0, MAX_TIER_INDEX);
      if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(static_cast<int>(i));
    }
    return out;
  }

  std::vector<std::string> items() {
    std::vector<std::string> out;
    const json* v = member("inv");
    if (!v) return out;
    if (!v->is_array() || v->size() > MAX_REQUEST_ITEMS) {
      fail("`inv` must be a list of at most " + std::to_string(MAX_REQUEST_ITEMS) + " item ids");
      return out;
    }
    for (const auto& id : *v) {
      if (!id.is_string() || !isItemId(id.get_ref<const std::string&>())) {
        fail("`inv` holds an id that is not an item id");
        return {};
      }
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    return out;
  }

  std::map<std::string, SeasonProgress> seasons() {
    std::map<std::string, SeasonProgress> out;
    const json* v = member("seasons");
    if (!v) return out;
    if (!v->is_object() || v->size() > MAX_REQUEST_SEASONS) {
      fail("`seasons` must be a map of at most " + std::to_string(MAX_REQUEST_SEASONS) +
           " season keys");
      return out;
    }
    for (const auto& [key, progress] : v->items()) {
      if (!isSeasonKey(key)) {
        fail("`seasons` holds a key that is not a season key");
        return {};
      }
      if (!progress.is_object()) {
        fail("a season's progress must be an object");
        return {};
      }
      SeasonProgress p;
      auto pts = progress.find("pts");
      if (pts != progress.end() && !pts->is_null())
        p.pts = integer(&*pts, "pts", 0, MAX_SEASON_POINTS);
      p.free = tiers(progress, "free");
      p.prem = tiers(progress, "prem");
      out.emplace(key, std::move(p));
    }
    return out;
  }

  std::optional<DailyRecord> daily() {
    const json* v = member("daily");
    if (!v) return std::nullopt;
    if (!v->is_object()) {
      fail("`daily` must be an object");
      return std::nullopt;
    }
    DailyRecord d;
    auto last = v->find("last");
    if (last != v->end() && !last->is_null()) {
      if (!last->is_string() ||
          !(last->get_ref<const std::string&>().empty() || isDateKey(last->get<std::string>()))) {
        fail("`daily.last` must be a date or empty");
        return std::nullopt;
      }
      d.last = last->get<std::string>();
    }
    auto step = v->find("step");
    if (step != v->end() && !step->is_null()) d.step = integer(&*step, "step", 0, MAX_DAILY_STEP);
    auto total = v->find("total");
    if (total != v->end() && !total->is_null())
      d.total = integer(&*total, "total", 0, MAX_DAILY_TOTAL);
    return d;
  }

 private:
  const json& doc_;
};

template <typename T>
void unite(std::vector<T>& into, const std::vector<T>& more) {
  for (const auto& x : more)
    if (std::find(into.begin(), into.end(), x) == into.end()) into.push_back(x);
}

json seasonsJson(const std::map<std::string, SeasonProgress>& seasons) {
  json out = json::object();
  for (const auto& [key, p] : seasons)
    out[key] = {{"pts", p.pts}, {"free", p.free}, {"prem", p.prem}};
  return out;
}

json dailyJson(const DailyRecord& d) {
  return {{"last", d.last}, {"step", d.step}, {"total", d.total}};
}

std::int64_t intOr(const json& obj, const char* name) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

json parseStored(std::string_view text) {
  return json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace

bool isPlayerKey(std::string_view key) {
  auto inAlphabet = [](char c) { return KEY_ALPHABET.find(c) != std::string_view::npos; };
  if (key.size() == 3 + CURRENT_KEY_CHARS && key.substr(0, 3) == "lk_")
    return std::all_of(key.begin() + 3, key.end(), inAlphabet);
  if (key.size() == 3 + LEGACY_KEY_CHARS && key.substr(0, 3) == "lp_")
    return allOf(key.substr(3), isLowerAlnum);
  return false;
}

bool isDeviceId(std::string_view id) {
  return id.size() == DEVICE_ID_CHARS && allOf(id, isLowerAlnum);
}

bool isItemId(std::string_view id) {
  return isSlug(id, MAX_ITEM_ID_CHARS);
}

bool isGameId(std::string_view id) {
  return isSlug(id, MAX_GAME_ID_CHARS);
}

// A season id, a hyphen and a four-digit year: winter-2026.
bool isSeasonKey(std::string_view key) {
  if (key.size() < MIN_ID_CHARS + 1 + YEAR_DIGITS) return false;
  const auto id = key.substr(0, key.size() - YEAR_DIGITS - 1);
  const auto year = key.substr(key.size() - YEAR_DIGITS);
  return key[id.size()] == '-' && isSlug(id, MAX_SEASON_ID_CHARS) && allOf(year, isDigit);
}

bool isDateKey(std::string_view d) {
  constexpr std::array<int, 8> digitsAt{0, 1, 2, 3, 5, 6, 8, 9};
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (int i : digitsAt)
    if (!isDigit(d[static_cast<std::size_t>(i)])) return false;
  const int month = (d[5] - '0') * 10 + (d[6] - '0');
  const int day = (d[8] - '0') * 10 + (d[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::string keyHash(std::string_view key) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::variant<SyncRequest, BadInput> parseSyncRequest(std::string_view body) {
  if (nestsDeeperThan(body, MAX_JSON_DEPTH)) return BadInput{"the body nests too deeply"};
  const json doc = json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded()) return BadInput{"the body is not JSON"};
  if (!doc.is_object()) return BadInput{"the body must be a JSON object"};
  Reader r(doc);
  SyncRequest req;
  req.game = r.text("game", isGameId);
  req.player = r.text("player", isPlayerKey);
  req.device = r.text("device", isDeviceId);
  req.delta = r.integer(r.member("delta"), "delta", -MAX_DELTA_GEMS, MAX_DELTA_GEMS);
  req.seq = r.integer(r.member("seq"), "seq", 1, MAX_SEQ);
  if (const json* join = r.member("join")) {
    if (join->is_boolean())
      req.join = join->get<bool>();
    else
      r.fail("`join` must be true or false");
  }
  req.inv = r.items();
  req.seasons = r.seasons();
  req.daily = r.daily();
  if (r.error) return BadInput{*r.error};
  return req;
}

SyncStep applySync(const Profile& current, const std::optional<DeviceMark>& last,
                   const SyncRequest& request) {
  SyncStep step;
  const bool retry = last && last->seq == request.seq;
  if (retry && last->delta == request.delta) {
    step.replay = true;
    step.profile = current;
    step.mark = *last;
    step.reply = last->reply;
    return step;
  }
  // A retry whose delta grew carries gems gained since the first attempt:
  // only what the first attempt did not bring is added.
  const std::int64_t applied = retry ? request.delta - last->delta : request.delta;
  Profile next = current;
  next.gems = std::max<std::int64_t>(0, current.gems + applied);
  if (next.gems > MAX_BALANCE_GEMS) {
    step.error = "the balance would exceed its limit";
    return step;
  }
  unite(next.inv, request.inv);
  if (next.inv.size() > MAX_STORED_ITEMS) {
    step.error = "the key would hold too many items";
    return step;
  }
  for (const auto& [key, progress] : request.seasons) {
    SeasonProgress& p = next.seasons[key];
    p.pts = std::max(p.pts, progress.pts);
    unite(p.free, progress.free);
    unite(p.prem, progress.prem);
  }
  if (next.seasons.size() > MAX_STORED_SEASONS) {
    step.error = "the key would hold too many seasons";
    return step;
  }
  if (request.daily && request.daily->last > next.daily.last) next.daily = *request.daily;
  step.profile = std::move(next);
  step.texts = profileTexts(step.profile);
  step.reply = replyJson(step.profile.gems, step.texts);
  step.mark = {.seq = request.seq, .delta = request.delta, .reply = step.reply};
  return step;
}

std::string replyJson(const Profile& p) {
  return replyJson(p.gems, profileTexts(p));
}

// The members in the order a JSON object of them prints them (by name).
std::string replyJson(std::int64_t gems, const ProfileTexts& t) {
  return R"({"daily":)" + t.daily + R"(,"gems":)" + std::to_string(gems) + R"(,"inv":)" + t.inv +
         R"(,"seasons":)" + t.seasons + "}";
}

std::string invText(const std::vector<std::string>& inv) {
  return json(inv).dump();
}

std::string seasonsText(const std::map<std::string, SeasonProgress>& seasons) {
  return seasonsJson(seasons).dump();
}

std::string dailyText(const DailyRecord& daily) {
  return dailyJson(daily).dump();
}

ProfileTexts profileTexts(const Profile& p) {
  return {.inv = invText(p.inv), .seasons = seasonsText(p.seasons), .daily = dailyText(p.daily)};
}

Profile profileFromColumns(std::int64_t gems, std::string_view inv, std::string_view seasons,
                           std::string_view daily) {
  Profile p;
  p.gems = std::max<std::int64_t>(0, gems);
  const json i = parseStored(inv);
  if (i.is_array())
    for (const auto& id : i)
      if (id.is_string()) p.inv.push_back(id);
  const json s = parseStored(seasons);
  if (s.is_object()) {
    for (const auto& [key, v] : s.items()) {
      if (!v.is_object()) continue;
      SeasonProgress sp;
      sp.pts = intOr(v, "pts");
      for (const char* column : {"free", "prem"}) {
        auto& list = column[0] == 'f' ? sp.free : sp.prem;
        if (auto it = v.find(column); it != v.end() && it->is_array())
          for (const auto& t : *it)
            if (t.is_number_integer() && t.get<std::int64_t>() >= 0 &&
                t.get<std::int64_t>() <= MAX_TIER_INDEX)
              list.push_back(t.get<int>());
      }
      p.seasons.emplace(key, std::move(sp));
    }
  }
  const json d = parseStored(daily);
  if (d.is_object()) {
    if (auto last = d.find("last"); last != d.end() && last->is_string()) p.daily.last = *last;
    p.daily.step = intOr(d, "step");
    p.daily.total = intOr(d, "total");
  }
  return p;
}

}  // namespace caromi::site
