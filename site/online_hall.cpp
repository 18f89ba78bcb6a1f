// Sections: the records; forms and helpers; the hall's life; entering a
// match (invite, join, quick); a seat's requests (shot, aim, say, leave,
// rematch); events and polls; the clock.
#include "site/online_hall.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>

#include "site/online_forms.h"
#include "site/sync_rules.h"

namespace caromi::site {

using nlohmann::json;
using proto::Event;
using proto::EventKind;

// ---- The records ------------------------------------------------------------------

struct OnlineHall::Seat {
  std::string keyHash, name, token;
  // Time of the seat's last request. tick() forfeits a running game when this is older than
  // seatHold and the seat has no poll waiting.
  Clock::time_point seen;
  online_rules::Time lastAim{}, lastSay{};  // since the clock's epoch
  // How many of the match's waiters belong to this seat; events() counts up, wake() and tick()
  // count down.
  int polls = 0;
  bool rematch = false;
};

// A long poll held open until an event numbered above `after` is appended or `until` passes.
struct OnlineHall::Waiter {
  int seat = 0;
  std::int64_t after = 0;
  Clock::time_point until;
  Reply reply;
};

// One match, from the invite or quick request that opens it until tick() removes it. Its fields
// are read and changed under mutex_. It is held by shared_ptr, so a shot being played keeps it
// alive.
struct OnlineHall::Match {
  std::string id, code;
  bool quick = false;
  Clock::time_point created, touched, codeUntil;
  // Seat 0 opened the match and seat 1 joined it. Filling seat 1 and starting the first game
  // happen under one lock, so a match with two seats has had a game.
  std::array<std::optional<Seat>, 2> seats;
  std::optional<proto::OnlineGame> game;
  // A shot takes this number along and compares it on its return, so that it is not applied to a
  // later game.
  int gameNo = 0;
  int breaker = 0;
  Clock::time_point turnStarted;
  // Set while a pool thread plays a shot outside the lock. Other shots are refused meanwhile, and
  // tick() leaves the game alone.
  bool shotInFlight = false;
  std::vector<Event> events;
  // Number of the newest event. It never goes back, even when an older aim is erased, so numbers
  // are unique but may have gaps.
  std::int64_t lastN = 0;
  std::vector<Waiter> waiters;
};

// The forms both halls share (site/online_forms.h).
using namespace online_forms;

// ---- The hall's life ---------------------------------------------------------------------

OnlineHall::OnlineHall(HallSettings settings, RatingKeeper& keeper, Log log)
    : settings_(settings),
      keeper_(keeper),
      log_(std::move(log)),
      shots_(std::make_unique<StorePool>(std::max(1, settings.shotThreads),
                                         std::max<std::size_t>(1, settings.shotQueue))) {
  // The mutex is released around tick(), which takes it itself. The second look at stopping_ saves
  // a last pass once close() has woken the wait.
  clock_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      stop_.wait_for(lock, HALL_TICK);
      if (stopping_) break;
      lock.unlock();
      tick();
      lock.lock();
    }
  });
}

// Answers every waiting poll and lets no new one wait; entering is refused from here on. A second
// call, as from the destructor, finds no waiters left.
void OnlineHall::close() {
  // Replies are gathered under the mutex and called after it is released, so that a slow reply
  // holds up no other match.
  Sends sends;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [id, m] : matches_)
      wake(*m, sends, true);
  }
  stop_.notify_all();
  for (auto& [reply, res] : sends)
    reply(std::move(res));
}

// The order matters: close() first, so that no new rating read is counted, then the reads, the
// clock thread and the shot pool, all while the mutex and the maps that their work uses still
// exist.
OnlineHall::~OnlineHall() {
  close();
  {
    // Reads of ratings still running on the store's threads come back here.
    std::unique_lock lock(mutex_);
    readsDone_.wait(lock, [this] { return reading_ == 0; });
  }
  clock_.join();
  shots_.reset();
}

bool OnlineHall::routes(const std::string& path) {
  return path.starts_with(PREFIX);
}

// Polls go to events(), requests for a seat to enter(), and those that need a seat's token to
// seatRoute(). The answer may come later and from another thread.
void OnlineHall::handle(const Request& req, Reply reply) {
  online_rules::dispatch(
      req, reply, [&](const std::string&) { events(req, reply); },
      [&](const std::string& route) { enter(req, reply, route); },
      [&](const std::string& route) { seatRoute(req, reply, route); });
}

