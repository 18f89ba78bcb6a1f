// Sections: libpq (rows, a connection, a pool of them); a match as the store
// keeps it; the hall's life; entering a match; a seat's requests; events,
// polls and the listener; the clock.
#include "site/online_shared.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "site/online_forms.h"
#include "site/online_rules.h"
#include "site/pg_result.h"
#include "site/sync_rules.h"

namespace caromi::site {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using proto::Event;
using proto::EventKind;
using Ms = std::int64_t;  // milliseconds of the wall clock, shared by the processes
using Param = std::optional<std::string>;

using namespace online_forms;

// LISTEN in the constructor and in reconnect, and pg_notify in writeMatch, share this one name.
// LISTEN takes it by concatenation, unquoted, so it has to stay a plain lower-case identifier to
// match what pg_notify sends.
constexpr const char* CHANNEL = "caromi_online";
// Any number other than the migrations' own: quick pairing takes it for
// its transaction, in every server process.
constexpr long long QUICK_LOCK_ID = 0x636172'6f6d6a;
// Matches one look of the clock claims at most (the rest at its next).
constexpr int CLAIM_BATCH = 64;
// Starting value for the minimum that deadlineOf builds up.
constexpr Ms NEVER = std::numeric_limits<Ms>::max() / 4;
// How long the listener waits for a notification before it looks whether
// the hall is closing, and before it connects again after losing its link.
constexpr int LISTEN_WAIT_MS = 100;

// Wall time, because these values are stored in rows and compared by other processes. Timeouts
// that stay inside one process, such as a waiter's `until`, use the steady clock instead.
Ms nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string str(std::int64_t n) {
  return std::to_string(n);
}

// ---- libpq ------------------------------------------------------------------------

class Pg : public PgConnection {
 public:
  using PgConnection::PgConnection;
  bool healthy() const { return up(); }
  // PQreset reconnects with the same parameters, but it opens a new session, so anything the old
  // session had set up, such as LISTEN, is gone. That does not matter for pooled connections; the
  // listener replaces its connection through reconnect instead.
  void mend() {
    if (!healthy()) PQreset(raw());
    if (!healthy()) throw StoreError("the PostgreSQL connection is down");
  }
};

// Runs `sql` and throws StoreError unless it succeeded.
PgResult exec(Pg& c, const char* sql, const std::vector<Param>& params = {}) {
  // These pointers look into the strings of `params`, which must live until PQexecParams returns.
  // An empty Param becomes a null pointer, which libpq sends as SQL NULL.
  std::vector<const char*> values;
  for (const Param& p : params)
    values.push_back(p ? p->c_str() : nullptr);
  PGresult* r = PQexecParams(c.raw(), sql, static_cast<int>(values.size()), nullptr, values.data(),
                             nullptr, nullptr, 0);
  // A null result, as libpq gives when it cannot send or runs out of memory, reads here as a fatal
  // error, so one test covers both cases.
  const auto status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    // The text is copied before PQclear, because the message belongs to the result. With no result
    // the connection holds the reason.
    const std::string why = r ? PQresultErrorMessage(r) : PQerrorMessage(c.raw());
    PQclear(r);
    throw StoreError("postgresql: " + why);
  }
  return PgResult(r);
}

// A transaction: rolled back unless committed.
class Txn {
 public:
  // If BEGIN throws, the object was never built and its destructor does not run, so there is
  // nothing to roll back.
  explicit Txn(Pg& c) : c_(c) { exec(c_, "BEGIN"); }
  ~Txn() {
    if (done_) return;
    try {
      // On a broken connection no ROLLBACK is sent, as the server ends the transaction with the
      // session. A failure is swallowed because an exception leaving a destructor would end the
      // process.
      if (c_.healthy()) exec(c_, "ROLLBACK");
    } catch (const StoreError&) {
    }
  }
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  void commit() {
    exec(c_, "COMMIT");
    // Set only after COMMIT succeeded, so a commit that throws still leads to the rollback
    // attempt.
    done_ = true;
  }

 private:
  Pg& c_;
  bool done_ = false;
};

// Connections taken by one thread at a time; a taker waits for one.
class Connections {
 public:
  // The connections are opened up front and their number stays fixed, since each one taken comes
  // back through giveBack, even after an error.
  Connections(const std::string& url, int n) {
    for (int i = 0; i < n; ++i)
      idle_.push_back(std::make_unique<Pg>(url));
  }
  // Holds one connection for as long as it lives and returns it on every way out, exceptions
  // included. It can be neither copied nor moved, so a connection cannot be given back twice;
  // take() builds it directly in the caller's variable.
  class Lease {
   public:
    Lease(Connections& pool, std::unique_ptr<Pg> c) : pool_(pool), c_(std::move(c)) {}
    ~Lease() { pool_.giveBack(std::move(c_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Pg& operator*() { return *c_; }

   private:
    Connections& pool_;
    std::unique_ptr<Pg> c_;
  };
  Lease take() {
    std::unique_ptr<Pg> c;
    {
      std::unique_lock lock(mutex_);
      // The predicate guards against spurious wakes and against another taker having got the
      // connection first.
      back_.wait(lock, [this] { return !idle_.empty(); });
      c = std::move(idle_.back());
      idle_.pop_back();
    }
    try {
      // Reconnecting can block, so it is done after the pool's mutex is released and other threads
      // can still take and return connections.
      c->mend();
    } catch (...) {
      // A connection that could not be mended still goes back. Otherwise each outage would shrink
      // the pool until takers waited forever; this way the next taker tries again.
      giveBack(std::move(c));
      throw;
    }
    return Lease(*this, std::move(c));
  }

 private:
  void giveBack(std::unique_ptr<Pg> c) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(c));
    }
    back_.notify_one();
  }
  std::mutex mutex_;
  std::condition_variable back_;
  std::vector<std::unique_ptr<Pg>> idle_;
};

// ---- A match as the store keeps it ------------------------------------------------

struct Seat {
  std::string keyHash, name, token;
  proto::Rating rating;
  Ms seen = 0;  // its last request
  Ms held = 0;  // the end of the latest poll it held
  Ms lastAim = 0, lastSay = 0;
  bool rematch = false;
};

// A working copy of one row, current only while the transaction that locked the row is open. The
// usual path is lockMatch, change the fields, append events, writeMatch, commit. Seat 0 is filled
// in every stored match, and a game exists only once seat 1 is filled too, which is why much of
// the code dereferences them without a test.
struct Match {
  std::string id, code;
  bool codeLive = false;  // the code still finds the match
  bool quick = false;
  Ms created = 0, touched = 0, codeUntil = 0;
  std::array<std::optional<Seat>, 2> seats;
  std::optional<proto::OnlineGame> game;
  int gameNo = 0;
  int breaker = 0;
  Ms turnStarted = 0;
  bool inFlight = false;
  Ms inFlightAt = 0;        // when the shot in flight was taken
  std::int64_t shotNo = 0;  // shots taken in flight, to know one given up
  bool left = false;        // a seat left the match
  std::int64_t lastN = 0;
  std::int64_t kept = 0;                   // events kept (an aim replaces the seat's last)
  std::array<std::int64_t, 2> aimN{0, 0};  // each seat's kept aim, 0 none

