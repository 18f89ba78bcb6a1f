/*
 * Sends a profile's gems and holdings to the site and folds the answer back in. A request is built
 * from the record, posted, and its response sorted into ok, unknown or offline; an ok reply is
 * merged and saved. ProfileSync saves a `sent` marker before posting, so a request that got no
 * answer is still known later and is repeated to its own key before a different key is synced. Its
 * callbacks hold a weak pointer to `life_` and stop when the object is gone.
 */
#include "meta/sync.h"

#include <algorithm>

#include "meta/key.h"

namespace caromi {

namespace {
using nlohmann::ordered_json;
}  // namespace

const char* syncResultWord(SyncResult result) {
  // Indexed by the enum's value, so the order must match SyncResult.
  static constexpr const char* WORDS[] = {"ok", "unknown", "offline"};
  return WORDS[static_cast<int>(result)];
}

ordered_json syncRequestJson(const SyncRequest& r) {
  return proto::requestJson(r);
}

SyncRequest syncRequestFor(const ProfileRecord& record, const std::string& game,
                           const std::optional<std::string>& join) {
  // `seq` moves on when a reply is merged, so a repeat after a lost reply carries the same number
  // again.
  SyncRequest request{.game = game,
                      .delta = record.synced ? record.pend : record.gems,
                      .seq = record.seq + 1,
                      .inv = record.inv,
                      .seasons = record.seasons,
                      .daily = record.daily,
                      .join = join.has_value(),
                      .player = join.value_or(""),
                      .device = {}};
  proto::fitRequest(request);
  return request;
}

std::optional<SyncReply> readSyncReply(std::string_view body) {
  auto read = proto::readReply(body);
  if (auto* reply = std::get_if<proto::Profile>(&read)) return std::move(*reply);
  return std::nullopt;
}

void mergeSync(ProfileRecord& record, const SyncReply& reply, long long delta, long long seq,
               const std::function<bool(const std::string& id)>& known) {
  // Before its first sync every gem of the record is unsent; gems gained or
  // spent while the request was out stay in `pend` after the subtraction.
  if (!record.synced) record.pend = record.gems;
  // With 30 gems sent and 5 gained meanwhile, `pend` goes from 35 to 5, and a reply of 100 gems
  // gives a balance of 105.
  record.pend -= delta;
  record.gems = std::max(0LL, static_cast<long long>(reply.gems) + record.pend);
  record.synced = true;
  record.seq = seq;
  record.sent.reset();
  proto::mergeHoldings({record.inv, record.seasons, record.daily}, reply.inv, reply.seasons,
                       reply.daily, [&](const std::string& id) { return known && known(id); });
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
        // 404 is tested first, since any other failed response ends up as offline below.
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
  // A refused call reports offline at once and leaves `syncing_` alone, so a running sync is not
  // disturbed. Joining is allowed even when keyOn is false.
  if (!profile || syncing_ || (!options.join && !keyOn(store))) {
    done(SyncResult::offline);
    return std::nullopt;
  }
  syncing_ = true;
  // The asked sync, to the joined key or to this device's key as it is then.
  auto asked = [this, profile, options, done, life = std::weak_ptr(life_)]() {
    if (!life.lock()) return std::optional<std::string>();
    // The key is read when this runs, because settling an earlier join can change it through
    // adoptKey.
    const std::string player = options.join.value_or(playerKey(*env_.store));
    auto sent = send(profile, player, options.join.has_value(), options.keepalive,
                     [this, done](SyncResult result) { finish(result, done); });
    if (!sent) finish(SyncResult::offline, done);
    return sent;
  };
  const std::optional<SentSync> unsettled = profile->record().sent;
  const std::string target = options.join.value_or(playerKey(store));
  // An unsettled request to the same key needs no separate round, as the asked sync goes there
  // anyway.
  if (!unsettled || unsettled->player == target) return asked();
  // Settled first: answered (merged, or the key unknown), the asked sync
  // follows; offline, nothing more is sent.
  auto sent = send(profile, unsettled->player, unsettled->join, options.keepalive,
                   [this, done, asked](SyncResult result) {
                     if (result == SyncResult::offline) return finish(result, done);
                     asked();
                   });
  // postSync does not call back when it sends nothing, so the sync has to be ended here or
  // `syncing_` would stay set.
  if (!sent) finish(SyncResult::offline, done);
  return sent;
}

std::optional<std::string> ProfileSync::send(MetaStore* profile, const std::string& player,
                                             bool join, bool keepalive, Then then) {
  SyncRequest request =
      syncRequestFor(profile->record(), env_.game, join ? std::optional(player) : std::nullopt);
  request.player = player;
  // Until answered, the site may or may not have applied it.
  ProfileRecord& record = profile->record();
  const std::optional<SentSync> before = record.sent;
  record.sent = SentSync{.player = player, .join = join};
  // Saved before posting, so the marker survives if the program ends while the request is out.
  profile->save();
  auto sent = postSync(*env_.http, *env_.store, env_.gameSite, request, keepalive,
                       [this, life = std::weak_ptr(life_), profile, player, join,
                        delta = request.delta, seq = request.seq,
                        then = std::move(then)](SyncResult result, std::optional<SyncReply> reply) {
                         if (!life.lock()) return;
                         if (result == SyncResult::ok) {
                           // The joined key is adopted only after an ok reply, so a failed join
                           // leaves the device on its own key.
                           if (join) adoptKey(*env_.store, player);
                           mergeSync(profile->record(), *reply, delta, seq, env_.known);
                           profile->save();
                           // Taken after the merge, so dirty() compares against the merged state.
                           lastSig_ = syncSignature(profile->record());
                         } else if (result == SyncResult::unknown) {
                           // The key is not known: nothing was applied anywhere.
                           profile->record().sent.reset();
                           profile->save();
                         }
                         then(result);
                       });
  if (!sent) {
    // Nothing went out, so the earlier marker, which may still be unsettled, is put back.
    record.sent = before;
    profile->save();
  }
  return sent;
}

void ProfileSync::finish(SyncResult result, const Done& done) {
  // Cleared before the callback, so `done` can start another sync.
  syncing_ = false;
  done(result);
}

bool ProfileSync::dirty(const ProfileRecord& record) const {
  // `lastSig_` starts empty in each run and a signature always contains separators, so a record
  // counts as dirty until a sync succeeds.
  return !record.synced || syncSignature(record) != lastSig_;
}

}  // namespace caromi