// ---- Entering a match ----------------------------------------------------------------------

std::shared_ptr<OnlineHall::Match> OnlineHall::newMatch(Clock::time_point now) {
  auto m = std::make_shared<Match>();
  // The id must be free, as storing under a taken one would replace a running match.
  do {
    m->id = "m" + randomHex(MATCH_ID_BYTES);
  } while (matches_.contains(m->id));
  m->created = m->touched = now;
  // Quick matches get this limit too: tick() drops a match that no one has joined by then.
  m->codeUntil = now + settings_.invite;
  matches_[m->id] = m;
  return m;
}

// First half of entering: it checks the body and asks for the stored rating. seat() does the rest
// in the callback.
void OnlineHall::enter(const Request& req, Reply& reply, const std::string& route) {
  auto parsed = proto::readEnter(req.body, route == "join");
  if (auto* bad = std::get_if<proto::BadInput>(&parsed)) return reply(refused(400, bad->message));
  // Shared, because the callback may run after this function has returned.
  auto r = std::make_shared<proto::EnterRequest>(std::move(std::get<proto::EnterRequest>(parsed)));
  std::string hash = keyHash(r->player);
  // The stored rating is read off the network threads; the seat is taken
  // on the thread that read it.
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return reply(busy());
    ++reading_;  // the hall is not torn down before the read is answered
  }
  keeper_.rating(hash, [this, r, hash, route, reply](std::optional<proto::Rating> kept) {
    if (kept)
      seat(*r, hash, route, *kept, reply);
    else
      reply(busy());
    std::lock_guard lock(mutex_);
    // Notified with the mutex held, so the destructor cannot get past its wait and destroy the
    // condition variable during this call.
    if (--reading_ == 0) readsDone_.notify_all();
  });
}

