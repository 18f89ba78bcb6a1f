// Profile sync with the game site, the game's side: the request a profile
// sends, sending it (postSync), merging the reply into the profile, and
// ProfileSync, which runs one whole sync at a time over a MetaStore. The
// request, the reply, their JSON and limits are the contract's
// (proto/sync.h), shared with the site.
//
// 404 means the site does not know the key; any other failure, or a reply
// that breaks the contract's limits (checked as the site checks what it
// stores), counts as offline and changes nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "meta/profile.h"
#include "platform/http.h"
#include "platform/store.h"

namespace caromi {

// `player` is the key being joined, else (filled when sent) this device's
// key; `device` is filled when sent.
using proto::SyncRequest;
// What the key holds after the sync.
using SyncReply = proto::Profile;

enum class SyncResult { ok, unknown, offline };
// "ok", "unknown" or "offline".
const char* syncResultWord(SyncResult result);

// The request's JSON body, members in the order above.
nlohmann::ordered_json syncRequestJson(const SyncRequest& request);
// The request a sync of `record` sends: `delta` is the unsent gems (`pend`;
// the whole balance while the record has never synced), join or not; `seq`
// is the record's `seq` + 1, join or not; the local items, progress and daily
// record; all within the contract's limits (proto::fitRequest).
SyncRequest syncRequestFor(const ProfileRecord& record, const std::string& game,
                           const std::optional<std::string>& join);
// Reads a reply; none unless it passes the contract's checks
// (proto::readReply).
std::optional<SyncReply> readSyncReply(std::string_view body);

// Merges a reply to a request that carried `delta` and `seq` into the record:
// gems through `pend` (a record that never synced has all its gems unsent),
// then items of this game's catalogue (`known`), season points and claims and
// the daily record by the contract's merge. Sets `synced` and `seq` and
// clears `sent`.
void mergeSync(ProfileRecord& record, const SyncReply& reply, long long delta, long long seq,
               const std::function<bool(const std::string& id)>& known);

// The record's sync signature: pend|items owned|seasons JSON|daily.last.
std::string syncSignature(const ProfileRecord& record);

using SyncDone = std::function<void(SyncResult result, std::optional<SyncReply> reply)>;

// Sends the request to <gameSite>/api/sync with `player` set to the request's
// key (or this device's) and `device` to this device's id. Answers the body
// sent, or none when there is no key or device id (nothing is sent and
// `done` is not called). `done` runs on the client's sink.
std::optional<std::string> postSync(HttpClient& http, Store& store, const std::string& gameSite,
                                    SyncRequest request, bool keepAlive, SyncDone done);

// One sync at a time over a profile: the state `syncing` and `lastSig`.
class ProfileSync {
 public:
  struct Env {
    Store* store = nullptr;
    HttpClient* http = nullptr;
    std::string gameSite;
    std::string game;
    // Whether an item id belongs to this game's catalogue.
    std::function<bool(const std::string& id)> known;
  };
  struct Options {
    bool keepalive = false;
    std::optional<std::string> join;  // the key being joined
  };
  using Done = std::function<void(SyncResult)>;

  explicit ProfileSync(Env env) : env_(std::move(env)) {}

  // Starts a sync of `profile` (none: the profile store does not exist yet).
  // When an earlier sync to another key is unsettled (sent, no reply), that
  // one is sent again first, and the asked sync follows only once it is
  // answered. `done` runs once with the result: at once when nothing is sent,
  // else on the client's sink after the reply was merged and saved. Answers
  // the (first) request body sent, or none.
  std::optional<std::string> sync(MetaStore* profile, Options options, Done done);

  bool syncing() const { return syncing_; }
  const std::string& lastSig() const { return lastSig_; }
  // Never synced, or changed since the last sync of this run.
  bool dirty(const ProfileRecord& record) const;

 private:
  using Then = std::function<void(SyncResult)>;
  // Sends one request to `player` and merges its reply; `then` runs after.
  std::optional<std::string> send(MetaStore* profile, const std::string& player, bool join,
                                  bool keepalive, Then then);
  void finish(SyncResult result, const Done& done);

  Env env_;
  bool syncing_ = false;
  std::string lastSig_;
  // Replies that arrive after this object is gone are dropped.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace caromi
