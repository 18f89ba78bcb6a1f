#include "meta/sync.h"

#include <algorithm>
#include <cmath>

#include "meta/calendar.h"
#include "meta/key.h"

namespace caromi {

namespace {

using nlohmann::ordered_json;

// A balance beyond this is not a balance: the reply is not used.
constexpr double MAX_GEMS = 1e15;

ordered_json seasonsJson(const std::map<std::string, SeasonProgress>& seasons) {
  ordered_json out = ordered_json::object();
  for (const auto& [key, p] : seasons)
    out[key] = {{"pts", p.pts}, {"free", p.free}, {"prem", p.prem}};
  return out;
}

std::optional<long long> wholeGems(const ordered_json& value) {
  if (!value.is_number()) return std::nullopt;
  const double d = value.get<double>();
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > MAX_GEMS) return std::nullopt;
  return value.is_number_integer() ? value.get<long long>() : static_cast<long long>(d);
}

std::optional<std::vector<std::string>> readIds(const ordered_json& reply) {
  auto it = reply.find("inv");
  if (it == reply.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const ordered_json& id : *it)
    if (id.is_string()) ids.push_back(id.get<std::string>());
  return ids;
}

std::optional<std::map<std::string, SeasonProgress>> readSeasons(const ordered_json& reply) {
  auto it = reply.find("seasons");
  if (it == reply.end() || !it->is_object()) return std::nullopt;
  std::map<std::string, SeasonProgress> seasons;
  for (auto s = it->begin(); s != it->end(); ++s)
    if (s.value().is_object()) seasons[s.key()] = seasonProgressFromJson(s.value());
  return seasons;
}

// The reply's daily record when it names a valid date as its `last`.
std::optional<DailyRecord> readDaily(const ordered_json& reply) {
  auto it = reply.find("daily");
  if (it == reply.end() || !it->is_object()) return std::nullopt;
  auto last = it->find("last");
  if (last == it->end() || !last->is_string() || !parseDateKey(last->get<std::string>()))
    return std::nullopt;
  // The profile's own reading mends the step and total (0 when missing).
  ordered_json only = {{"last", *last}};
  for (const char* member : {"step", "total"})
    if (it->contains(member)) only[member] = (*it)[member];
  auto read = profileFromJson(ordered_json{{"v", 1}, {"daily", only}});
  if (!read) return std::nullopt;
  DailyRecord daily = read->daily;
  daily.extra = ordered_json::object();
  return daily;
}

void unite(std::vector<int>& local, const std::vector<int>& other) {
  for (int tier : other)
    if (std::find(local.begin(), local.end(), tier) == local.end()) local.push_back(tier);
}

}  // namespace

const char* syncResultWord(SyncResult result) {
  static constexpr const char* WORDS[] = {"ok", "unknown", "offline"};
  return WORDS[static_cast<int>(result)];
}

ordered_json syncRequestJson(const SyncRequest& r) {
  return {{"game", r.game},
          {"delta", r.delta},
          {"seq", r.seq},
          {"inv", r.inv},
          {"seasons", seasonsJson(r.seasons)},
          {"daily", {{"last", r.daily.last}, {"step", r.daily.step}, {"total", r.daily.total}}},
          {"join", r.join},
          {"player", r.player},
          {"device", r.device}};
}

SyncRequest syncRequestFor(const ProfileRecord& record, const std::string& game,
                           const std::optional<std::string>& join) {
  const bool whole = !record.synced || join.has_value();
  return {.game = game,
          .delta = whole ? record.gems : record.pend,
          .seq = (join ? 0 : record.seq) + 1,
          .inv = record.inv,
          .seasons = record.seasons,
          .daily = record.daily,
          .join = join.has_value(),
          .player = join.value_or(""),
          .device = {}};
}

std::optional<SyncReply> readSyncReply(std::string_view body) {
  const auto reply = ordered_json::parse(body.begin(), body.end(), nullptr, false);
  if (reply.is_discarded() || !reply.is_object() || !reply.contains("gems")) return std::nullopt;
  auto gems = wholeGems(reply["gems"]);
  if (!gems) return std::nullopt;
  return SyncReply{.gems = *gems,
                   .inv = readIds(reply),
                   .seasons = readSeasons(reply),
                   .daily = readDaily(reply)};
}

void mergeSync(ProfileRecord& record, const SyncReply& reply, long long delta, long long seq,
               const std::function<bool(const std::string& id)>& known) {
  // Gems gained or spent while the request was out are still in `pend`.
  record.pend -= delta;
  record.gems = std::max(0LL, reply.gems + record.pend);
  record.synced = true;
  record.seq = seq;

  for (const std::string& id : reply.inv.value_or(std::vector<std::string>{})) {
    const bool owned = std::find(record.inv.begin(), record.inv.end(), id) != record.inv.end();
    if (!owned && known && known(id)) record.inv.push_back(id);
  }
  if (reply.seasons) {
    for (const auto& [key, theirs] : *reply.seasons) {
      SeasonProgress& mine = record.seasons[key];
      mine.pts = std::max(mine.pts, theirs.pts);
      unite(mine.free, theirs.free);
      unite(mine.prem, theirs.prem);
    }
  }
  if (reply.daily && reply.daily->last > record.daily.last) record.daily = *reply.daily;
}

std::string syncSignature(const ProfileRecord& record) {
  return std::to_string(record.pend) + "|" + std::to_string(record.inv.size()) + "|" +
         profileJson(record)["seasons"].dump() + "|" + record.daily.last;
}

std::optional<std::string> postSync(HttpClient& http, Store& store, const std::string& gameSite,
                                    SyncRequest request, bool keepAlive, SyncDone done) {
  if (request.player.empty()) request.player = playerKey(store);
  request.device = deviceId(store);
  if (request.player.empty() || request.device.empty()) return std::nullopt;
  std::string body = syncRequestJson(request).dump();
  http.postJson(
      gameSite + "/api/sync", body,
      [done = std::move(done)](HttpResponse r) {
        if (r.outcome == HttpOutcome::reply && r.status == 404)
          return done(SyncResult::unknown, std::nullopt);
        auto reply = r.ok() ? readSyncReply(r.body) : std::nullopt;
        if (!reply) return done(SyncResult::offline, std::nullopt);
        done(SyncResult::ok, std::move(reply));
      },
      keepAlive);
  return body;
}

std::optional<std::string> ProfileSync::sync(MetaStore* profile, Options options, Done done) {
  Store& store = *env_.store;
  if (!profile || syncing_ || (!options.join && !keyOn(store))) {
    done(SyncResult::offline);
    return std::nullopt;
  }
  syncing_ = true;
  const SyncRequest request = syncRequestFor(profile->record(), env_.game, options.join);
  auto sent = postSync(
      *env_.http, store, env_.gameSite, request, options.keepalive,
      [this, life = std::weak_ptr(life_), profile, delta = request.delta, seq = request.seq,
       join = options.join, done](SyncResult result, std::optional<SyncReply> reply) {
        if (!life.lock()) return;
        if (result == SyncResult::ok) {
          if (join) adoptKey(*env_.store, *join);
          mergeSync(profile->record(), *reply, delta, seq, env_.known);
          profile->save();
          lastSig_ = syncSignature(profile->record());
        }
        syncing_ = false;
        done(result);
      });
  if (!sent) {
    syncing_ = false;
    done(SyncResult::offline);
  }
  return sent;
}

bool ProfileSync::dirty(const ProfileRecord& record) const {
  return !record.synced || syncSignature(record) != lastSig_;
}

}  // namespace caromi