// Second half of entering: finds or opens the match and fills the seat under one hold of the
// mutex, so two players cannot take the same free seat.
void OnlineHall::seat(const proto::EnterRequest& r, const std::string& hash,
                      const std::string& route, const proto::Rating& kept, const Reply& reply) {
  const auto now = Clock::now();
  Sends sends;
  Response res;
  {
    std::lock_guard lock(mutex_);
    // The hall may have closed while the rating was read.
    if (stopping_) return reply(busy());
    // A game that ended here and is not yet written is newer than the store.
    ratings_.try_emplace(hash, kept);
    const auto seatReply = [&](const Match& m, int seat) {
      return online_rules::seatReply(m.id, seat, m.seats[static_cast<std::size_t>(seat)]->token,
                                     m.code);
    };
    // Fills a seat with a fresh token, `st_` and 32 hex digits, by which later requests are
    // matched to the seat.
    const auto sit = [&](Match& m, int seat) {
      Seat s{.keyHash = hash, .name = r.name, .token = "st_" + randomHex(TOKEN_BYTES), .seen = now};
      m.seats[static_cast<std::size_t>(seat)] = std::move(s);
      m.touched = now;
    };
    // A key that holds a seat in the match gets it back.
    const auto held = [&](const Match& m) { return online_rules::seatHeldBy(m.seats, hash); };
    if (route == "join") {
      // The code leads to an id and the id to the match; if either is missing the answer is 404.
      const auto code = codes_.find(r.code);
      const auto it = code == codes_.end() ? matches_.end() : matches_.find(code->second);
      if (it == matches_.end()) return reply(refused(404, "no match has this code"));
      Match& m = *it->second;
      // Tested before the full and expired cases, so a player who repeats a join gets the same
      // token back even when the game is running.
      if (const int seat = held(m); seat >= 0) {
        m.seats[static_cast<std::size_t>(seat)]->seen = now;
        res = seatReply(m, seat);
      } else if (m.seats[1]) {
        return reply(refused(409, "this match already has two players"));
      } else if (now >= m.codeUntil) {
        return reply(refused(STATUS_GONE, "this code has expired"));
      } else {
        // The seat is filled before startGame(), which reads both, and wake() follows the new
        // event, so the opener's waiting poll carries it.
        sit(m, 1);
        startGame(m, now);
        wake(m, sends);
        res = seatReply(m, 1);
      }
    } else if (route == "quick") {
      // A repeated quick request leads back to the key's own match, waiting or running, rather
      // than opening a second one.
      if (auto own = quick_.find(hash); own != quick_.end() && matches_.contains(own->second)) {
        Match& m = *matches_[own->second];
        const int seat = held(m);
        m.seats[static_cast<std::size_t>(seat)]->seen = now;
        res = seatReply(m, seat);
      } else {
        if (matches_.size() >= settings_.maxMatches) return reply(busy());
        const proto::Rating mine = ratings_.contains(hash) ? ratings_[hash] : proto::START_RATING;
        // The waiting match closest in rating, within range (any, once
        // either side has waited long enough).
        std::shared_ptr<Match> best;
        double bestGap = 0;
        for (auto& [id, m] : matches_) {
          // Only matches with a lone player in seat 0 are candidates, and never the asker's own.
          if (!m->quick || m->seats[1] || !m->seats[0] || m->seats[0]->keyHash == hash) continue;
          const auto& other = m->seats[0]->keyHash;
          const double theirs = ratings_.contains(other) ? ratings_[other].rating : 1500;
          const double gap = std::abs(theirs - mine.rating);
          // The wait is the age of the match, as the asker has only just come. Past quickWiden any
          // gap will do, though the nearest match still wins; a gap exactly at the range is
          // accepted without waiting.
          const bool wide = now - m->created >= settings_.quickWiden;
          if (!wide && gap > proto::QUICK_START_RATING_RANGE) continue;
          // Strictly smaller, so the first of equals stays: gaps of 80, 30 and 30 choose the
          // second match.
          if (!best || gap < bestGap) {
            best = m;
            bestGap = gap;
          }
        }
        if (best) {
          sit(*best, 1);
          quick_[hash] = best->id;
          startGame(*best, now);
          wake(*best, sends);
          res = seatReply(*best, 1);
        } else {
          auto m = newMatch(now);
          m->quick = true;
          sit(*m, 0);
          quick_[hash] = m->id;
          res = seatReply(*m, 0);
        }
      }
    } else {  // invite
      if (matches_.size() >= settings_.maxMatches) return reply(busy());
      std::string code;
      // Draws again while the code is taken, up to CODE_TRIES times. The test after the loop tells
      // a free last draw from giving up.
      for (int i = 0; i < CODE_TRIES && (code.empty() || codes_.contains(code)); ++i)
        code = proto::inviteCode(randombytes_uniform(CODE_RANGE));
      if (codes_.contains(code)) return reply(busy());
      // Opened only once a free code is found, so a refusal leaves no match behind.
      auto m = newMatch(now);
      m->code = code;
      codes_[code] = m->id;
      sit(*m, 0);
      res = seatReply(*m, 0);
    }
  }
  for (auto& [waiting, out] : sends)
    waiting(std::move(out));
  reply(std::move(res));
}

// Starts the first game and each rematch. Needs the mutex held and both seats filled.
void OnlineHall::startGame(Match& m, Clock::time_point now) {
  // The ratings the keys have here as the game starts.
  std::array<double, 2> ratings{};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto it = ratings_.find(m.seats[i]->keyHash);
    ratings[i] = it == ratings_.end() ? proto::START_RATING.rating : it->second.rating;
  }
  Event e = online_rules::startGame(m.game, m.gameNo, m.breaker,
                                    {m.seats[0]->name, m.seats[1]->name}, ratings);
  // The first turn's shot clock runs from here.
  m.turnStarted = now;
  // Offers are used up by the game they start; the next rematch needs new ones.
  for (auto& seat : m.seats)
    seat->rematch = false;
  append(m, std::move(e));
}

// Numbers and stores an event but wakes no one: callers append all events of one change and then
// call wake(), so a poll gets them together. The reference holds only until the log changes again.
Event& OnlineHall::append(Match& m, Event event) {
  // With lastN at 7 and the seat's old aim at 6, the old one goes and the new one becomes 8,
  // leaving 7 and 8 in the log.
  if (event.kind == EventKind::aim) {
    // Only the seat's latest aim is kept.
    std::erase_if(m.events,
                  [&](const Event& e) { return e.kind == EventKind::aim && e.seat == event.seat; });
  }
  event.n = ++m.lastN;
  m.events.push_back(std::move(event));
  return m.events.back();
}