  // This transaction's changes, written with the row.
  std::vector<Event> added;
  // These four lists are not part of the stored document. They start empty on each load, and
  // writeMatch turns them into statements on the other tables.
  std::vector<std::int64_t> dropped;     // events that go (aims replaced)
  std::vector<std::string> unpaired;     // keys whose quick pairing ends
  std::vector<KeptRating> ratingsAfter;  // the ratings a game ended with
};

// matchOf reads these by position: seen is at 2 plus the seat and held at 4 plus the seat. The
// times are columns outside the document so that a poll can move them with a plain UPDATE, without
// parsing or rewriting the match.
constexpr const char* MATCH_COLUMNS = "id, doc, seen0, seen1, held0, held1";

// Each key here is read back by matchOf with at(), which throws when a key is missing. A field
// added to both functions therefore makes rows written earlier unreadable unless matchOf tolerates
// its absence. The seats' seen and held times are left out because their columns hold them.
ordered_json docOf(const Match& m) {
  ordered_json seats = ordered_json::array();
  for (const auto& s : m.seats) {
    if (!s) {
      seats.push_back(nullptr);
      continue;
    }
    seats.push_back({{"key", s->keyHash},
                     {"name", s->name},
                     {"token", s->token},
                     {"rating", ratingText(s->rating)},
                     {"aim", s->lastAim},
                     {"say", s->lastSay},
                     {"rematch", s->rematch}});
  }
  ordered_json game = nullptr;
  if (m.game)
    game = {{"state", proto::tableJson(m.game->state())},
            {"misses", {m.game->missesInARow(0), m.game->missesInARow(1)}}};
  return {{"code", m.code},
          {"codeLive", m.codeLive},
          {"quick", m.quick},
          {"created", m.created},
          {"touched", m.touched},
          {"codeUntil", m.codeUntil},
          {"seats", seats},
          {"game", game},
          {"gameNo", m.gameNo},
          {"breaker", m.breaker},
          {"turn", m.turnStarted},
          {"inFlight", m.inFlight},
          {"left", m.left},
          {"lastN", m.lastN},
          {"kept", m.kept},
          {"aimN", m.aimN},
          {"inFlightAt", m.inFlightAt},
          {"shotNo", m.shotNo}};
}

Match matchOf(const PgResult& r, int row) {
  Match m;
  m.id = r.text(row, 0);
  const json d = json::parse(r.text(row, 1));
  m.code = d.at("code").get<std::string>();
  m.codeLive = d.at("codeLive").get<bool>();
  m.quick = d.at("quick").get<bool>();
  m.created = d.at("created").get<Ms>();
  m.touched = d.at("touched").get<Ms>();
  m.codeUntil = d.at("codeUntil").get<Ms>();
  for (std::size_t i = 0; i < 2; ++i) {
    const json& s = d.at("seats").at(i);
    // The array keeps two entries with null for an empty seat, so an entry's position remains the
    // seat number.
    if (s.is_null()) continue;
    const int col = static_cast<int>(i);
    m.seats[i] = Seat{.keyHash = s.at("key").get<std::string>(),
                      .name = s.at("name").get<std::string>(),
                      .token = s.at("token").get<std::string>(),
                      .rating = ratingOfText(s.at("rating").get<std::string>()),
                      .seen = r.integer(row, 2 + col),
                      .held = r.integer(row, 4 + col),
                      .lastAim = s.at("aim").get<Ms>(),
                      .lastSay = s.at("say").get<Ms>(),
                      .rematch = s.at("rematch").get<bool>()};
  }
  m.gameNo = d.at("gameNo").get<int>();
  m.breaker = d.at("breaker").get<int>();
  if (const json& g = d.at("game"); !g.is_null()) {
    const std::optional<proto::TableState> state = proto::readTable(g.at("state"));
    // A placeholder game is built from the seats' names and then overwritten by restore. Both
    // seats are dereferenced, which holds because startGame runs only after seat 1 was filled.
    m.game.emplace(0, std::array<std::string, 2>{m.seats[0]->name, m.seats[1]->name}, 0);
    if (!state || !m.game->restore(*state, g.at("misses").get<std::array<int, 2>>()))
      throw StoreError("online match " + m.id + ": its stored game is out of range");
  }
  m.turnStarted = d.at("turn").get<Ms>();
  m.inFlight = d.at("inFlight").get<bool>();
  m.inFlightAt = d.at("inFlightAt").get<Ms>();
  m.shotNo = d.at("shotNo").get<std::int64_t>();
  m.left = d.at("left").get<bool>();
  m.lastN = d.at("lastN").get<std::int64_t>();
  m.kept = d.at("kept").get<std::int64_t>();
  m.aimN = d.at("aimN").get<std::array<std::int64_t, 2>>();
  return m;
}

int turnOf(const Match& m) {
  return online_rules::turnOf(m.game, m.inFlight);
}

// The least time at which the clock may find something to do in the match
// (it looks then, and sets the next). A poll that holds a seat later only
// moves a seat's time on, so a deadline once written is never late.
Ms deadlineOf(const Match& m, const HallSettings& s) {
  // Worked example: a turn begun at 10000 with a shot clock of 30000 gives 40000. A seat seen at
  // 12000 with a hold of 20000 gives 32000, but a poll holding it until 35000 lifts that to 35000.
  // The deadline is then 35000, unless the keep time or the other seat comes earlier. Each term
  // mirrors a test in claimDue; one missing here would make the clock look too late.
  Ms at = NEVER;
  if (m.game && !m.game->over() && !m.inFlight) {
    at = std::min(at, m.turnStarted + s.shotClock.count());
    for (const auto& seat : m.seats)
      at = std::min(at, std::max(seat->seen + s.seatHold.count(), seat->held));
  }
  // While a shot is in flight the shot clock and the seats' absence are not counted, so this term
  // and the keep time decide.
  if (m.inFlight) at = std::min(at, m.inFlightAt + s.lostShot.count());
  const Ms held = std::max(m.seats[0]->held, m.seats[1] ? m.seats[1]->held : 0);
  // With no opponent yet, the match lasts until its code time ends or the host's poll does,
  // whichever is later. Quick matches use the same codeUntil although they have no code.
  if (!m.seats[1]) at = std::min(at, std::max(m.codeUntil, m.seats[0]->held));
  at = std::min(at, std::max(m.touched + s.keep.count(), held));
  return at;
}

