/*
 * Answers the site's web requests: handle picks a route by method and path, and routes that need
 * no store fill a Response and answer at once. The others check their input on the calling thread,
 * then give a pool a job holding a copy of the Reply, which that job calls when the store is done;
 * a queue that takes no more is answered with busy(). Store jobs, the daily runs' own threads and
 * the pruning thread share one store, so the destructor ends those users before it closes the
 * store. Keys are hashed before they reach the limits or the store's columns.
 */
#include "site/server.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string_view>

#include "proto/board.h"
#include "proto/hello.h"
#include "site/daily_judge.h"
#include "site/online_shared.h"

namespace caromi::site {

using nlohmann::json;

namespace {

constexpr std::size_t MAX_RELEASE_NAME_CHARS = 128;
// Half of a SHA-256 digest in hex: 32 digits are its first 16 bytes.
constexpr std::size_t ETAG_HEX_CHARS = 32;
// Bounds what a manifest may take in memory; a larger one is read as empty and so counts as
// missing.
constexpr std::size_t MAX_MANIFEST_BYTES = 1 << 20;
constexpr int STATUS_TOO_MANY = 429;
constexpr int STATUS_UNAVAILABLE = 503;
constexpr int STATUS_UNPROCESSABLE = 422;
constexpr const char* RETRY_AFTER_SECONDS = "60";
constexpr std::string_view RELEASES_PREFIX = "/updates/caromi/";
constexpr std::string_view RUN_PREFIX = "/api/daily/run/";
// Digits of a run's id (ids stay below 2^53).
constexpr std::size_t MAX_RUN_ID_DIGITS = 16;
constexpr const char* JSON_TYPE = "application/json";

// Every date rule here (runs taken, runs pruned, the default board) goes by this UTC day, so it
// changes at the same moment for all players. The buffer holds the ten characters of YYYY-MM-DD
// and the closing zero.
std::string utcDay() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char day[11];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  return day;
}

// A file over the limit gives an empty text, not a cut one, and callers take empty as no file. At
// most one buffer beyond the limit is gathered before that shows. The descriptor stays the
// caller's to close.
std::string readSmallFile(int fd, std::size_t limit) {
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return {};
  }
  return out;
}