// Settles a game that has just ended: new ratings, their hand-over to the keeper and the closing
// event. It returns at once when there is no game or it still runs, so it can follow any step that
// might end one.
void OnlineHall::endIfOver(Match& m) {
  if (!m.game || !m.game->over()) return;
  std::array<proto::Rating, 2> before{};
  // Both ratings are read before either is replaced, so endOf() sees the two as they stood before
  // the result.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto it = ratings_.find(m.seats[i]->keyHash);
    before[i] = it == ratings_.end() ? proto::START_RATING : it->second;
  }
  std::optional<online_rules::GameEnd> end = online_rules::endOf(m.game, before);
  std::vector<KeptRating> kept;
  for (std::size_t i = 0; i < 2; ++i) {
    const Seat& s = *m.seats[i];
    // Kept here at once, so a rematch or the next pairing uses the new rating without waiting for
    // the store.
    ratings_[s.keyHash] = end->after[i];
    kept.push_back({.keyHash = s.keyHash, .name = s.name, .rating = end->after[i], .games = 0});
    // The key is free to look for another quick opponent, while this match stays open for a
    // rematch.
    if (m.quick) quick_.erase(s.keyHash);
  }
  // Written later by the keeper; the event is in the log at once.
  keeper_.keep(std::move(kept));
  append(m, std::move(end->over));
}

// ---- A seat's requests ------------------------------------------------------------------------