std::vector<Param> rowParams(const Match& m, const HallSettings& s) {
  // A quick match is offered for pairing only while seat 1 is empty. Afterwards pair_key becomes
  // NULL and the search in seat() no longer finds it.
  const bool pairing = m.quick && !m.seats[1];
  const auto seatMs = [&](std::size_t i, bool held) -> Param {
    if (!m.seats[i]) return "0";
    return str(held ? m.seats[i]->held : m.seats[i]->seen);
  };
  // The order is that of $1 to $15 in writeMatch. A code that is no longer live is written as
  // NULL, so a join by code does not find the match, while the document still keeps the code. The
  // deadline and turn are recomputed on each write and so follow whatever the caller changed.
  return {m.id,
          m.codeLive ? Param(m.code) : std::nullopt,
          pairing ? Param(m.seats[0]->keyHash) : std::nullopt,
          pairing ? Param(std::to_string(m.seats[0]->rating.rating)) : std::nullopt,
          m.seats[0]->token,
          m.seats[1] ? Param(m.seats[1]->token) : std::nullopt,
          seatMs(0, false),
          seatMs(1, false),
          seatMs(0, true),
          seatMs(1, true),
          str(deadlineOf(m, s)),
          str(m.lastN),
          str(turnOf(m)),
          docOf(m).dump(),
          str(m.created)};
}

// Writes the match and this transaction's events (a new match: false when
// its id or code is taken), and tells every process of new events.
bool writeMatch(Pg& c, const Match& m, const HallSettings& s, bool fresh = false) {
  // Must run inside the caller's transaction, since the row, its events, the pairings and the
  // ratings have to appear together or not at all.
  const std::vector<Param> p = rowParams(m, s);
  if (fresh) {
    const PgResult r =
        exec(c,
             "INSERT INTO online_matches (id, code, pair_key, pair_rating, token0, "
             "token1, seen0, seen1, held0, held1, deadline, last_n, turn, doc, created) "
             "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15) "
             "ON CONFLICT DO NOTHING",
             p);
    // ON CONFLICT DO NOTHING reports zero rows and does not abort the transaction, so an invite
    // can try another code in the same one. Nothing else has been written at this point.
    if (r.touched() != 1) return false;
  } else {
    // `created` is the last parameter and does not change after the insert. It is cut off because
    // PostgreSQL refuses a parameter list longer than the statement uses, so it has to stay last
    // in rowParams.
    exec(c,
         "UPDATE online_matches SET code = $2, pair_key = $3, pair_rating = $4, token0 = $5, "
         "token1 = $6, seen0 = $7, seen1 = $8, held0 = $9, held1 = $10, deadline = $11, "
         "last_n = $12, turn = $13, doc = $14 WHERE id = $1",
         {p.begin(), p.end() - 1});
  }
  for (const std::int64_t n : m.dropped)
    exec(c, "DELETE FROM online_events WHERE match_id = $1 AND n = $2", {m.id, str(n)});
  for (const Event& e : m.added)
    exec(c, "INSERT INTO online_events (match_id, n, kind, seat, body) VALUES ($1, $2, $3, $4, $5)",
         {m.id, str(e.n), std::string(proto::eventKindName(e.kind)), str(e.seat),
          proto::eventJson(e).dump()});
  // The match id is part of the condition so that a key which has since been paired in another
  // match keeps that newer pairing.
  for (const std::string& key : m.unpaired)
    exec(c, "DELETE FROM online_quick WHERE key_hash = $1 AND match_id = $2", {key, m.id});
  // The ratings go with the game's end, in its transaction: once, whichever
  // process ended it, and read by the next entering key on any process.
  for (const KeptRating& r : m.ratingsAfter)
    exec(
        c,
        "INSERT INTO online_ratings (key_hash, name, rating, rank_order, games, updated) "
        "VALUES ($1, $2, $3, $4, 1, $5) ON CONFLICT (key_hash) DO UPDATE SET name = "
        "excluded.name, rating = excluded.rating, rank_order = excluded.rank_order, "
        "games = online_ratings.games + 1, updated = excluded.updated",
        {r.keyHash, r.name, ratingText(r.rating), str(ratingOrder(r.rating)), str(nowMs() / 1000)});
  // PostgreSQL delivers the notification only when the transaction commits, so a listener that
  // reads at once finds the events, and a rollback sends nothing. The payload is the match id, a
  // space and the last event number, as notified() parses it.
  if (!m.added.empty())
    exec(c, "SELECT pg_notify($1, $2)", {std::string(CHANNEL), m.id + " " + str(m.lastN)});
  return true;
}

// The match `where` finds (by `value`), its row locked until the
// transaction ends.
std::optional<Match> lockMatch(Pg& c, const char* where, const std::string& value) {
  // `where` is put into the SQL text as it is, so it must be a column name fixed in the code; the
  // callers pass "code" or "id". Only the value is a parameter. The row lock makes requests, shots
  // and the clock of all processes take turns on one match.
  const std::string sql = std::string("SELECT ") + MATCH_COLUMNS + " FROM online_matches WHERE " +
                          where + " = $1 FOR UPDATE";
  const PgResult r = exec(c, sql.c_str(), {value});
  if (r.rows() == 0) return std::nullopt;
  return matchOf(r, 0);
}

// The events after `after` (MAX_EVENTS_PER_REPLY at most), with the last
// number and the turn, read at one moment; none when the match is gone.
std::optional<proto::EventsReply> readEvents(Pg& c, const std::string& id, std::int64_t after) {
  // One statement sees one snapshot, so the last number, the turn and the events agree without a
  // lock. The LEFT JOIN keeps a row with a NULL body when there is nothing newer, which tells a
  // quiet match from a missing one. With last_n 7 and `after` 5 it returns events 6 and 7; with
  // `after` 7 it returns none but still last 7. When the limit cuts the list, `last` still names
  // the newest event.
  const PgResult r =
      exec(c,
           "SELECT m.last_n, m.turn, e.body FROM online_matches m LEFT JOIN LATERAL "
           "(SELECT n, body FROM online_events WHERE match_id = m.id AND n > $2 "
           "ORDER BY n LIMIT $3) e ON true WHERE m.id = $1 ORDER BY e.n",
           {id, str(after), str(static_cast<std::int64_t>(proto::MAX_EVENTS_PER_REPLY))});
  if (r.rows() == 0) return std::nullopt;
  proto::EventsReply out;
  out.last = r.integer(0, 0);
  out.turn = static_cast<int>(r.integer(0, 1));
  for (int i = 0; i < r.rows(); ++i) {
    if (r.null(i, 2)) continue;
    std::optional<Event> e = proto::readEvent(json::parse(r.text(i, 2)));
    if (!e) throw StoreError("online match " + id + ": a stored event is out of form");
    out.events.push_back(std::move(*e));
  }
  return out;
}

// ---- The hall ------------------------------------------------------------------------

