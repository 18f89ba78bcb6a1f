#include "site/sync_rules.h"

#include <sodium.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace caromi::site {

using nlohmann::json;

namespace {

std::int64_t intOr(const json& obj, const char* name) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

json parseStored(std::string_view text) {
  return json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace

std::string keyHash(std::string_view key) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::variant<SyncRequest, BadInput> parseSyncRequest(std::string_view body) {
  return proto::readRequest(body);
}

SyncStep applySync(const Profile& current, const std::optional<DeviceMark>& last,
                   const SyncRequest& request) {
  SyncStep step;
  const bool retry = last && last->seq == request.seq;
  if (retry && last->delta == request.delta) {
    step.replay = true;
    step.profile = current;
    step.mark = *last;
    step.reply = replyJson(current);
    return step;
  }
  // A retry whose delta changed carries gems gained or spent since the first
  // attempt: only what the first attempt did not bring is added.
  const std::int64_t applied = retry ? request.delta - last->delta : request.delta;
  Profile next = current;
  next.gems = std::max<std::int64_t>(0, current.gems + applied);
  proto::mergeHoldings({next.inv, next.seasons, next.daily}, request.inv, request.seasons,
                       request.daily);
  if (auto broken = proto::checkProfile(next)) {
    step.error = *broken;
    return step;
  }
  step.profile = std::move(next);
  step.texts = profileTexts(step.profile);
  step.reply = replyJson(step.profile.gems, step.texts);
  step.mark = {.seq = request.seq, .delta = request.delta};
  return step;
}

std::string replyJson(const Profile& p) {
  return replyJson(p.gems, profileTexts(p));
}

// The members in the order a JSON object of them prints them (by name), as
// proto::replyText writes them.
std::string replyJson(std::int64_t gems, const ProfileTexts& t) {
  return R"({"daily":)" + t.daily + R"(,"gems":)" + std::to_string(gems) + R"(,"inv":)" + t.inv +
         R"(,"seasons":)" + t.seasons + "}";
}

std::string invText(const std::vector<std::string>& inv) {
  return json(inv).dump();
}

std::string seasonsText(const std::map<std::string, SeasonProgress>& seasons) {
  return json(proto::seasonsJson(seasons)).dump();
}

std::string dailyText(const DailyRecord& daily) {
  return json(proto::dailyJson(daily)).dump();
}

ProfileTexts profileTexts(const Profile& p) {
  return {.inv = invText(p.inv), .seasons = seasonsText(p.seasons), .daily = dailyText(p.daily)};
}

// A stored value out of the contract's form (written by an older server, or
// by hand) is mended on reading, so that no stored record can refuse every
// later sync: ids and season keys of another form are dropped, numbers are
// held within their limits, a daily date that is not one reads as "".
Profile profileFromColumns(std::int64_t gems, std::string_view inv, std::string_view seasons,
                           std::string_view daily) {
  Profile p;
  p.gems = std::clamp<std::int64_t>(gems, 0, proto::MAX_BALANCE_GEMS);
  const json i = parseStored(inv);
  if (i.is_array())
    for (const auto& id : i)
      if (id.is_string() && isItemId(id.get_ref<const std::string&>()) &&
          p.inv.size() < proto::MAX_ITEMS)
        p.inv.push_back(id);
  const json s = parseStored(seasons);
  if (s.is_object()) {
    for (const auto& [key, v] : s.items()) {
      if (!v.is_object() || !isSeasonKey(key) || p.seasons.size() >= proto::MAX_SEASONS) continue;
      SeasonProgress sp;
      sp.pts = std::clamp<std::int64_t>(intOr(v, "pts"), 0, proto::MAX_SEASON_POINTS);
      for (const char* column : {"free", "prem"}) {
        auto& list = column[0] == 'f' ? sp.free : sp.prem;
        if (auto it = v.find(column); it != v.end() && it->is_array())
          for (const auto& t : *it)
            if (t.is_number_integer() && t.get<std::int64_t>() >= 0 &&
                t.get<std::int64_t>() <= proto::MAX_TIER_INDEX &&
                std::find(list.begin(), list.end(), t.get<int>()) == list.end())
              list.push_back(t.get<int>());
      }
      p.seasons.emplace(key, std::move(sp));
    }
  }
  const json d = parseStored(daily);
  if (d.is_object()) {
    if (auto last = d.find("last");
        last != d.end() && last->is_string() && isDateKey(last->get_ref<const std::string&>()))
      p.daily.last = *last;
    const std::int64_t step = intOr(d, "step");
    if (step >= 0 && step < proto::DAILY_CYCLE_STEPS) p.daily.step = step;
    p.daily.total = std::clamp<std::int64_t>(intOr(d, "total"), 0, proto::MAX_DAILY_TOTAL);
  }
  return p;
}

}  // namespace caromi::site
