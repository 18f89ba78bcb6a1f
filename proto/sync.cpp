/*
 * Turns the sync's JSON bodies into checked records and back, and merges one set of holdings into
 * another. A body passes readObject, which limits and parses the raw text, then a Reader, which
 * takes the members one by one and remembers the first fault; readRequest and readReply return
 * that fault as BadInput instead of a half-read record. checkProfile applies the same limits to a
 * Profile already in memory. fitRequest trims a request's values into range where readRequest
 * would refuse them. The functions share no state beyond constants, so their order matters only
 * within one body.
 */
#include "proto/sync.h"

#include <algorithm>
#include <array>

namespace caromi::proto {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// 32 symbols: the digits and the lower-case letters without i, l, o and u. Legacy keys are not
// held to it and may use the whole lower-case alphabet.
constexpr std::string_view KEY_ALPHABET = "0123456789abcdefghjkmnpqrstvwxyz";
constexpr std::string_view CURRENT_KEY_PREFIX = "lk_";
constexpr std::string_view LEGACY_KEY_PREFIX = "lp_";
constexpr std::size_t CURRENT_KEY_CHARS = 20;
constexpr std::size_t LEGACY_KEY_CHARS = 24;
constexpr std::size_t DEVICE_ID_CHARS = 12;
constexpr std::size_t MIN_ID_CHARS = 2;
constexpr std::size_t MAX_ITEM_ID_CHARS = 64;
constexpr std::size_t MAX_GAME_ID_CHARS = 24;
constexpr std::size_t MAX_SEASON_ID_CHARS = 24;
constexpr std::size_t YEAR_DIGITS = 4;
constexpr int MONTHS = 12;
// February stands at 28 here; isDateKey adds the leap day.
constexpr std::array<int, MONTHS> DAYS_IN_MONTH = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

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
// Length and characters are all that count, so a hyphen may stand anywhere in the id.
bool isSlug(std::string_view text, std::size_t maxChars) {
  return text.size() >= MIN_ID_CHARS && text.size() <= maxChars && allOf(text, isIdChar);
}
// The text must already be known to hold digits only, and few enough for an int; isDateKey tests
// each character before it calls this with at most four.
int digits(std::string_view text) {
  int n = 0;
  for (char c : text)
    n = n * 10 + (c - '0');
  return n;
}

// Appends what is missing and keeps the order of what was there: {1, 3} united with {3, 2} gives
// {1, 3, 2}. The search is linear, which suits short lists.
template <typename T>
void unite(std::vector<T>& into, const std::vector<T>& more) {
  for (const auto& x : more)
    if (std::find(into.begin(), into.end(), x) == into.end()) into.push_back(x);
}

// Reading a request or a reply: each step either gives a member or names
// what is wrong (the first fault is kept).
class Reader {
 public:
  // Keeps a reference, so the parsed document must outlive the Reader.
  explicit Reader(const json& doc) : doc_(doc) {}

  std::optional<std::string> error;

  // The member, or none when it is missing or null.
  const json* member(const json& in, const char* name) {
    auto it = in.find(name);
    return it == in.end() || it->is_null() ? nullptr : &*it;
  }
  const json* member(const char* name) { return member(doc_, name); }

  // Reading goes on after a fault with placeholder values, so a caller must look at `error` before
  // it uses anything it read. Later messages are dropped, and the one reported is the first in
  // reading order.
  void fail(std::string message) {
    if (!error) error = std::move(message);
  }

  // A text that fails `valid` is still returned; the recorded error is what keeps it from being
  // used.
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

  // A null `v` is a fault here, which makes the member required. Callers with an optional member
  // test the pointer first and skip the call. `hi` must not be negative, since it is cast to
  // unsigned below.
  std::int64_t integer(const json* v, const char* name, std::int64_t lo, std::int64_t hi) {
    if (!v || !v->is_number_integer()) {
      fail(std::string("`") + name + "` must be a whole number");
      return 0;
    }
    // Must come before the signed read: a value above the int64 range would wrap, so
    // 18446744073709551615 would read as -1 and could pass a range that allows negatives.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(hi)) {
      fail(std::string("`") + name + "` is out of range");
      return 0;
    }
    const auto n = v->get<std::int64_t>();
    if (n < lo || n > hi) fail(std::string("`") + name + "` is out of range");
    return n;
  }

  // A missing or null member counts as false, while a number or text in its place is a fault.
  bool boolean(const char* name) {
    const json* v = member(name);
    if (!v) return false;
    if (!v->is_boolean()) fail(std::string("`") + name + "` must be true or false");
    return v->is_boolean() && v->get<bool>();
  }