// Opens a regular file of the releases folder, never following a link.
int openRelease(const std::filesystem::path& dir, const std::string& name, struct stat& st) {
  // O_NOFOLLOW refuses a link only as the last part of the path, so the releases folder itself may
  // still be reached through one.
  const int fd = ::open((dir / name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  // Checked on the open descriptor, not by name, so the file looked at is the one read even if the
  // name is replaced meanwhile. The caller also takes the length from this st.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Both kinds of quotes are replaced too, so the result fits inside an attribute as well as in
// text. Each input character is looked at once, so the ampersands added here are not escaped
// again: a<b gives a&lt;b.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Ends inside an open main element: page adds the download link there, and PAGE_FOOT closes it.
const char* PAGE_HEAD = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>caromi - a ludeva game</title>
<style>
body { margin: 0; font-family: sans-serif; background: #131824; color: #eef2ff; }
main { max-width: 38rem; margin: 0 auto; padding: 3rem 1.5rem; line-height: 1.5; }
h1 { font-size: 2.6rem; margin: 0 0 .2rem; }
.tag { color: #aab4d8; margin-top: 0; }
a.get { display: inline-block; margin-top: 1rem; padding: .8rem 1.4rem; border-radius: 16px;
        background: #ffd166; color: #131824; font-weight: bold; text-decoration: none; }
small { color: #aab4d8; }
</style>
</head>
<body>
<main>
<h1>caromi</h1>
<p class="tag">Free eight-ball pool &middot; a ludeva game</p>
<p>Play the computer at three levels, play a friend on the same device, practise clearing
the table alone, or take on the daily challenge: one table for every player each day,
scored by the number of shots. Someone sent you a result? Play today's table and beat it.</p>
<p>Gems, season rewards and table and cue looks come along with your free ludeva key, on
every device you play on. No account, e-mail or password.</p>
)html";

// Closes the main, body and html elements that both PAGE_HEAD and BOARD_HEAD leave open.
const char* PAGE_FOOT = R"html(</main>
</body>
</html>
)html";

}  // namespace

// The tag depends on the bytes alone, so equal texts get equal tags after a restart or in another
// process. The quotes belong to the tag: it goes into the ETag header as it is and is compared
// with them.
std::string entityTag(const std::string& body) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return "\"" + std::string(hex, ETAG_HEX_CHARS) + "\"";
}

// Compares weakly, as If-None-Match asks: a W/ in front is dropped. For the header "a", W/"b" and
// the tag "b" (quotes included), the second part is trimmed, cut to "b" and hits. Splitting at
// commas suits tags of entityTag, which hold only hex digits between their quotes.
bool noneMatchHits(const std::string& header, const std::string& etag) {
  std::stringstream in(header);
  std::string tag;
  while (std::getline(in, tag, ',')) {
    const auto first = tag.find_first_not_of(" \t");
    const auto last = tag.find_last_not_of(" \t");
    // A blank part, as between two commas in a row, has no first character, and substr from npos
    // would throw.
    if (first == std::string::npos) continue;
    tag = tag.substr(first, last - first + 1);
    if (tag == "*") return true;
    if (tag.starts_with("W/")) tag = tag.substr(2);
    if (tag == etag) return true;
  }
  return false;
}

// The name is joined to the releases folder and put between quotes in a header, so slashes,
// quotes, spaces and control characters must stay out. A leading dot is refused, which leaves out
// hidden files, and so are two dots in a row: a-1.2.tar.gz passes, a..b does not.
bool isReleaseFileName(const std::string& name) {
  if (name.empty() || name.size() > MAX_RELEASE_NAME_CHARS || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return name.find("..") == std::string::npos;
}

// Members are initialised in the order the class declares them, not the order written here.
// settings_ and store_ must therefore be declared before the members built from them, and what
// pruneRuns touches before pruner_, whose thread may run at once.
Site::Site(SiteSettings settings, std::unique_ptr<Store> store)
    : settings_(std::move(settings)),
      store_(std::move(store)),
      seasonsTag_(entityTag(settings_.seasonsText)),
      keyLimit_(settings_.keyRatePerMinute, settings_.rateBuckets),
      addressLimit_(settings_.addressRatePerMinute, settings_.rateBuckets),
      seatAddressLimit_(settings_.seatAddressRatePerMinute, settings_.rateBuckets),
      pool_(std::make_unique<StorePool>(
          settings_.storeThreads > 0 ? settings_.storeThreads : store_->threads(),
          std::max<std::size_t>(1, settings_.storeQueue))),
      dailyPool_(std::make_unique<StorePool>(std::max(1, settings_.dailyThreads),
                                             std::max<std::size_t>(1, settings_.dailyQueue))),
      pruner_([this] { pruneRuns(); }) {
  // The hall within this process reads and writes ratings through this object (rating and keep
  // below), and so through the store pool. The shared hall does that in its own database
  // transactions and needs no keeper.
  if (settings_.online.sharedDb.empty())
    online_ = std::make_unique<OnlineHall>(settings_.online, static_cast<RatingKeeper&>(*this),
                                           settings_.log);
  else
    online_ = openSharedHall(settings_.online, settings_.log);
}

Site::~Site() {
  // The hall goes first because it can still call rating and keep, which need the pool and the
  // store.
  online_.reset();
  {
    // Set under the mutex so that the pruner cannot find closing_ false, miss the notification and
    // then sleep a whole interval while join waits for it.
    std::lock_guard lock(pruneMutex_);
    closing_ = true;
  }
  pruneWake_.notify_all();
  // The pruner and the jobs of both pools use store_, so all three must have ended before it is
  // reset.
  pruner_.join();
  dailyPool_.reset();
  pool_.reset();
  // A sync the store still holds is answered as it closes, through the
  // settings (its log) that outlive this.
  store_.reset();
}

// Reaches only the online hall; the pruner and the pools keep working until the destructor.
void Site::closing() {
  online_->close();
}

// Body of the pruning thread: the first round runs at start, later ones after each
// DAILY_PRUNE_INTERVAL. The mutex guards closing_ and is let go during the store call, so the
// destructor can set the flag while a removal runs.
void Site::pruneRuns() {
  std::unique_lock lock(pruneMutex_);
  while (!closing_) {
    lock.unlock();
    // However small dailyKeepDays is, the days kept are at least one more than RUN_DAYS_BEHIND, so
    // pruning stays clear of dates for which submitRun still takes runs. With dailyKeepDays at 0,
    // the runs removed are those dated before today minus RUN_DAYS_BEHIND + 1 days.
    const std::string before =
        proto::addDays(utcDay(), -std::max(proto::RUN_DAYS_BEHIND + 1, settings_.dailyKeepDays));
    try {
      const std::int64_t removed = store_->pruneRuns(before);
      if (removed > 0 && settings_.log)
        settings_.log("removed " + std::to_string(removed) + " daily runs of dates before " +
                      before);
    } catch (const StoreError& e) {
      // A failed round is only logged; the next interval tries again with a newly computed date.
      if (settings_.log) settings_.log(std::string("could not remove old daily runs: ") + e.what());
    }
    lock.lock();
    // With the condition, a stray wake-up does not start a round early, while closing ends the
    // wait at once. The lock is held again on return, as the loop's test and its unlock need.
    pruneWake_.wait_for(lock, DAILY_PRUNE_INTERVAL, [this] { return closing_; });
  }
}

bool Site::admit(const Request& head, Response& refusal) {
  // A seat's requests go by their own limit; entering a match, as any other
  // request, by the address's.
  const bool seat = OnlineHall::routes(head.path) && head.hasHeader(proto::SEAT_HEADER);
  // One request is taken from one of the two limits, not from both, so a seat's frequent calls do
  // not use up what the same address has for other requests.
  if ((seat ? seatAddressLimit_ : addressLimit_).allow(head.client)) return true;
  refusal.setHeader("Retry-After", RETRY_AFTER_SECONDS);
  refusal.refuse(STATUS_TOO_MANY, "too many requests from this address");
  return false;
}

// The reply must be given once. Branches that return have passed it on, to be called now or later
// from a job; the others only fill res and fall through to the call at the end. A new route that
// answers by itself has to return, or it would be answered twice.
void Site::handle(Request req, Reply reply) {
  Response res;
  const std::string& path = req.path;
  const bool get = req.method == "GET";
  const bool post = req.method == "POST";
  if (get && path == "/seasons.json") {
    seasons(req, res);
  } else if (post && path == "/api/sync") {
    return sync(req, reply);
  } else if (post && path == "/api/hello") {
    return hello(req, reply);
  } else if (post && path == "/api/daily") {
    return submitRun(req, reply);
  } else if (post && path == "/api/daily/board") {
    auto asked = proto::readBoardRequest(req.body);
    if (auto* bad = std::get_if<BadInput>(&asked)) {
      res.refuse(400, bad->message);
    } else {
      const auto& board = std::get<proto::BoardRequest>(asked);
      // Without a player the hash stays empty, which is also what the GET route passes: the board
      // is then read for nobody in particular.
      return boardJson(board.date, board.player.empty() ? "" : keyHash(board.player), reply);
    }
  } else if (get && path == "/api/daily/board") {
    const std::string day = req.param("date").value_or(utcDay());
    if (!isDateKey(day)) {
      res.refuse(400, "the date must be a date YYYY-MM-DD");
    } else {
      return boardJson(day, "", reply);
    }
  } else if (OnlineHall::routes(path) && path != "/api/online/board") {
    // The ratings' board lies under the hall's paths but is held back from it, since this class
    // answers it from the store. Only GET is served there: another method falls through to the
    // 404.
    return online_->handle(req, std::move(reply));
  } else if (get && (path == "/api/online/board" || path == "/caromi/board")) {
    return ratingBoard(path == "/caromi/board", reply);
  } else if (get && path.starts_with(RUN_PREFIX)) {
    return runDocument(path.substr(RUN_PREFIX.size()), reply);
  } else if (get && path == "/caromi/daily") {
    return boardPage(req, reply);
  } else if (get && path.starts_with(RELEASES_PREFIX) &&
             path.find('/', RELEASES_PREFIX.size()) == std::string::npos &&
             path.size() > RELEASES_PREFIX.size()) {
    // Only a single name gets here: the bare prefix, or a path with a further slash such as
    // /updates/caromi/a/b, ends as 404.
    release(path.substr(RELEASES_PREFIX.size()), res);
  } else if (get && path == "/caromi/") {
    page(res);
  } else if (get && path == "/caromi") {
    // The missing slash is a permanent redirect, which browsers may remember; the one from the
    // root below is temporary, so the root can lead elsewhere later.
    res.redirect("/caromi/", 301);
  } else if (get && path == "/") {
    res.redirect("/caromi/", 302);
  } else {
    res.refuse(404, "not found");
  }
  reply(std::move(res));
}

// no-cache lets a client keep the text but makes it ask again each time, and a matching tag then
// costs a 304 without a body. The headers are set first so the 304 carries them too. The tag was
// computed once in the constructor, so seasonsText must not change afterwards.
void Site::seasons(const Request& req, Response& res) {
  res.setHeader("Cache-Control", "no-cache");
  res.setHeader("ETag", seasonsTag_);
  if (req.hasHeader("If-None-Match") && noneMatchHits(req.header("If-None-Match"), seasonsTag_)) {
    res.status = 304;
    return;
  }
  res.setContent(settings_.seasonsText, JSON_TYPE);
}

// False means the job was not queued and will not run, so whoever calls this still owes the
// answer.
bool Site::toStore(std::function<void()> job) {
  return pool_->submit(std::move(job));
}

// Both ways a sync can run end here. An exception or a missing result becomes a 503 whose cause
// goes to the log only, while the client gets a general message.
Response Site::syncResponse(std::optional<SyncResult> done, std::exception_ptr error) {
  Response res;
  if (error || !done) {
    std::string why = "no result";
    try {
      // An exception_ptr can be read only by throwing it again. With no error and no result
      // nothing is thrown, and the reason stays "no result".
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {  // StoreError, or the store's own failure
      why = e.what();
    } catch (...) {
      why = "an unknown failure";
    }
    if (settings_.log) settings_.log("store error: " + why);
    res.refuse(STATUS_UNAVAILABLE, "the profile store cannot answer right now");
    return res;
  }
  SyncResult& result = *done;
  switch (result.status) {
    case SyncStatus::unknown:
      res.refuse(404, "this key is not known");
      return res;
    case SyncStatus::refused:
      // On a refusal the store's reply field holds the reason, not a profile.
      res.refuse(STATUS_UNPROCESSABLE, result.reply);
      return res;
    case SyncStatus::ok:
      break;
  }
  res.setHeader("Cache-Control", "no-store");
  res.setContent(std::move(result.reply), JSON_TYPE);
  return res;
}

void Site::sync(const Request& req, Reply& reply) {
  Response res;
  auto parsed = parseSyncRequest(req.body);
  if (auto* bad = std::get_if<BadInput>(&parsed)) {
    res.refuse(400, bad->message);
    return reply(std::move(res));
  }
  auto request = std::make_shared<SyncRequest>(std::move(std::get<SyncRequest>(parsed)));
  // The limit counts by hash, so the buckets never hold a key itself. A body that cannot be parsed
  // is refused earlier and takes nothing from any key's limit.
  std::string hash = keyHash(request->player);
  if (!keyLimit_.allow(hash)) {
    res.setHeader("Retry-After", RETRY_AFTER_SECONDS);
    res.refuse(STATUS_TOO_MANY, "too many syncs for this key");
    return reply(std::move(res));
  }
  // Holds its own copy of the reply, so it can be called after this function has returned, from
  // whichever thread finishes the sync.
  Store::SyncDone done = [this, reply](std::optional<SyncResult> result, std::exception_ptr error) {
    reply(syncResponse(std::move(result), error));
  };
  // A sync that would only wait for a database connection waits without a
  // thread, and one that finds a connection free may run on this loop: no
  // store thread is woken for it.
  if (store_->startSync(hash, request, done, LoopWaits::current())) return;
  // Reached only when startSync did not take the sync. It was given hash, request and done without
  // moving them, so they are whole here and can be moved into the job. The reply itself was copied
  // into done, which leaves this one usable for busy().
  if (!toStore([this, done = std::move(done), request, hash = std::move(hash)]() mutable {
        store_->syncThen(std::move(hash), std::move(request), std::move(done));
      }))
    return reply(busy());
}

void Site::hello(const Request& req, Reply& reply) {
  Response res;
  auto refuseBody = [&](const char* message) {
    res.refuse(400, message);
    reply(std::move(res));
  };
  const std::optional<proto::HelloPing> ping = proto::readHello(req.body);
  if (!ping)
    return refuseBody("the body must be {\"g\": game id, \"p\": platform word, \"n\": 0 or 1}");
  // The day is taken on arrival, not when the job runs, so a ping that waits in the queue past
  // midnight counts for the day it came.
  HelloCount count{
      .day = utcDay(), .game = ping->game, .platform = ping->platform, .n = ping->first};
  if (!toStore([this, reply, count = std::move(count)] {
        Response done;
        try {
          store_->hello(count);
          done.status = 204;
        } catch (const std::exception& e) {
          if (settings_.log) settings_.log(std::string("store error: ") + e.what());
          done.refuse(STATUS_UNAVAILABLE, "the site cannot count this right now");
        }
        reply(std::move(done));
      }))
    return reply(busy());
}

void Site::release(const std::string& name, Response& res) {
  // The name is checked before it becomes part of a path. Without a releases folder every name is
  // answered as missing.
  if (settings_.releases.empty() || !isReleaseFileName(name))
    return res.refuse(404, "no such release file");
  struct stat st {};
  const int fd = openRelease(settings_.releases, name, st);
  if (fd < 0) return res.refuse(404, "no such release file");
  // A manifest is read whole and must be asked for again each time, since a new release changes it
  // under the same name.
  if (name.ends_with(".json")) {
    const std::string body = readSmallFile(fd, MAX_MANIFEST_BYTES);
    ::close(fd);
    if (body.empty()) return res.refuse(404, "no such release file");
    res.setHeader("Cache-Control", "no-cache");
    res.setContent(body, JSON_TYPE);
    return;
  }
  // Packages are sent from the open file: a release written meanwhile
  // replaces the name, not these bytes.
  res.setHeader("Content-Disposition", "attachment; filename=\"" + name + "\"");
  res.contentType = "application/octet-stream";
  // The descriptor goes to the FileBody and is not closed here, unlike the manifest's above. The
  // length is the one fstat gave for this open file.
  res.file = std::make_shared<FileBody>(fd, static_cast<std::uint64_t>(st.st_size));
  res.fileLength = res.file->size;
}

// The download link needs a readable linux.json with a version and a url for linux-x86_64, both
// strings. If one of these is missing, the page is still served, just without the link.
void Site::page(Response& res) {
  std::string body = PAGE_HEAD;
  if (!settings_.releases.empty()) {
    struct stat st {};
    const int fd = openRelease(settings_.releases, "linux.json", st);
    if (fd >= 0) {
      // With exceptions turned off, a broken or empty text gives a discarded value, for which
      // is_object is false, so no link is written.
      const json manifest = json::parse(readSmallFile(fd, MAX_MANIFEST_BYTES), nullptr, false);
      ::close(fd);
      // Points into manifest and is valid only as long as it. Each key is tested with contains
      // first, because operator[] on a const json must not be given a key that is absent.
      const json* entry = nullptr;
      if (manifest.is_object() && manifest.contains("platforms") &&
          manifest["platforms"].is_object() && manifest["platforms"].contains("linux-x86_64"))
        entry = &manifest["platforms"]["linux-x86_64"];
      if (entry && entry->is_object() && entry->contains("url") && (*entry)["url"].is_string() &&
          manifest.contains("version") && manifest["version"].is_string())
        body += "<p><a class=\"get\" href=\"" + htmlEscape((*entry)["url"].get<std::string>()) +
                "\">Get caromi " + htmlEscape(manifest["version"].get<std::string>()) +
                " for Linux</a></p>\n<p><small>Unpack it and run bin/caromi; it keeps itself "
                "up to date.</small></p>\n";
    }
  }
  body += PAGE_FOOT;
  res.setContent(std::move(body), "text/html; charset=utf-8");
}

// ---- The daily board ---------------------------------------------------------

void Site::submitRun(const Request& req, Reply& reply) {
  // The cheap checks come first (size, form, date, the key's limit), so only a run that passes
  // them takes a place in the queue for being played again.
  Response res;
  if (req.body.size() > proto::MAX_RUN_REQUEST_BYTES) {
    res.refuse(413, "a run is at most " + std::to_string(proto::MAX_RUN_REQUEST_BYTES) + " bytes");
    return reply(std::move(res));
  }
  auto parsed = proto::readRunRequest(req.body);
  if (auto* bad = std::get_if<BadInput>(&parsed)) {
    res.refuse(400, bad->message);
    return reply(std::move(res));
  }
  auto request =
      std::make_shared<proto::RunRequest>(std::move(std::get<proto::RunRequest>(parsed)));
  // Read once, so the test and the dates in the message agree even if midnight passes between
  // them.
  const std::string today = utcDay();
  if (!proto::takesRunOf(request->run.day, today)) {
    res.refuse(STATUS_UNPROCESSABLE,
               "runs are taken for " + proto::addDays(today, -proto::RUN_DAYS_BEHIND) + " to " +
                   proto::addDays(today, proto::RUN_DAYS_AHEAD) + " (UTC dates) only");
    return reply(std::move(res));
  }
  std::string hash = keyHash(request->player);
  if (!keyLimit_.allow(hash)) {
    res.setHeader("Retry-After", RETRY_AFTER_SECONDS);
    res.refuse(STATUS_TOO_MANY, "too many requests for this key");
    return reply(std::move(res));
  }
  // Played again and recorded on the board's own threads: the store call
  // waits there too, so the queue bounds both.
  const bool queued = dailyPool_->submit([this, reply, request, hash = std::move(hash)] {
    Response done;
    try {
      // The shots recorded and sent back are those counted by playing the run again. A verdict
      // without shots is a refusal with its reason, and nothing is stored.
      const RunVerdict verdict = judgeRun(request->run);
      if (!verdict.shots) {
        done.refuse(STATUS_UNPROCESSABLE, verdict.why);
        return reply(std::move(done));
      }
      // Recorded before the board is read, so the board in the reply can already show this run.
      // The player's own entry comes from this call, which is why the board below is read with an
      // empty hash.
      const BoardRun own = store_->recordRun({.day = request->run.day,
                                              .keyHash = hash,
                                              .name = request->name,
                                              .shots = *verdict.shots,
                                              .replay = verdict.document});
      DailyBoard board = store_->board(request->run.day, proto::BOARD_SIZE, "");
      const proto::BoardReply out{.date = request->run.day,
                                  .shots = *verdict.shots,
                                  .runs = std::move(board.runs),
                                  .you = own};
      done.setHeader("Cache-Control", "no-store");
      done.setContent(proto::boardReplyJson(out).dump(), JSON_TYPE);
    } catch (const std::exception& e) {
      if (settings_.log) settings_.log(std::string("store error: ") + e.what());
      // The failure may come after headers were set, so the 503 starts from a new Response and
      // carries none of them.
      done = Response{};
      done.refuse(STATUS_UNAVAILABLE, "the board cannot take runs right now");
    }
    reply(std::move(done));
  });
  if (!queued) reply(busy());
}

void Site::boardJson(const std::string& day, const std::string& hash, Reply& reply) {
  if (!toStore([this, reply, day, hash] {
        Response done;
        try {
          DailyBoard board = store_->board(day, proto::BOARD_SIZE, hash);
          // Same form as the reply to a sent run, but shots stays empty because no run was judged
          // here.
          const proto::BoardReply out{
              .date = day, .shots = {}, .runs = std::move(board.runs), .you = board.own};
          done.setHeader("Cache-Control", "no-store");
          done.setContent(proto::boardReplyJson(out).dump(), JSON_TYPE);
        } catch (const std::exception& e) {
          if (settings_.log) settings_.log(std::string("store error: ") + e.what());
          done.refuse(STATUS_UNAVAILABLE, "the board cannot be read right now");
        }
        reply(std::move(done));
      }))
    reply(busy());
}

void Site::runDocument(const std::string& text, Reply& reply) {
  Response res;
  const bool digits =
      !text.empty() && text.size() <= MAX_RUN_ID_DIGITS &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
    res.refuse(404, "no such run");
    return reply(std::move(res));
  }
  // Cannot throw or overflow: the text is 1 to 16 digits, at most 9999999999999999, far below the
  // limit of 64 bits. The digit test also keeps out signs and spaces, which stoll would accept.
  const std::int64_t id = std::stoll(text);
  if (!toStore([this, reply, id] {
        Response done;
        try {
          std::optional<std::string> doc = store_->runReplay(id);
          if (!doc) {
            done.refuse(404, "no such run");
          } else {
            // Shared caches may keep a run for 86400 seconds, one day, so a copy can still be
            // served for a while after pruneRuns has removed the run.
            done.setHeader("Cache-Control", "public, max-age=86400");
            done.setHeader("Content-Disposition", "attachment; filename=\"caromi-run-" +
                                                      std::to_string(id) + ".caromi-replay\"");
            done.setContent(std::move(*doc), JSON_TYPE);
          }
        } catch (const std::exception& e) {
          if (settings_.log) settings_.log(std::string("store error: ") + e.what());
          done.refuse(STATUS_UNAVAILABLE, "the run cannot be read right now");
        }
        reply(std::move(done));
      }))
    reply(busy());
}

namespace {

// Start of the daily page, its bad-date page and the ratings page; like PAGE_HEAD it ends inside
// main.
const char* BOARD_HEAD = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>caromi - daily challenge</title>
<style>
body { margin: 0; font-family: sans-serif; background: #131824; color: #eef2ff; }
main { max-width: 38rem; margin: 0 auto; padding: 3rem 1.5rem; line-height: 1.5; }
table { width: 100%; border-collapse: collapse; }
td, th { padding: .3rem .5rem; text-align: left; }
td.n { text-align: right; }
a { color: #ffd166; }
small { color: #aab4d8; }
</style>
</head>
<body>
<main>
)html";

// The board of `day` as the page shows it.
std::string boardPageText(const std::string& day, const std::vector<BoardRun>& runs) {
  // The day is written into the page and its links unescaped, so the caller must have checked it
  // with isDateKey. Names come from players and are escaped.
  std::string body = BOARD_HEAD;
  body += "<h1>Daily challenge " + day + "</h1>\n";
  body +=
      "<p><small>Fewest shots first; on a tie, the run sent first. Every run was played "
      "again by the site.</small></p>\n";
  if (runs.empty()) {
    body += "<p>No runs yet.</p>\n";
  } else {
    body += "<table>\n<tr><th>#</th><th>Player</th><th>Shots</th><th></th></tr>\n";
    for (const BoardRun& run : runs)
      body += "<tr><td class=\"n\">" + std::to_string(run.rank) + "</td><td>" +
              htmlEscape(run.name) + "</td><td class=\"n\">" + std::to_string(run.shots) +
              "</td><td><a href=\"/api/daily/run/" + std::to_string(run.id) +
              "\" download>Watch</a></td></tr>\n";
    body += "</table>\n";
  }
  // The links hold only a query, so they stay on the page's own path. For 2024-03-01 they lead to
  // 2024-02-29 and 2024-03-02.
  body += "<p><a href=\"?date=" + proto::addDays(day, -1) +
          "\">Day before</a> &middot; <a href=\"?date=" + proto::addDays(day, 1) +
          "\">Day after</a> &middot; <a href=\"/caromi/\">caromi</a></p>\n";
  body += PAGE_FOOT;
  return body;
}

}  // namespace

void Site::boardPage(const Request& req, Reply& reply) {
  const std::string day = req.param("date").value_or(utcDay());
  // A page is answered with a page, not with refuse, and the rejected text is not repeated in it.
  if (!isDateKey(day)) {
    Response res;
    res.status = 400;
    res.setContent(
        std::string(BOARD_HEAD) + "<p>The date must be written YYYY-MM-DD.</p>\n" + PAGE_FOOT,
        "text/html; charset=utf-8");
    return reply(std::move(res));
  }
  if (!toStore([this, reply, day] {
        Response done;
        try {
          const DailyBoard board = store_->board(day, proto::BOARD_SIZE, "");
          done.setHeader("Cache-Control", "no-cache");
          done.setContent(boardPageText(day, board.runs), "text/html; charset=utf-8");
        } catch (const std::exception& e) {
          if (settings_.log) settings_.log(std::string("store error: ") + e.what());
          done.refuse(STATUS_UNAVAILABLE, "the board cannot be read right now");
        }
        reply(std::move(done));
      }))
    reply(busy());
}

// ---- The online ratings' board ------------------------------------------------

void Site::rating(const std::string& hash, RatingThen then) {
  // The hall's way to a key's rating, with three outcomes: the kept one; START_RATING when the key
  // has none or the store fails; and no value when the queue is full. In the first two, then runs
  // on a store thread; in the last, on the caller's own thread before this returns.
  const bool queued = toStore([this, hash, then] {
    proto::Rating found = proto::START_RATING;
    try {
      if (std::optional<KeptRating> kept = store_->onlineRating(hash)) found = kept->rating;
    } catch (const std::exception& e) {
      if (settings_.log) settings_.log(std::string("store error: ") + e.what());
    }
    then(found);
  });
  if (!queued) then(std::nullopt);
}

// Nobody waits for this write: if it cannot be queued or the store fails, the log line is the only
// trace and the game's result does not reach the ratings.
void Site::keep(std::vector<KeptRating> ratings) {
  const bool queued = toStore([this, ratings = std::move(ratings)] {
    try {
      store_->saveRatings(ratings);
    } catch (const std::exception& e) {
      if (settings_.log) settings_.log(std::string("store error: ") + e.what());
    }
  });
  if (!queued && settings_.log) settings_.log("store busy: a game's ratings were not written");
}

namespace {

// Both forms keep the order of the list and take the rank from the position, so the first entry is
// 1 and players with equal ratings still get different ranks. Ratings are rounded to whole
// numbers, halves away from zero: 1523.5 shows as 1524.
Response ratingBoardOf(const std::vector<KeptRating>& top, bool asPage) {
  Response res;
  res.setHeader("Cache-Control", "no-cache");
  if (!asPage) {
    proto::RatingBoard board;
    for (std::size_t i = 0; i < top.size(); ++i)
      board.players.push_back({.rank = static_cast<int>(i + 1),
                               .name = top[i].name,
                               .rating = std::lround(top[i].rating.rating),
                               .games = static_cast<int>(top[i].games)});
    res.setContent(proto::ratingBoardJson(board).dump(), JSON_TYPE);
    return res;
  }
  std::string body = BOARD_HEAD;
  body += "<h1>Online ratings</h1>\n<p><small>Glicko-2, from 1500; the top " +
          std::to_string(RATING_BOARD_SIZE) + ".</small></p>\n";
  if (top.empty()) {
    body += "<p>No games yet.</p>\n";
  } else {
    body += "<table>\n<tr><th>#</th><th>Player</th><th>Rating</th><th>Games</th></tr>\n";
    for (std::size_t i = 0; i < top.size(); ++i)
      body += "<tr><td class=\"n\">" + std::to_string(i + 1) + "</td><td>" +
              htmlEscape(top[i].name) + "</td><td class=\"n\">" +
              std::to_string(std::lround(top[i].rating.rating)) + "</td><td class=\"n\">" +
              std::to_string(top[i].games) + "</td></tr>\n";
    body += "</table>\n";
  }
  body += "<p><a href=\"/caromi/\">caromi</a></p>\n";
  body += PAGE_FOOT;
  res.setContent(std::move(body), "text/html; charset=utf-8");
  return res;
}

}  // namespace

void Site::ratingBoard(bool asPage, Reply& reply) {
  if (!toStore([this, asPage, reply] {
        Response res;
        try {
          // The response is replaced only once the whole board is built, so a failure leaves it
          // empty for the refusal below.
          res = ratingBoardOf(store_->ratingBoard(RATING_BOARD_SIZE), asPage);
        } catch (const std::exception& e) {
          if (settings_.log) settings_.log(std::string("store error: ") + e.what());
          res.refuse(STATUS_UNAVAILABLE, "the ratings cannot be read right now");
        }
        reply(std::move(res));
      }))
    reply(busy());
}

}  // namespace caromi::site
