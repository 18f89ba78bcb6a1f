// Profile sync with the game site: the request (SyncRequest), sending it
// (postSync), the reply (SyncReply), merging the reply into the profile, and
// ProfileSync, which runs one whole sync at a time over a MetaStore.
//
// POST /api/sync carries {game, delta, seq, inv, seasons, daily, join,
// player, device} in that order. 404 means the site does not know the key;
// any other failure, or a reply without a whole-number `gems`, counts as
// offline and changes nothing.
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

struct SyncRequest {
  std::string game;
  long long delta = 0;  // gems to add to the key's balance on the site
  long long seq = 0;
  std::vector<std::string> inv;
  std::map<std::string, SeasonProgress> seasons;
  DailyRecord daily;
  bool join = false;
  std::string player;  // the key being joined, else (filled when sent) this device's key
  std::string device;  // filled when sent
};

enum class SyncResult { ok, unknown, offline };
// "ok", "unknown" or "offline".
const char* syncResultWord(SyncResult result);

// The members the program reads from a reply; a missing list or record is
// none and skips its merge.
struct SyncReply {
  long long gems = 0;
  std::optional<std::vector<std::string>> inv;
  std::optional<std::map<std::string, SeasonProgress>> seasons;
  std::optional<DailyRecord> daily;  // only when the reply's daily has a `last`
};

// The request's JSON body, members in the order above.
nlohmann::ordered_json syncRequestJson(const SyncRequest& request);
// The request a sync of `record` sends (steps: delta, seq, the local state).
SyncRequest syncRequestFor(const ProfileRecord& record, const std::string& game,
                           const std::optional<std::string>& join);
// Reads a reply; none unless it is an object with a whole-number `gems`.
std::optional<SyncReply> readSyncReply(std::string_view body);

// Merges a reply into the record: gems through `pend`, items of this game's
// catalogue (`known`), season points (the larger) and claims (united), and
// the daily record when the reply's is later. Sets `synced` and `seq`.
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
  // `done` runs once with the result: at once when nothing is sent, else on
  // the client's sink after the reply was merged and saved. Answers the
  // request body sent, or none.
  std::optional<std::string> sync(MetaStore* profile, Options options, Done done);

  bool syncing() const { return syncing_; }
  const std::string& lastSig() const { return lastSig_; }
  // Never synced, or changed since the last sync of this run.
  bool dirty(const ProfileRecord& record) const;

 private:
  Env env_;
  bool syncing_ = false;
  std::string lastSig_;
  // Replies that arrive after this object is gone are dropped.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace caromi