void OnlineHall::seatRoute(const Request& req, Reply& reply, const std::string& route) {
  // All seat routes begin alike: the body names the match, and the token in the header alone
  // decides which seat is asking.
  auto parsed = proto::readSeatRequest(req.body);
  if (auto* bad = std::get_if<proto::BadInput>(&parsed)) return reply(refused(400, bad->message));
  const auto& r = std::get<proto::SeatRequest>(parsed);
  const std::string token = req.header(proto::SEAT_HEADER);
  const auto now = Clock::now();
  Sends sends;
  // An accepted aim, say, leave or rematch answers 204; what it changed reaches the players as
  // events. A shot has a reply of its own.
  Response res = done204();
  {
    std::lock_guard lock(mutex_);
    const auto it = matches_.find(r.match);
    if (it == matches_.end()) return reply(refused(404, "no such match"));
    Match& m = *it->second;
    const int seat = online_rules::seatOfToken(m.seats, token);
    if (seat < 0) return reply(online_rules::notThisMatch());
    Seat& s = *m.seats[static_cast<std::size_t>(seat)];
    // Set before the request is judged, so even a refused one shows that the player is there and
    // puts off the forfeit.
    s.seen = now;
    m.touched = now;
    if (route == "shot") {
      if (!r.shot) return reply(refused(400, "a shot request needs `shot`"));
      if (!m.game) return reply(refused(409, "the game has not started"));
      if (m.shotInFlight) return reply(refused(409, "a shot is being played"));
      // Checked before queueing, so a shot against the rules takes no pool thread.
      const proto::ShotCheck check = m.game->check(seat, *r.shot);
      if (check.status != 0) return reply(refused(check.status, check.why));
      m.shotInFlight = true;
      auto match = it->second;
      // The job plays a copy of the game without the mutex, so a long shot holds up no other
      // match, and takes the mutex only to put the result back.
      const bool queued = shots_->submit(
          [this, match, seat, shot = *r.shot, game = *m.game, gameNo = m.gameNo, reply]() mutable {
            const SettleResult result = game.shoot(seat, shot);
            Sends woken;
            Response out;
            {
              std::lock_guard inner(mutex_);
              // Cleared whatever the outcome; left set, it would refuse further shots and stop the
              // match's shot clock for good.
              match->shotInFlight = false;
              // The match may have moved on while the mutex was free. The result counts only if
              // the same game is still running.
              if (match->gameNo != gameNo || !match->game || match->game->over()) {
                out = refused(409, "the game ended while the shot was played");
              } else {
                match->game = std::move(game);
                // The next turn is timed from here, so the time spent computing the shot is
                // charged to neither player.
                match->turnStarted = Clock::now();
                // One below the shot's own number, so the shooter's reply holds the shot and
                // whatever follows it. With lastN at 12 the shot becomes 13 and `from` is 12; a
                // game end, 14, is included too.
                const std::int64_t from =
                    append(*match, online_rules::shotEvent(*match->game, seat, shot, result)).n - 1;
                endIfOver(*match);
                out = eventsReply(*match, from);
                wake(*match, woken);
              }
            }
            for (auto& [waiting, answer] : woken)
              waiting(std::move(answer));
            reply(std::move(out));
          });
      // A job that was not queued will not clear the flag, so it is cleared here.
      if (!queued) {
        m.shotInFlight = false;
        return reply(busy());
      }
      // The job sends the answer; going on would reply a second time.
      return;
    }
    if (route == "aim") {
      auto aimed =
          online_rules::aim(r, m.game, m.shotInFlight, seat, now.time_since_epoch(), s.lastAim);
      // There are three outcomes: a refusal, an event to append, or no event, where the answer is
      // 204 and nothing is logged.
      if (auto* no = std::get_if<Response>(&aimed)) return reply(std::move(*no));
      if (auto& e = std::get<std::optional<Event>>(aimed)) {
        append(m, std::move(*e));
        wake(m, sends);
      }
    } else if (route == "say") {
      auto said = online_rules::say(r, m.events.size(), seat, now.time_since_epoch(), s.lastSay);
      if (auto* no = std::get_if<Response>(&said)) return reply(std::move(*no));
      append(m, std::get<Event>(std::move(said)));
      wake(m, sends);
    } else if (route == "leave") {
      const auto forfeited = online_rules::leave(m.game, m.shotInFlight, seat);
      if (auto* no = std::get_if<Response>(&forfeited)) return reply(*no);
      // A game forfeited ends before the seat's `left`.
      if (std::get<bool>(forfeited)) endIfOver(m);
      // The seat stays filled and its token still reads events. The rematch branch looks for this
      // event.
      append(m, online_rules::leftEvent(seat));
      if (m.quick) quick_.erase(s.keyHash);
      if (!m.seats[1]) {
        // No one joined yet: the match takes no one now (its code and its
        // place in quick pairing go), and the clock drops it.
        if (!m.code.empty()) codes_.erase(m.code);
        m.quick = false;
        // tick() removes a match without a second player once codeUntil is reached and no poll
        // waits, so the next pass takes it.
        m.codeUntil = now;
      }
      wake(m, sends);
    } else {  // rematch
      // Only older aims are ever erased from the log, so it still shows whether either seat has
      // left.
      const bool left = std::any_of(m.events.begin(), m.events.end(),
                                    [&](const Event& e) { return e.kind == EventKind::left; });
      if (auto no =
              online_rules::rematchRefused(m.game, m.seats[1].has_value(), left, m.events.size()))
        return reply(std::move(*no));
      auto offer = online_rules::offerRematch(
          seat, s.rematch, m.seats[static_cast<std::size_t>(1 - seat)]->rematch, m.breaker);
      // Without an event nothing has changed for the other player, so no poll is woken and the
      // reply is still 204.
      if (offer.offered) {
        // The offer, then the game it starts.
        append(m, std::move(*offer.offered));
        if (offer.starts) startGame(m, now);
        wake(m, sends);
      }
    }
  }
  for (auto& [waiting, out] : sends)
    waiting(std::move(out));
  reply(std::move(res));
}

// ---- Events and polls -------------------------------------------------------------------------

Response OnlineHall::eventsReply(const Match& m, std::int64_t after) {
  // The one form for polls answered early, late or at closing, and for a played shot. Needs the
  // mutex held.
  return online_rules::eventsReply(m.lastN, online_rules::turnOf(m.game, m.shotInFlight), m.events,
                                   after);
}

// Moves the replies of polls that have something new into `sends`, for the caller to call after
// unlocking. With `after` 7 a poll stays while lastN is 7 and goes at 8; `every` releases it
// regardless. Both poll counts drop with the waiter, which keeps the limits in events() right.
void OnlineHall::wake(Match& m, Sends& sends, bool every) {
  std::erase_if(m.waiters, [&](Waiter& w) {
    if (!every && w.after >= m.lastN) return false;
    sends.emplace_back(std::move(w.reply), eventsReply(m, w.after));
    --m.seats[static_cast<std::size_t>(w.seat)]->polls;
    --polls_;
    return true;
  });
}