  std::vector<int> tiers(const json& progress, const char* name) {
    std::vector<int> out;
    const json* v = member(progress, name);
    if (!v) return out;
    if (!v->is_array() || v->size() > MAX_TIER_LIST) {
      fail(std::string("season `") + name + "` must be a short list of tier indices");
      return out;
    }
    for (const auto& t : *v) {
      // A bad entry is recorded as a fault and the loop goes on; the list it leaves is discarded
      // with the rest of the record.
      const auto i = static_cast<int>(integer(&t, "tier index", 0, MAX_TIER_INDEX));
      if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    }
    return out;
  }

  // The limit is measured on the list as sent, before repeats are dropped, so a list longer than
  // MAX_ITEMS is refused even if few of its ids differ. A missing list reads as empty.
  std::vector<std::string> items() {
    std::vector<std::string> out;
    const json* v = member("inv");
    if (!v) return out;
    if (!v->is_array() || v->size() > MAX_ITEMS) {
      fail("`inv` must be a list of at most " + std::to_string(MAX_ITEMS) + " item ids");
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
    if (!v->is_object() || v->size() > MAX_SEASONS) {
      fail("`seasons` must be a map of at most " + std::to_string(MAX_SEASONS) + " season keys");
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
      // Members that are absent keep the record's defaults, so an empty object is a valid
      // progress.
      SeasonProgress p;
      if (const json* pts = member(progress, "pts"))
        p.pts = integer(pts, "pts", 0, MAX_SEASON_POINTS);
      p.free = tiers(progress, "free");
      p.prem = tiers(progress, "prem");
      out.emplace(key, std::move(p));
    }
    return out;
  }

  // Each member may be absent and then keeps its default. `last` may also be an empty text, which
  // fitRequest itself produces for a date it cannot use.
  DailyRecord daily() {
    DailyRecord d;
    const json* v = member("daily");
    if (!v) return d;
    if (!v->is_object()) {
      fail("`daily` must be an object");
      return d;
    }
    if (const json* last = member(*v, "last")) {
      if (!last->is_string() ||
          !(last->get_ref<const std::string&>().empty() || isDateKey(last->get<std::string>()))) {
        fail("`daily.last` must be a date or empty");
        return d;
      }
      d.last = last->get<std::string>();
    }
    // Steps count from 0, so the cycle's length itself is already out of range.
    if (const json* step = member(*v, "step"))
      d.step = integer(step, "step", 0, DAILY_CYCLE_STEPS - 1);
    if (const json* total = member(*v, "total"))
      d.total = integer(total, "total", 0, MAX_DAILY_TOTAL);
    return d;
  }

 private:
  const json& doc_;
};

}  // namespace

// Size and nesting are checked on the raw text, so a body beyond either limit is refused before
// the parser builds anything from it. `why` is written only on failure.
std::optional<json> readObject(std::string_view body, std::string& why, std::size_t limit) {
  if (body.size() > limit) {
    why = "the body is larger than " + std::to_string(limit) + " bytes";
    return std::nullopt;
  }
  if (nestsDeeperThan(body, MAX_JSON_DEPTH)) {
    why = "the body nests too deeply";
    return std::nullopt;
  }
  // The last argument turns exceptions off: malformed text comes back as a discarded value, tested
  // next.
  json doc = json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded()) {
    why = "the body is not JSON";
    return std::nullopt;
  }
  if (!doc.is_object()) {
    why = "the body must be a JSON object";
    return std::nullopt;
  }
  return doc;
}