class SharedHall final : public OnlineService {
 public:
  // The pool has one connection for each job thread, one for each shot thread and one for the
  // clock: 4 and 2 make 7, and the listener's own comes on top. Since each of these threads holds
  // at most one at a time, none waits long for another. Settings of zero or less count as 1.
  SharedHall(HallSettings settings, OnlineHall::Log log)
      : settings_(std::move(settings)),
        log_(std::move(log)),
        conns_(settings_.sharedDb,
               std::max(1, settings_.hallConnections) + std::max(1, settings_.shotThreads) + 1),
        listenConn_(std::make_unique<Pg>(settings_.sharedDb)),
        jobs_(std::make_unique<StorePool>(std::max(1, settings_.hallConnections),
                                          std::max<std::size_t>(1, settings_.hallQueue))),
        shots_(std::make_unique<StorePool>(std::max(1, settings_.shotThreads),
                                           std::max<std::size_t>(1, settings_.shotQueue))) {
    // Done before the threads start: if it throws, no thread is running yet, and no notification
    // is missed once polls are accepted.
    exec(*listenConn_, (std::string("LISTEN ") + CHANNEL).c_str());
    listener_ = std::thread([this] { listen(); });
    clock_ = std::thread([this] { clockLoop(); });
  }

  ~SharedHall() override {
    close();
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so the clock, which tests it with the mutex held, cannot slip into
      // its wait between the test and the notify.
      quit_ = true;
    }
    stop_.notify_all();
    // Both threads use the connections, and the listener also submits jobs, so they end before the
    // members they use are destroyed.
    clock_.join();
    listener_.join();
    shots_.reset();
    jobs_.reset();
    // Polls a request took while the hall closed.
    close();
  }

  // Can be called more than once. From here on a poll is answered at once instead of being held,
  // entering a match is answered as busy, and the clock does no more work. The flag and the
  // emptying of the list share one lock, so no poll can be registered in between and then be
  // forgotten.
  void close() override {
    std::vector<std::pair<std::string, Waiter>> all;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (auto& [id, list] : waiting_)
        for (Waiter& w : list)
          all.emplace_back(id, std::move(w));
      waiting_.clear();
      polls_ = 0;
    }
    // Replies are sent after the mutex is released, as in wakeMatch and expirePolls, so code
    // behind a reply cannot block the hall or lock the mutex again.
    for (auto& [id, w] : all)
      w.reply(nothingNew(id, w.after));
  }

  void handle(const Request& req, Reply reply) override {
    online_rules::dispatch(
        req, reply, [&](const std::string&) { events(req, reply); },
        [&](const std::string& route) { enter(req, reply, route); },
        [&](const std::string& route) { seatRoute(req, reply, route); });
  }

 private:
  using Clock = std::chrono::steady_clock;
  // One held poll. Whoever removes it from waiting_ under the mutex, lowering polls_ to match, is
  // the one that must send its reply; this is what makes a poll get exactly one answer.
  struct Waiter {
    std::uint64_t id = 0;
    int seat = 0;
    std::int64_t after = 0;
    Clock::time_point until;
    Reply reply;
  };
  // Work on the hall's threads with a connection: its answer, or none when
  // it answers later itself.
  using Work = std::function<std::optional<Response>(Pg&)>;

  // Runs the work on a job thread with a leased connection, so the calling thread does not wait
  // for the database. Work that returns nothing has taken over the duty to answer and must have
  // kept its own copy of `reply`, as a held poll and a queued shot do. An exception is logged and
  // answered as busy, and so is a full queue.
  void later(const Reply& reply, Work work) {
    const bool queued = jobs_->submit([this, reply, work = std::move(work)] {
      std::optional<Response> res;
      try {
        // The lease ends with the try block, so the connection is back in the pool before the
        // reply goes out.
        auto lease = conns_.take();
        res = work(*lease);
      } catch (const std::exception& e) {
        if (log_) log_(std::string("online: ") + e.what());
        res = busy();
      }
      if (res) reply(std::move(*res));
    });
    if (!queued) reply(busy());
  }

  // A poll answered with what it has when its match cannot be read.
  static Response nothingNew(const std::string&, std::int64_t after) {
    proto::EventsReply out;
    // Echoing the caller's own position lets it ask again from the same place without skipping an
    // event.
    out.last = after;
    return jsonReply(proto::eventsJson(out));
  }

  // ---- Entering a match ----------------------------------------------------------------

  void enter(const Request& req, Reply& reply, const std::string& route) {
    auto parsed = proto::readEnter(req.body, route == "join");
    if (auto* bad = std::get_if<proto::BadInput>(&parsed)) return reply(refused(400, bad->message));
    auto r =
        std::make_shared<proto::EnterRequest>(std::move(std::get<proto::EnterRequest>(parsed)));
    later(reply, [this, r, route](Pg& c) -> std::optional<Response> {
      return seat(c, *r, keyHash(r->player), route);
    });
  }

  // All three routes run in one transaction. Any return without a commit, whether a refusal or
  // busy, rolls everything back. A key that already sits in the match found gets its seat and
  // token again, so repeating a request does not take a second seat.
  Response seat(Pg& c, const proto::EnterRequest& r, const std::string& hash,
                const std::string& route) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return busy();
    }
    const Ms now = nowMs();
    Txn tx(c);
    const PgResult stored =
        exec(c, "SELECT rating FROM online_ratings WHERE key_hash = $1", {hash});
    // The rating is fixed when the key sits down. A game that ends elsewhere later does not change
    // this seat.
    const proto::Rating kept =
        stored.rows() == 1 ? ratingOfText(stored.text(0, 0)) : proto::START_RATING;
    const auto seatReply = [&](const Match& m, int seat) {
      return online_rules::seatReply(m.id, seat, m.seats[static_cast<std::size_t>(seat)]->token,
                                     m.code);
    };
    // Gives the seat a new random token, which proves later requests. Any earlier occupant of the
    // slot would be overwritten, so the callers fill only empty seats.
    const auto sit = [&](Match& m, int seat) {
      m.seats[static_cast<std::size_t>(seat)] = Seat{.keyHash = hash,
                                                     .name = r.name,
                                                     .token = "st_" + randomHex(TOKEN_BYTES),
                                                     .rating = kept,
                                                     .seen = now};
      m.touched = now;
    };
    const auto held = [&](const Match& m) { return online_rules::seatHeldBy(m.seats, hash); };
    const auto fresh = [&] {
      Match m;
      m.id = "m" + randomHex(MATCH_ID_BYTES);
      m.created = m.touched = now;
      m.codeUntil = now + settings_.invite.count();
      return m;
    };
    const auto full = [&] {
      return exec(c, "SELECT count(*) FROM online_matches").integer(0, 0) >=
             static_cast<std::int64_t>(settings_.maxMatches);
    };
    if (route == "join") {
      std::optional<Match> found = lockMatch(c, "code", r.code);
      if (!found) return refused(404, "no match has this code");
      Match& m = *found;
      // This is tested before the seat count and the expiry, so a player already seated can come
      // back to a full match or after the code ran out.
      int seat = held(m);
      if (seat >= 0) {
        m.seats[static_cast<std::size_t>(seat)]->seen = now;
      } else if (m.seats[1]) {
        return refused(409, "this match already has two players");
      } else if (now >= m.codeUntil) {
        return refused(STATUS_GONE, "this code has expired");
      } else {
        sit(m, 1);
        startGame(m, now);
        seat = 1;
      }
      writeMatch(c, m, settings_);
      tx.commit();
      return seatReply(m, seat);
    }
    if (route == "quick") {
      // One pairing at a time, across the processes.
      exec(c, "SELECT pg_advisory_xact_lock($1)", {str(QUICK_LOCK_ID)});
      // Only a pairing that is still recorded counts. The rows go when a quick game ends or a seat
      // leaves, so after that the key gets a new opponent here.
      const PgResult own = exec(c, "SELECT match_id FROM online_quick WHERE key_hash = $1", {hash});
      if (own.rows() == 1) {
        if (std::optional<Match> m = lockMatch(c, "id", own.text(0, 0))) {
          if (const int seat = held(*m); seat >= 0) {
            m->seats[static_cast<std::size_t>(seat)]->seen = now;
            writeMatch(c, *m, settings_);
            tx.commit();
            return seatReply(*m, seat);
          }
        }
      }
      if (full()) return busy();
      // The waiting match closest in rating, within range (any, once
      // either side has waited long enough).
      const PgResult waiting = exec(c,
                                    "SELECT id, pair_rating, created FROM online_matches "
                                    "WHERE pair_key IS NOT NULL AND pair_key <> $1",
                                    {hash});
      std::string best;
      double bestGap = 0;
      for (int i = 0; i < waiting.rows(); ++i) {
        // Example: for a key rated 1500, waiting matches rated 1540 and 1470 have gaps of 40 and
        // 30, so the second is taken if both are within range. A match outside the range is
        // considered once its own age reaches quickWiden, and it still competes on its gap. On
        // equal gaps the first row stays.
        const double gap = std::abs(waiting.real(i, 1) - kept.rating);
        const bool wide = now - waiting.integer(i, 2) >= settings_.quickWiden.count();
        if (!wide && gap > proto::QUICK_START_RATING_RANGE) continue;
        if (best.empty() || gap < bestGap) {
          best = waiting.text(i, 0);
          bestGap = gap;
        }
      }
      const auto pairQuick = [&](const Match& m) {
        exec(c,
             "INSERT INTO online_quick (key_hash, match_id) VALUES ($1, $2) "
             "ON CONFLICT (key_hash) DO UPDATE SET match_id = excluded.match_id",
             {hash, m.id});
      };
      if (!best.empty()) {
        std::optional<Match> m = lockMatch(c, "id", best);
        if (!m) return busy();
        sit(*m, 1);
        startGame(*m, now);
        writeMatch(c, *m, settings_);
        pairQuick(*m);
        tx.commit();
        return seatReply(*m, 1);
      }
      Match m = fresh();
      // codeLive stays false, so the code column is NULL and this match can be found only by
      // pairing.
      m.quick = true;
      sit(m, 0);
      if (!writeMatch(c, m, settings_, true)) return busy();
      pairQuick(m);
      tx.commit();
      return seatReply(m, 0);
    }
    // invite
    if (full()) return busy();
    // Each try draws a new id, code and token, since the failed insert may have clashed on either
    // the id or the code.
    for (int i = 0; i < CODE_TRIES; ++i) {
      Match m = fresh();
      m.code = proto::inviteCode(randombytes_uniform(CODE_RANGE));
      m.codeLive = true;
      sit(m, 0);
      if (writeMatch(c, m, settings_, true)) {
        tx.commit();
        return seatReply(m, 0);
      }
    }
    return busy();
  }

  // The ratings in the start event are the seats' as they were seated.
  static void startGame(Match& m, Ms now) {
    // Needs both seats filled. It serves the first game and each rematch.
    Event e =
        online_rules::startGame(m.game, m.gameNo, m.breaker, {m.seats[0]->name, m.seats[1]->name},
                                {m.seats[0]->rating.rating, m.seats[1]->rating.rating});
    m.turnStarted = now;
    // Offers are used up by the game they start; left set, they would count again after this one.
    for (auto& seat : m.seats)
      seat->rematch = false;
    append(m, std::move(e));
  }

  // Numbers the event and queues it for writeMatch. Example: with lastN 10, kept 10 and the seat's
  // aim at 8, a new aim drops event 8, becomes event 11 and leaves kept at 10, while the number
  // moves on. Numbers are not reused, so a reader can meet gaps. The returned reference points
  // into `added` and is good only until the next append.
  static Event& append(Match& m, Event event) {
    if (event.kind == EventKind::aim) {
      // Only the seat's latest aim is kept.
      std::int64_t& last = m.aimN[static_cast<std::size_t>(event.seat)];
      if (last != 0) {
        m.dropped.push_back(last);
        --m.kept;
      }
      last = m.lastN + 1;
    }
    event.n = ++m.lastN;
    ++m.kept;
    m.added.push_back(std::move(event));
    return m.added.back();
  }

  // The ratings go to the store with the row (writeMatch), in this
  // transaction.
  static void endIfOver(Match& m) {
    // Does nothing while a game runs. Called again on a game already settled, it would apply the
    // ratings and append the end a second time, so callers use it only right after a change that
    // may have ended a running game.
    if (!m.game || !m.game->over()) return;
    std::optional<online_rules::GameEnd> end =
        online_rules::endOf(m.game, {m.seats[0]->rating, m.seats[1]->rating});
    for (std::size_t i = 0; i < 2; ++i) {
      Seat& s = *m.seats[i];
      // The seat carries the new rating too, so a rematch in this match starts from it.
      s.rating = end->after[i];
      m.ratingsAfter.push_back(
          {.keyHash = s.keyHash, .name = s.name, .rating = s.rating, .games = 0});
      if (m.quick) m.unpaired.push_back(s.keyHash);
    }
    append(m, std::move(end->over));
  }

  // ---- A seat's requests -----------------------------------------------------------------

  void seatRoute(const Request& req, Reply& reply, const std::string& route) {
    auto parsed = proto::readSeatRequest(req.body);
    if (auto* bad = std::get_if<proto::BadInput>(&parsed)) return reply(refused(400, bad->message));
    auto r = std::make_shared<proto::SeatRequest>(std::move(std::get<proto::SeatRequest>(parsed)));
    const std::string token = req.header(proto::SEAT_HEADER);
    later(reply,
          [this, r, token, route, reply](Pg& c) { return change(c, *r, token, route, reply); });
  }

  // Changes one locked match for the seat that holds the token. A refusal returns without writing,
  // so the seen and touched times set below are rolled back along with everything else.
  std::optional<Response> change(Pg& c, const proto::SeatRequest& r, const std::string& token,
                                 const std::string& route, const Reply& reply) {
    const Ms now = nowMs();
    Txn tx(c);
    std::optional<Match> found = lockMatch(c, "id", r.match);
    if (!found) return refused(404, "no such match");
    Match& m = *found;
    const int seat = online_rules::seatOfToken(m.seats, token);
    if (seat < 0) return online_rules::notThisMatch();
    Seat& s = *m.seats[static_cast<std::size_t>(seat)];
    s.seen = now;
    m.touched = now;
    if (route == "shot") {
      if (!r.shot) return refused(400, "a shot request needs `shot`");
      if (!m.game) return refused(409, "the game has not started");
      if (m.inFlight) return refused(409, "a shot is being played");
      const proto::ShotCheck check = m.game->check(seat, *r.shot);
      if (check.status != 0) return refused(check.status, check.why);
      // The shot is marked and committed before it is played, so the row is not locked during the
      // computation. The mark makes other shots for this match be refused meanwhile, and its time
      // lets any process give the shot up later.
      m.inFlight = true;
      m.inFlightAt = now;
      ++m.shotNo;
      writeMatch(c, m, settings_);
      tx.commit();
      // The shot thread works on its own copy of the game, and the stored game stays as it was
      // before the shot. Its answer comes from there, which is why this function returns nothing
      // once the shot is queued.
      const bool queued = shots_->submit([this, id = m.id, seat, shot = *r.shot, game = *m.game,
                                          shotNo = m.shotNo, reply]() mutable {
        const SettleResult result = game.shoot(seat, shot);
        Response out;
        try {
          out = putShot(id, seat, shot, std::move(game), shotNo, result);
        } catch (const std::exception& e) {
          if (log_) log_(std::string("online: ") + e.what());
          out = busy();
        }
        reply(std::move(out));
      });
      if (!queued) {
        // The mark is already committed, so it must be taken back in a new transaction or the
        // match would stay blocked until the lost shot's time. The shot number is compared because
        // the row was unlocked in between and may now carry another shot. The turn's start is
        // untouched, so the shot clock runs on.
        Txn undo(c);
        if (std::optional<Match> again = lockMatch(c, "id", r.match);
            again && again->inFlight && again->shotNo == m.shotNo) {
          again->inFlight = false;
          writeMatch(c, *again, settings_);
        }
        undo.commit();
        return busy();
      }
      return std::nullopt;
    }
    // The seat's times, as the rules take them (written back below).
    online_rules::Time lastAim = std::chrono::milliseconds(s.lastAim);
    online_rules::Time lastSay = std::chrono::milliseconds(s.lastSay);
    const online_rules::Time at = std::chrono::milliseconds(now);
    // Taken before this request appends anything, so the rules judge the number of events already
    // kept.
    const auto kept = static_cast<std::size_t>(m.kept);
    if (route == "aim") {
      auto aimed = online_rules::aim(r, m.game, m.inFlight, seat, at, lastAim);
      if (auto* no = std::get_if<Response>(&aimed)) return std::move(*no);
      // An accepted aim may bring no event. The row is still written, which keeps the seat's
      // times.
      if (auto& e = std::get<std::optional<Event>>(aimed)) append(m, std::move(*e));
      s.lastAim = std::chrono::duration_cast<std::chrono::milliseconds>(lastAim).count();
    } else if (route == "say") {
      auto said = online_rules::say(r, kept, seat, at, lastSay);
      if (auto* no = std::get_if<Response>(&said)) return std::move(*no);
      append(m, std::get<Event>(std::move(said)));
      s.lastSay = std::chrono::duration_cast<std::chrono::milliseconds>(lastSay).count();
    } else if (route == "leave") {
      const auto forfeited = online_rules::leave(m.game, m.inFlight, seat);
      if (auto* no = std::get_if<Response>(&forfeited)) return *no;
      // A game forfeited ends before the seat's `left`.
      if (std::get<bool>(forfeited)) endIfOver(m);
      append(m, online_rules::leftEvent(seat));
      m.left = true;
      // Only the leaving key is unpaired here. The other seat's pairing remains until it leaves or
      // a game's end removes both.
      if (m.quick) m.unpaired.push_back(s.keyHash);
      if (!m.seats[1]) {
        // No one joined yet: the match takes no one now (its code and its
        // place in quick pairing go), and the clock drops it.
        m.codeLive = false;
        m.quick = false;
        m.codeUntil = now;
      }
    } else {  // rematch
      if (auto no = online_rules::rematchRefused(m.game, m.seats[1].has_value(), m.left, kept))
        return std::move(*no);
      auto offer = online_rules::offerRematch(
          seat, s.rematch, m.seats[static_cast<std::size_t>(1 - seat)]->rematch, m.breaker);
      // The offer, then the game it starts.
      if (offer.offered) append(m, std::move(*offer.offered));
      if (offer.starts) startGame(m, now);
    }
    writeMatch(c, m, settings_);
    tx.commit();
    return done204();
  }

  // Puts a played shot in place, on its shot thread.
  Response putShot(const std::string& id, int seat, const proto::OnlineShot& shot,
                   proto::OnlineGame game, std::int64_t shotNo, const SettleResult& result) {
    // A new transaction, since the row was unlocked while the shot was played. The match is read
    // again and the result is accepted only if the same shot is still awaited. If shot 4 was given
    // up and shot 5 is now in flight, the late result of 4 finds the flag set but the number
    // different.
    auto lease = conns_.take();
    Pg& c = *lease;
    Txn tx(c);
    std::optional<Match> found = lockMatch(c, "id", id);
    if (!found) return refused(409, "the game ended while the shot was played");
    Match& m = *found;
    // The clock gave this shot up (it took longer than the lost shot's
    // time): the match went on without it.
    if (!m.inFlight || m.shotNo != shotNo) return refused(409, "the shot was given up");
    m.inFlight = false;
    Response out;
    if (!m.game || m.game->over()) {
      out = refused(409, "the game ended while the shot was played");
    } else {
      // The whole played copy replaces the stored game, which is only right because the checks
      // above show that this shot is still the one in flight.
      m.game = std::move(game);
      // The next turn's clock starts once the result is in, so the time spent computing the shot
      // is charged to neither player.
      m.turnStarted = nowMs();
      // The number just before the shot's event. If the shot becomes event 12, `from` is 11, and
      // the reply covers 12 and an end event 13 if there is one. It is read before endIfOver
      // appends, which could move the event in memory.
      const std::int64_t from =
          append(m, online_rules::shotEvent(*m.game, seat, shot, result)).n - 1;
      endIfOver(m);
      // This transaction's events: the shot's and the game's end.
      out = online_rules::eventsReply(m.lastN, turnOf(m), m.added, from);
    }
    writeMatch(c, m, settings_);
    tx.commit();
    return out;
  }

  // ---- Events, polls and the listener ----------------------------------------------------

  void events(const Request& req, Reply& reply) {
    auto asked = online_rules::readEventsAsk(req);
    if (auto* no = std::get_if<Response>(&asked)) return reply(std::move(*no));
    const std::string token = req.header(proto::SEAT_HEADER);
    later(reply, [this, ask = std::get<online_rules::EventsAsk>(asked), token, reply](Pg& c) {
      return poll(c, ask.match, ask.after, token, reply);
    });
  }

  std::optional<Response> poll(Pg& c, const std::string& id, std::int64_t after,
                               const std::string& token, const Reply& reply) {
    const Ms now = nowMs();
    // One statement checks the token and records the seat's presence, without loading the match. A
    // token that fits neither seat changes no time and returns -1; an empty seat's NULL token
    // never compares as equal.
    const PgResult r = exec(c,
                            "UPDATE online_matches SET "
                            "seen0 = CASE WHEN token0 = $2 THEN $3::bigint ELSE seen0 END, "
                            "seen1 = CASE WHEN token1 = $2 THEN $3::bigint ELSE seen1 END "
                            "WHERE id = $1 RETURNING CASE WHEN token0 = $2 THEN 0 "
                            "WHEN token1 = $2 THEN 1 ELSE -1 END",
                            {id, token, str(now)});
    if (r.rows() == 0) return refused(404, "no such match");
    const int seat = static_cast<int>(r.integer(0, 0));
    if (seat < 0 || token.empty()) return online_rules::notThisMatch();
    std::optional<proto::EventsReply> first = readEvents(c, id, after);
    if (!first) return refused(404, "no such match");
    Waiter w{.seat = seat, .after = after, .until = Clock::now() + settings_.poll, .reply = reply};
    {
      std::lock_guard lock(mutex_);
      // Tested under the same lock that registers the poll, so close() cannot run between the test
      // and the registration. Events already there are returned at once.
      if (after < first->last || stopping_) return jsonReply(proto::eventsJson(*first));
      // The limit counts the polls held by this process, over all its matches.
      if (polls_ >= settings_.maxPolls) return busy();
      auto& list = waiting_[id];
      const auto mine =
          std::count_if(list.begin(), list.end(), [&](const Waiter& o) { return o.seat == seat; });
      if (mine >= MAX_POLLS_PER_SEAT) {
        if (list.empty()) waiting_.erase(id);
        return refused(STATUS_TOO_MANY,
                       "a seat holds at most " + std::to_string(MAX_POLLS_PER_SEAT) + " polls");
      }
      w.id = ++nextWaiter_;
      list.push_back(std::move(w));
      ++polls_;
    }
    // The seat is held while the poll waits; and an event committed since
    // the first read (whose notification may have come before the poll was
    // registered) answers it now. The poll is registered: a failure here
    // leaves it to the listener and the clock, which answer it once.
    const std::string held = seat == 0 ? "held0" : "held1";
    try {
      // greatest() keeps a later end written by another poll of the same seat. The deadline column
      // is left alone: the clock may look early, find the seat still held and write a later
      // deadline.
      exec(c,
           ("UPDATE online_matches SET " + held + " = greatest(" + held +
            ", $2::bigint) WHERE id = $1")
               .c_str(),
           {id, str(now + settings_.poll.count())});
      wakeMatch(c, id);
    } catch (const std::exception& e) {
      if (log_) log_(std::string("online: ") + e.what());
    }
    return std::nullopt;
  }

  // Answers the match's polls held here that have events now.
  void wakeMatch(Pg& c, const std::string& id) {
    // The database is read between two locked sections. The first notes the positions asked for,
    // the second answers polls that are still there. One that was answered meanwhile is simply no
    // longer in the list.
    std::vector<std::pair<std::uint64_t, std::int64_t>> asking;
    {
      std::lock_guard lock(mutex_);
      const auto it = waiting_.find(id);
      if (it == waiting_.end()) return;
      for (const Waiter& w : it->second)
        asking.emplace_back(w.id, w.after);
    }
    // Polls waiting at the same position share one read.
    std::unordered_map<std::int64_t, std::optional<proto::EventsReply>> read;
    for (const auto& [wid, after] : asking)
      if (!read.contains(after)) read[after] = readEvents(c, id, after);
    std::vector<std::pair<Reply, Response>> sends;
    {
      std::lock_guard lock(mutex_);
      const auto it = waiting_.find(id);
      if (it == waiting_.end()) return;
      std::erase_if(it->second, [&](Waiter& w) {
        const auto got = read.find(w.after);
        // A poll registered after the first section at a position not read here is left waiting;
        // it does its own check after registering.
        if (got == read.end()) return false;
        // Nothing newer for this poll, so it stays. A match that is gone passes this test and gets
        // the empty answer, as no event can come any more.
        if (got->second && got->second->last <= w.after) return false;
        sends.emplace_back(std::move(w.reply), got->second
                                                   ? jsonReply(proto::eventsJson(*got->second))
                                                   : nothingNew(id, w.after));
        --polls_;
        return true;
      });
      if (it->second.empty()) waiting_.erase(it);
    }
    for (auto& [reply, res] : sends)
      reply(std::move(res));
  }

  // The listener: a notification for a match with polls held here reads
  // their events (on the hall's threads; on this one when their queue is
  // full, so that no wake is lost).
  void listen() {
    while (!quit_) {
      PGconn* raw = listenConn_->raw();
      // The wait is bounded so that quit_ is noticed even when no notification arrives.
      pollfd fd{.fd = PQsocket(raw), .events = POLLIN, .revents = 0};
      if (fd.fd < 0 || !listenConn_->healthy()) {
        reconnect();
        continue;
      }
      ::poll(&fd, 1, LISTEN_WAIT_MS);
      // Reads what has arrived without blocking; failure means the link is broken. Notifications
      // are then drained in a loop, because one wake of the socket can bring several.
      if (PQconsumeInput(raw) != 1) {
        reconnect();
        continue;
      }
      while (PGnotify* n = PQnotifies(raw)) {
        notified(n->extra);
        PQfreemem(n);
      }
    }
  }

  void notified(const std::string& payload) {
    // Example: "mab12 7" gives the match mab12 and the number 7. A poll there with `after` 5
    // causes a read, while one already at 7 does not. This process hears its own notifications
    // too, so local and remote changes take the same path.
    const auto space = payload.find(' ');
    if (space == std::string::npos) return;
    const std::string id = payload.substr(0, space);
    const std::optional<std::int64_t> number = countOf(payload.substr(space + 1));
    if (!number) return;  // not one of ours
    const std::int64_t last = *number;
    {
      std::lock_guard lock(mutex_);
      const auto it = waiting_.find(id);
      if (it == waiting_.end() || std::none_of(it->second.begin(), it->second.end(),
                                               [&](const Waiter& w) { return w.after < last; }))
        return;
    }
    wakeLater(id);
  }

  // Called only on the listener thread, which is what allows the fallback to use listenConn_
  // without a lock.
  void wakeLater(const std::string& id) {
    const bool queued = jobs_->submit([this, id] {
      try {
        auto lease = conns_.take();
        wakeMatch(*lease, id);
      } catch (const std::exception& e) {
        if (log_) log_(std::string("online: ") + e.what());
      }
    });
    if (!queued) {
      try {
        wakeMatch(*listenConn_, id);
      } catch (const std::exception& e) {
        if (log_) log_(std::string("online: ") + e.what());
      }
    }
  }

  // The listening connection broke: a new one, and every match with polls
  // held here is read again (a notification may have been lost meanwhile).
  void reconnect() {
    // Also spaces out the attempts while the database is down, as listen() comes straight back
    // here after a failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(LISTEN_WAIT_MS));
    try {
      auto fresh = std::make_unique<Pg>(settings_.sharedDb);
      exec(*fresh, (std::string("LISTEN ") + CHANNEL).c_str());
      // Replaced only after LISTEN worked, and before the matches are listed. An event committed
      // earlier is found by the reads below, and one committed later is notified, so nothing falls
      // between.
      listenConn_ = std::move(fresh);
    } catch (const StoreError& e) {
      if (log_) log_(std::string("online: the listener: ") + e.what());
      return;
    }
    // The ids are copied because wakeLater may run wakeMatch on this thread, which locks the same
    // mutex.
    std::vector<std::string> ids;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, list] : waiting_)
        ids.push_back(id);
    }
    for (const std::string& id : ids)
      wakeLater(id);
  }

  // ---- The clock --------------------------------------------------------------------------

  void clockLoop() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      stop_.wait_for(lock, HALL_TICK);
      // Goes back to the loop's test, which ends the thread on quit_. During a close without quit_
      // it idles here.
      if (quit_ || stopping_) continue;
      // The mutex is released for the database work, since both calls below wait on the network
      // and expirePolls locks it itself.
      lock.unlock();
      try {
        auto lease = conns_.take();
        expirePolls(*lease);
        claimDue(*lease);
      } catch (const std::exception& e) {
        if (log_) log_(std::string("online: the clock: ") + e.what());
      }
      lock.lock();
    }
  }

  // Polls that waited their time are answered with nothing new.
  void expirePolls(Pg& c) {
    // Polls are moved out under the lock first and answered afterwards, so a slow read does not
    // hold up the others and no other path can answer them too.
    std::vector<std::pair<std::string, Waiter>> due;
    {
      std::lock_guard lock(mutex_);
      const auto now = Clock::now();
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        std::erase_if(it->second, [&](Waiter& w) {
          if (now < w.until) return false;
          due.emplace_back(it->first, std::move(w));
          --polls_;
          return true;
        });
        it = it->second.empty() ? waiting_.erase(it) : std::next(it);
      }
    }
    for (auto& [id, w] : due) {
      std::optional<proto::EventsReply> got;
      try {
        // Read once more, since an event may have been committed whose wake has not run yet. If
        // the read fails, the poll is still answered, with its own position.
        got = readEvents(c, id, w.after);
      } catch (const StoreError&) {
      }
      w.reply(got ? jsonReply(proto::eventsJson(*got)) : nothingNew(id, w.after));
    }
  }

  // The matches whose deadline has come, each claimed by one process.
  void claimDue(Pg& c) {
    const Ms now = nowMs();
    // SKIP LOCKED passes over rows that another process's clock or a running request holds, so
    // clocks do not wait for one another. A row skipped while still due is found at a later look.
    // The earliest deadlines go first when more are due than one batch takes.
    const std::string sql = std::string("SELECT ") + MATCH_COLUMNS +
                            " FROM online_matches WHERE deadline <= $1 ORDER BY deadline "
                            "LIMIT $2 FOR UPDATE SKIP LOCKED";
    Txn tx(c);
    const PgResult due = exec(c, sql.c_str(), {str(now), str(CLAIM_BATCH)});
    for (int i = 0; i < due.rows(); ++i) {
      Match m = matchOf(due, i);
      // The shot number is not changed. The cleared flag, or the higher number of a following
      // shot, is what makes putShot refuse the late result.
      if (m.inFlight && now - m.inFlightAt >= settings_.lostShot.count()) {
        // The process playing it went away: the shooter may shoot again,
        // with a fresh shot clock.
        m.inFlight = false;
        m.turnStarted = now;
        if (log_) log_("online: match " + m.id + ": a shot lost in flight was given up");
      }
      if (m.game && !m.game->over() && !m.inFlight) {
        // Seat 0 is looked at first and the loop stops once the game is over, so when both players
        // are gone seat 0 is the one that forfeits.
        for (std::size_t j = 0; j < 2 && !m.game->over(); ++j) {
          const Seat& s = *m.seats[j];
          // A quiet seat counts as gone only when its last request is old enough and no poll of it
          // is still running, so a player who merely waits for the opponent is kept.
          if (now - s.seen >= settings_.seatHold.count() && now >= s.held) {
            m.game->forfeit(static_cast<int>(j), proto::online_text::GONE);
            endIfOver(m);
          }
        }
        if (!m.game->over() && now - m.turnStarted >= settings_.shotClock.count()) {
          m.turnStarted = now;
          // The clock's event, then the game's end when its misses lost it.
          append(m, online_rules::runClockOut(*m.game));
          endIfOver(m);
        }
      }
      const Ms held = std::max(m.seats[0]->held, m.seats[1] ? m.seats[1]->held : 0);
      // Someone waiting alone on a poll keeps the match past its code time, though the code itself
      // no longer admits a new key.
      const bool unjoined = !m.seats[1] && now >= m.codeUntil && now >= m.seats[0]->held;
      const bool stale = now - m.touched >= settings_.keep.count() && now >= held && !m.inFlight;
      if (unjoined || stale) {
        exec(c, "DELETE FROM online_matches WHERE id = $1", {m.id});
      } else {
        // Written even when nothing above applied, because this is what stores a new deadline. A
        // poll may have moved a held time without touching the old deadline, and the match would
        // otherwise come up at each look.
        writeMatch(c, m, settings_);
      }
    }
    tx.commit();
  }

  HallSettings settings_;
  OnlineHall::Log log_;
  Connections conns_;
  std::unique_ptr<Pg> listenConn_;  // the listener's own
  // Guards waiting_, polls_, nextWaiter_ and stopping_. It is not held during database calls or
  // while replies are sent.
  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<Waiter>> waiting_;  // match id → its polls held here
  std::size_t polls_ = 0;
  std::uint64_t nextWaiter_ = 0;
  bool stopping_ = false;
  // Atomic because the listener reads it without the mutex.
  std::atomic<bool> quit_{false};
  std::condition_variable stop_;
  std::unique_ptr<StorePool> jobs_;
  std::unique_ptr<StorePool> shots_;
  std::thread listener_;
  std::thread clock_;
};

}  // namespace

// The hall is live on return, with its connections open and both threads running. A failing LISTEN
// leaves here as a StoreError.
std::unique_ptr<OnlineService> openSharedHall(HallSettings settings, OnlineHall::Log log) {
  return std::make_unique<SharedHall>(std::move(settings), std::move(log));
}

}  // namespace caromi::site