void OnlineHall::events(const Request& req, Reply& reply) {
  auto asked = online_rules::readEventsAsk(req);
  if (auto* no = std::get_if<Response>(&asked)) return reply(std::move(*no));
  const std::int64_t after = std::get<online_rules::EventsAsk>(asked).after;
  const std::string token = req.header(proto::SEAT_HEADER);
  // Held from the look at lastN until the waiter is stored, so no event can slip in between and
  // leave the poll asleep.
  std::lock_guard lock(mutex_);
  const auto it = matches_.find(std::get<online_rules::EventsAsk>(asked).match);
  if (it == matches_.end()) return reply(refused(404, "no such match"));
  Match& m = *it->second;
  const int seat = online_rules::seatOfToken(m.seats, token);
  if (seat < 0) return reply(online_rules::notThisMatch());
  Seat& s = *m.seats[static_cast<std::size_t>(seat)];
  const auto now = Clock::now();
  s.seen = now;
  // A poll that is behind is answered at once. So is any poll while closing, since neither close()
  // nor the clock would come back to it.
  if (after < m.lastN || stopping_) return reply(eventsReply(m, after));
  // Only polls that would wait count towards the two limits, the hall's and the seat's.
  if (polls_ >= settings_.maxPolls) return reply(busy());
  if (s.polls >= MAX_POLLS_PER_SEAT)
    return reply(refused(STATUS_TOO_MANY,
                         "a seat holds at most " + std::to_string(MAX_POLLS_PER_SEAT) + " polls"));
  ++s.polls;
  ++polls_;
  m.waiters.push_back(
      {.seat = seat, .after = after, .until = now + settings_.poll, .reply = reply});
}

// ---- The clock --------------------------------------------------------------------------------

void OnlineHall::tick() {
  // One pass over the matches: overdue polls, absent players, the shot clock, then removal.
  // Replies go out after the mutex is released.
  Sends sends;
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (auto it = matches_.begin(); it != matches_.end();) {
      Match& m = *it->second;
      // Polls that waited their time are answered with nothing new.
      std::erase_if(m.waiters, [&](Waiter& w) {
        if (now < w.until) return false;
        sends.emplace_back(std::move(w.reply), eventsReply(m, w.after));
        --m.seats[static_cast<std::size_t>(w.seat)]->polls;
        --polls_;
        return true;
      });
      // A shot being played pauses both limits: its copy of the game will replace this one, and a
      // missed turn recorded here would be lost.
      if (m.game && !m.game->over() && !m.shotInFlight) {
        // Stops once the game is over, so if both players are gone, seat 0 is the one that
        // forfeits and the game is settled once.
        for (int i = 0; i < 2 && !m.game->over(); ++i) {
          const Seat& s = *m.seats[static_cast<std::size_t>(i)];
          // A waiting poll counts as presence. `seen` dates from a poll's start, not its answer,
          // so seatHold must be longer than the poll time for a player who polls without pause.
          if (s.polls == 0 && now - s.seen >= settings_.seatHold) {
            m.game->forfeit(i, proto::online_text::GONE);
            endIfOver(m);
          }
        }
        if (!m.game->over() && now - m.turnStarted >= settings_.shotClock) {
          // Restarted at once, so the next turn has its full time and the clock does not fire
          // again at the next tick.
          m.turnStarted = now;
          // The clock's event, then the game's end when its misses lost it.
          append(m, online_rules::runClockOut(*m.game));
          endIfOver(m);
        }
        // Called after both checks, so a missed turn and the end it brings arrive in one reply.
        wake(m, sends);
      }
      const bool unjoined = !m.seats[1] && now >= m.codeUntil;
      // Polls do not move `touched`, so a match with a poll still waiting is spared separately.
      const bool stale = now - m.touched >= settings_.keep && m.waiters.empty();
      // Both cases ask for no waiters, because erasing the match would drop their replies
      // unanswered.
      if ((unjoined && m.waiters.empty()) || (stale && !m.shotInFlight)) {
        // The code goes with its match; left in codes_, it could not be drawn again.
        if (!m.code.empty()) codes_.erase(m.code);
        for (auto& seat : m.seats)
          if (seat && m.quick) quick_.erase(seat->keyHash);
        it = matches_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [reply, res] : sends)
    reply(std::move(res));
}

}  // namespace caromi::site