// The length decides together with the prefix: 3 + 20 = 23 characters for a current key, 3 + 24 =
// 27 for a legacy one. The prefix length is measured once and used for both forms, so the two
// prefixes must stay equally long.
bool isPlayerKey(std::string_view key) {
  auto inAlphabet = [](char c) { return KEY_ALPHABET.find(c) != std::string_view::npos; };
  const std::size_t prefix = CURRENT_KEY_PREFIX.size();
  if (key.size() == prefix + CURRENT_KEY_CHARS && key.substr(0, prefix) == CURRENT_KEY_PREFIX)
    return std::all_of(key.begin() + prefix, key.end(), inAlphabet);
  if (key.size() == prefix + LEGACY_KEY_CHARS && key.substr(0, prefix) == LEGACY_KEY_PREFIX)
    return allOf(key.substr(prefix), isLowerAlnum);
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

// Splits from the end, because the id may hold hyphens itself: "a-b-2024" gives the id "a-b" and
// the year "2024". The length test comes first, as the subtractions below would wrap on a shorter
// key.
bool isSeasonKey(std::string_view key) {
  if (key.size() < MIN_ID_CHARS + 1 + YEAR_DIGITS) return false;
  const auto id = key.substr(0, key.size() - YEAR_DIGITS - 1);
  const auto year = key.substr(key.size() - YEAR_DIGITS);
  return key[id.size()] == '-' && isSlug(id, MAX_SEASON_ID_CHARS) && allOf(year, isDigit);
}

// Accepts real calendar days only: 2024-02-29 passes, and 1900-02-29 fails because 1900 divides by
// 100 but not by 400. The fixed width with leading zeros is what lets mergeHoldings compare dates
// as plain text.
bool isDateKey(std::string_view d) {
  constexpr std::array<std::size_t, 8> digitsAt{0, 1, 2, 3, 5, 6, 8, 9};
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (std::size_t i : digitsAt)
    if (!isDigit(d[i])) return false;
  const int year = digits(d.substr(0, 4));
  const int month = digits(d.substr(5, 2));
  const int day = digits(d.substr(8, 2));
  if (month < 1 || month > MONTHS || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = DAYS_IN_MONTH[static_cast<std::size_t>(month - 1)] + (month == 2 && leap);
  return day <= days;
}

// Counts open brackets without parsing. With a limit of 2, "[[1]]" passes and "[[[" returns true
// at its third bracket. Brackets inside strings do not count.
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so that \" does not end the string and brackets after it are
      // not counted as structure.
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

ordered_json seasonsJson(const std::map<std::string, SeasonProgress>& seasons) {
  // Begins as an explicit object: a default value is null, and an empty map would then be written
  // as null instead of {}.
  ordered_json out = ordered_json::object();
  for (const auto& [key, p] : seasons)
    out[key] = {{"pts", p.pts}, {"free", p.free}, {"prem", p.prem}};
  return out;
}

ordered_json dailyJson(const DailyRecord& d) {
  return {{"last", d.last}, {"step", d.step}, {"total", d.total}};
}

ordered_json requestJson(const SyncRequest& r) {
  return {{"game", r.game},
          {"delta", r.delta},
          {"seq", r.seq},
          {"inv", r.inv},
          {"seasons", seasonsJson(r.seasons)},
          {"daily", dailyJson(r.daily)},
          {"join", r.join},
          {"player", r.player},
          {"device", r.device}};
}

std::variant<SyncRequest, BadInput> readRequest(std::string_view body) {
  std::string why;
  const auto doc = readObject(body, why);
  if (!doc) return BadInput{why};
  Reader r(*doc);
  SyncRequest req;
  req.game = r.text("game", isGameId);
  req.player = r.text("player", isPlayerKey);
  req.device = r.text("device", isDeviceId);
  req.delta = r.integer(r.member("delta"), "delta", -MAX_DELTA_GEMS, MAX_DELTA_GEMS);
  req.seq = r.integer(r.member("seq"), "seq", 1, MAX_SEQ);
  req.join = r.boolean("join");
  req.inv = r.items();
  req.seasons = r.seasons();
  req.daily = r.daily();
  if (r.error) return BadInput{*r.error};
  return req;
}

// The nested parts are built in insertion order, so they are converted to plain json too;
// otherwise their members would not be sorted like the outer ones.
std::string replyText(const Profile& p) {
  // A plain json object prints its members by name.
  return json{{"daily", json(dailyJson(p.daily))},
              {"gems", p.gems},
              {"inv", p.inv},
              {"seasons", json(seasonsJson(p.seasons))}}
      .dump();
}

std::variant<Profile, BadInput> readReply(std::string_view body) {
  std::string why;
  const auto doc = readObject(body, why);
  if (!doc) return BadInput{why};
  Reader r(*doc);
  Profile p;
  p.gems = r.integer(r.member("gems"), "gems", 0, MAX_BALANCE_GEMS);
  p.inv = r.items();
  p.seasons = r.seasons();
  p.daily = r.daily();
  if (r.error) return BadInput{*r.error};
  if (auto broken = checkProfile(p)) return BadInput{*broken};
  return p;
}

// Returns the first broken limit as text, or none when the profile is in order. Repeated items or
// tiers are not looked for.
std::optional<std::string> checkProfile(const Profile& p) {
  if (p.gems < 0 || p.gems > MAX_BALANCE_GEMS) return "the balance is beyond its limit";
  if (p.inv.size() > MAX_ITEMS) return "the key would hold too many items";
  if (!std::all_of(p.inv.begin(), p.inv.end(), [](const std::string& id) { return isItemId(id); }))
    return "an item id is not valid";
  if (p.seasons.size() > MAX_SEASONS) return "the key would hold too many seasons";
  auto tiersValid = [](const std::vector<int>& tiers) {
    return tiers.size() <= MAX_TIER_LIST && std::all_of(tiers.begin(), tiers.end(), [](int t) {
             return t >= 0 && t <= MAX_TIER_INDEX;
           });
  };
  for (const auto& [key, s] : p.seasons) {
    if (!isSeasonKey(key)) return "a season key is not valid";
    if (s.pts < 0 || s.pts > MAX_SEASON_POINTS) return "season points are beyond their limit";
    if (!tiersValid(s.free) || !tiersValid(s.prem)) return "a tier index is not valid";
  }
  const DailyRecord& d = p.daily;
  if (!d.last.empty() && !isDateKey(d.last)) return "the daily date is not a date";
  if (d.step < 0 || d.step >= DAILY_CYCLE_STEPS) return "the daily step is not valid";
  if (d.total < 0 || d.total > MAX_DAILY_TOTAL) return "the daily total is beyond its limit";
  return std::nullopt;
}

// Changes values in place and reports nothing: numbers are clamped, while ids, keys and tiers that
// do not fit are dropped. The game, player, device and join members are left alone, so a bad one
// there is still refused by readRequest.
void fitRequest(SyncRequest& r) {
  r.delta = std::clamp(r.delta, -MAX_DELTA_GEMS, MAX_DELTA_GEMS);
  r.seq = std::clamp<std::int64_t>(r.seq, 1, MAX_SEQ);
  std::vector<std::string> inv;
  // The first MAX_ITEMS valid, distinct ids stay, in their order.
  for (const std::string& id : r.inv)
    if (inv.size() < MAX_ITEMS && isItemId(id) &&
        std::find(inv.begin(), inv.end(), id) == inv.end())
      inv.push_back(id);
  r.inv = std::move(inv);
  auto fitTiers = [](std::vector<int>& tiers) {
    std::vector<int> kept;
    for (int t : tiers)
      if (t >= 0 && t <= MAX_TIER_INDEX && std::find(kept.begin(), kept.end(), t) == kept.end())
        kept.push_back(t);
    tiers = std::move(kept);
  };
  std::map<std::string, SeasonProgress> seasons;
  for (auto& [key, s] : r.seasons) {
    // The map runs in key order, so beyond MAX_SEASONS it is the last keys that are dropped.
    if (seasons.size() >= MAX_SEASONS || !isSeasonKey(key)) continue;
    SeasonProgress p{.pts = std::clamp<std::int64_t>(s.pts, 0, MAX_SEASON_POINTS),
                     .free = s.free,
                     .prem = s.prem,
                     .extra = ordered_json::object()};
    fitTiers(p.free);
    fitTiers(p.prem);
    seasons.emplace(key, std::move(p));
  }
  r.seasons = std::move(seasons);
  DailyRecord& d = r.daily;
  if (!isDateKey(d.last)) d.last.clear();
  // The second remainder brings negative steps into range, as % keeps the sign in C++: -1 becomes
  // DAILY_CYCLE_STEPS - 1, and DAILY_CYCLE_STEPS becomes 0.
  d.step = ((d.step % DAILY_CYCLE_STEPS) + DAILY_CYCLE_STEPS) % DAILY_CYCLE_STEPS;
  d.total = std::clamp<std::int64_t>(d.total, 0, MAX_DAILY_TOTAL);
  d.extra = ordered_json::object();
}

// Takes unions and maxima, so merging the same data twice changes nothing the second time. `keep`
// filters the incoming ids only, and an empty filter lets all of them through. No limit is applied
// here: a union can outgrow MAX_ITEMS, which checkProfile reports.
void mergeHoldings(Holdings into, const std::vector<std::string>& inv,
                   const std::map<std::string, SeasonProgress>& seasons, const DailyRecord& daily,
                   const ItemFilter& keep) {
  for (const std::string& id : inv)
    if ((!keep || keep(id)) && std::find(into.inv.begin(), into.inv.end(), id) == into.inv.end())
      into.inv.push_back(id);
  for (const auto& [key, theirs] : seasons) {
    // Creates an empty progress for a season not held yet, which the lines below then fill.
    SeasonProgress& mine = into.seasons[key];
    mine.pts = std::max(mine.pts, theirs.pts);
    unite(mine.free, theirs.free);
    unite(mine.prem, theirs.prem);
  }
  // The later date wins with its whole record, since step and total belong to that date and are
  // not mixed. On equal dates the record already held stays, and an empty date sorts before any
  // other.
  if (daily.last > into.daily.last) {
    into.daily = daily;
    into.daily.extra = ordered_json::object();
  }
}

}  // namespace caromi::proto
