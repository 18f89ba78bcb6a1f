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
  Clock::time_point seen;
  Clock::time_point lastAim{}, lastSay{};
  int polls = 0;
  bool rematch = false;
};

struct OnlineHall::Waiter {
  int seat = 0;
  std::int64_t after = 0;
  Clock::time_point until;
  Reply reply;
};

struct OnlineHall::Match {
  std::string id, code;
  bool quick = false;
  Clock::time_point created, touched, codeUntil;
  std::array<std::optional<Seat>, 2> seats;
  std::optional<proto::OnlineGame> game;
  int gameNo = 0;
  int breaker = 0;
  Clock::time_point turnStarted;
  bool shotInFlight = false;
  std::vector<Event> events;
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

void OnlineHall::close() {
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

void OnlineHall::handle(const Request& req, Reply reply) {
  const std::string route = req.path.substr(PREFIX.size());
  if (req.method == "GET" && route == "events") return events(req, reply);
  if (req.method != "POST") return reply(failure(404, "not found"));
  if (req.body.size() > proto::MAX_ONLINE_REQUEST_BYTES)
    return reply(failure(413, "an online request is at most " +
                                  std::to_string(proto::MAX_ONLINE_REQUEST_BYTES) + " bytes"));
  if (route == "invite" || route == "join" || route == "quick") return enter(req, reply, route);
  if (route == "shot" || route == "aim" || route == "say" || route == "leave" || route == "rematch")
    return seatRoute(req, reply, route);
  reply(failure(404, "not found"));
}

// ---- Entering a match ----------------------------------------------------------------------

std::shared_ptr<OnlineHall::Match> OnlineHall::newMatch(Clock::time_point now) {
  auto m = std::make_shared<Match>();
  do {
    m->id = "m" + randomHex(MATCH_ID_BYTES);
  } while (matches_.contains(m->id));
  m->created = m->touched = now;
  m->codeUntil = now + settings_.invite;
  matches_[m->id] = m;
  return m;
}

void OnlineHall::enter(const Request& req, Reply& reply, const std::string& route) {
  auto parsed = proto::readEnter(req.body, route == "join");
  if (auto* bad = std::get_if<proto::BadInput>(&parsed)) return reply(failure(400, bad->message));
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
    if (--reading_ == 0) readsDone_.notify_all();
  });
}

void OnlineHall::seat(const proto::EnterRequest& r, const std::string& hash,
                      const std::string& route, const proto::Rating& kept, const Reply& reply) {
  const auto now = Clock::now();
  Sends sends;
  Response res;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return reply(busy());
    // A game that ended here and is not yet written is newer than the store.
    ratings_.try_emplace(hash, kept);
    const auto seatReply = [&](const Match& m, int seat) {
      const proto::SeatReply out{.match = m.id,
                                 .seat = seat,
                                 .token = m.seats[static_cast<std::size_t>(seat)]->token,
                                 .code = m.code};
      return jsonReply(proto::seatReplyJson(out));
    };
    const auto sit = [&](Match& m, int seat) {
      Seat s{.keyHash = hash, .name = r.name, .token = "st_" + randomHex(TOKEN_BYTES), .seen = now};
      m.seats[static_cast<std::size_t>(seat)] = std::move(s);
      m.touched = now;
    };
    // A key that holds a seat in the match gets it back.
    const auto held = [&](const Match& m) {
      for (int i = 0; i < 2; ++i)
        if (m.seats[static_cast<std::size_t>(i)] &&
            m.seats[static_cast<std::size_t>(i)]->keyHash == hash)
          return i;
      return -1;
    };
    if (route == "join") {
      const auto code = codes_.find(r.code);
      const auto it = code == codes_.end() ? matches_.end() : matches_.find(code->second);
      if (it == matches_.end()) return reply(failure(404, "no match has this code"));
      Match& m = *it->second;
      if (const int seat = held(m); seat >= 0) {
        m.seats[static_cast<std::size_t>(seat)]->seen = now;
        res = seatReply(m, seat);
      } else if (m.seats[1]) {
        return reply(failure(409, "this match already has two players"));
      } else if (now >= m.codeUntil) {
        return reply(failure(STATUS_GONE, "this code has expired"));
      } else {
        sit(m, 1);
        startGame(m, now);
        wake(m, sends);
        res = seatReply(m, 1);
      }
    } else if (route == "quick") {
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
          if (!m->quick || m->seats[1] || !m->seats[0] || m->seats[0]->keyHash == hash) continue;
          const auto& other = m->seats[0]->keyHash;
          const double theirs = ratings_.contains(other) ? ratings_[other].rating : 1500;
          const double gap = std::abs(theirs - mine.rating);
          const bool wide = now - m->created >= settings_.quickWiden;
          if (!wide && gap > proto::QUICK_START_RATING_RANGE) continue;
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
      for (int i = 0; i < CODE_TRIES && (code.empty() || codes_.contains(code)); ++i)
        code = proto::inviteCode(randombytes_uniform(CODE_RANGE));
      if (codes_.contains(code)) return reply(busy());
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

void OnlineHall::startGame(Match& m, Clock::time_point now) {
  ++m.gameNo;
  std::uint32_t seed = 0;
  randombytes_buf(&seed, sizeof seed);
  const std::array<std::string, 2> names{m.seats[0]->name, m.seats[1]->name};
  m.game.emplace(seed, names, m.breaker);
  m.turnStarted = now;
  for (auto& seat : m.seats)
    seat->rematch = false;
  Event e;
  e.kind = EventKind::start;
  e.seed = seed;
  e.names = names;
  e.game = m.gameNo;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto it = ratings_.find(m.seats[i]->keyHash);
    e.ratings[i] = it == ratings_.end() ? proto::START_RATING.rating : it->second.rating;
  }
  e.state = m.game->state();
  e.hash = m.game->hash();
  append(m, std::move(e));
}

Event& OnlineHall::append(Match& m, Event event) {
  if (event.kind == EventKind::aim) {
    // Only the seat's latest aim is kept.
    std::erase_if(m.events,
                  [&](const Event& e) { return e.kind == EventKind::aim && e.seat == event.seat; });
  }
  event.n = ++m.lastN;
  m.events.push_back(std::move(event));
  return m.events.back();
}

void OnlineHall::endIfOver(Match& m) {
  if (!m.game || !m.game->over()) return;
  const Game& g = m.game->game();
  Event e;
  e.kind = EventKind::over;
  e.winner = g.winner;
  e.reason = g.reason;
  std::array<proto::Rating, 2> before{};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto it = ratings_.find(m.seats[i]->keyHash);
    before[i] = it == ratings_.end() ? proto::START_RATING : it->second;
  }
  std::vector<KeptRating> kept;
  for (std::size_t i = 0; i < 2; ++i) {
    const bool won = static_cast<int>(i) == g.winner;
    const proto::Rating after = proto::afterGame(before[i], before[1 - i], won ? 1 : 0);
    ratings_[m.seats[i]->keyHash] = after;
    kept.push_back(
        {.keyHash = m.seats[i]->keyHash, .name = m.seats[i]->name, .rating = after, .games = 0});
    e.before[i] = before[i].rating;
    e.after[i] = after.rating;
    e.points[i] = won ? proto::SEASON_POINTS_WIN : proto::SEASON_POINTS_LOSS;
    if (m.quick) quick_.erase(m.seats[i]->keyHash);
  }
  keeper_.keep(std::move(kept));
  append(m, std::move(e));
}

// ---- A seat's requests ------------------------------------------------------------------------

void OnlineHall::seatRoute(const Request& req, Reply& reply, const std::string& route) {
  auto parsed = proto::readSeatRequest(req.body);
  if (auto* bad = std::get_if<proto::BadInput>(&parsed)) return reply(failure(400, bad->message));
  const auto& r = std::get<proto::SeatRequest>(parsed);
  const std::string token = req.header(proto::SEAT_HEADER);
  const auto now = Clock::now();
  Sends sends;
  Response res = done204();
  {
    std::lock_guard lock(mutex_);
    const auto it = matches_.find(r.match);
    if (it == matches_.end()) return reply(failure(404, "no such match"));
    Match& m = *it->second;
    int seat = -1;
    for (int i = 0; i < 2; ++i)
      if (m.seats[static_cast<std::size_t>(i)] && !token.empty() &&
          m.seats[static_cast<std::size_t>(i)]->token == token)
        seat = i;
    if (seat < 0) return reply(failure(403, "this seat token is not this match's"));
    Seat& s = *m.seats[static_cast<std::size_t>(seat)];
    s.seen = now;
    m.touched = now;
    const bool playing = m.game && !m.game->over();
    if (route == "shot") {
      if (!r.shot) return reply(failure(400, "a shot request needs `shot`"));
      if (!m.game) return reply(failure(409, "the game has not started"));
      if (m.shotInFlight) return reply(failure(409, "a shot is being played"));
      const proto::ShotCheck check = m.game->check(seat, *r.shot);
      if (check.status != 0) return reply(failure(check.status, check.why));
      m.shotInFlight = true;
      auto match = it->second;
      const bool queued = shots_->submit(
          [this, match, seat, shot = *r.shot, game = *m.game, gameNo = m.gameNo, reply]() mutable {
            const SettleResult result = game.shoot(seat, shot);
            Sends woken;
            Response out;
            {
              std::lock_guard inner(mutex_);
              match->shotInFlight = false;
              if (match->gameNo != gameNo || !match->game || match->game->over()) {
                out = failure(409, "the game ended while the shot was played");
              } else {
                match->game = std::move(game);
                match->turnStarted = Clock::now();
                Event e;
                e.kind = EventKind::shot;
                e.seat = seat;
                e.shot = shot;
                e.foul = result.foul;
                e.state = match->game->state();
                e.hash = match->game->hash();
                const std::int64_t from = append(*match, std::move(e)).n - 1;
                endIfOver(*match);
                out = eventsReply(*match, from);
                wake(*match, woken);
              }
            }
            for (auto& [waiting, answer] : woken)
              waiting(std::move(answer));
            reply(std::move(out));
          });
      if (!queued) {
        m.shotInFlight = false;
        return reply(busy());
      }
      return;
    }
    if (route == "aim") {
      if (!r.angle || !r.power) return reply(failure(400, "an aim needs `angle` and `power`"));
      const auto interval = std::chrono::milliseconds(1000 / proto::MAX_AIM_UPDATES_PER_SECOND);
      if (playing && !m.shotInFlight && m.game->toShoot() == seat && now - s.lastAim >= interval) {
        s.lastAim = now;
        Event e;
        e.kind = EventKind::aim;
        e.seat = seat;
        e.angle = *r.angle;
        e.power = *r.power;
        append(m, std::move(e));
        wake(m, sends);
      }
    } else if (route == "say") {
      if (!r.message) return reply(failure(400, "a message request needs `message`"));
      if (now - s.lastSay < SAY_INTERVAL)
        return reply(failure(STATUS_TOO_MANY, "one message a second at most"));
      if (m.events.size() >= MAX_MATCH_EVENTS)
        return reply(failure(409, "this match takes no more messages"));
      s.lastSay = now;
      Event e;
      e.kind = EventKind::say;
      e.seat = seat;
      e.message = *r.message;
      append(m, std::move(e));
      wake(m, sends);
    } else if (route == "leave") {
      if (m.shotInFlight) return reply(failure(409, "a shot is being played"));
      if (playing) {
        m.game->forfeit(seat, proto::online_text::LEFT);
        endIfOver(m);
      }
      Event e;
      e.kind = EventKind::left;
      e.seat = seat;
      append(m, std::move(e));
      if (m.quick) quick_.erase(s.keyHash);
      if (!m.seats[1]) {
        // No one joined yet: the match takes no one now (its code and its
        // place in quick pairing go), and the clock drops it.
        if (!m.code.empty()) codes_.erase(m.code);
        m.quick = false;
        m.codeUntil = now;
      }
      wake(m, sends);
    } else {  // rematch
      if (!m.game || playing || !m.seats[1])
        return reply(failure(409, "a rematch is offered once a game is over"));
      if (std::any_of(m.events.begin(), m.events.end(),
                      [&](const Event& e) { return e.kind == EventKind::left; }))
        return reply(failure(409, "a player has left this match"));
      if (m.events.size() >= MAX_MATCH_EVENTS)
        return reply(failure(409, "this match takes no more games"));
      if (!s.rematch) {
        s.rematch = true;
        Event e;
        e.kind = EventKind::rematch;
        e.seat = seat;
        append(m, std::move(e));
        if (m.seats[0]->rematch && m.seats[1]->rematch) {
          m.breaker = 1 - m.breaker;
          startGame(m, now);
        }
        wake(m, sends);
      }
    }
  }
  for (auto& [waiting, out] : sends)
    waiting(std::move(out));
  reply(std::move(res));
}

// ---- Events and polls -------------------------------------------------------------------------

int OnlineHall::turnOf(const Match& m) const {
  if (!m.game || m.shotInFlight) return -1;
  return m.game->toShoot();
}

Response OnlineHall::eventsReply(const Match& m, std::int64_t after) {
  proto::EventsReply out;
  out.last = m.lastN;
  out.turn = turnOf(m);
  auto from = std::upper_bound(m.events.begin(), m.events.end(), after,
                               [](std::int64_t n, const Event& e) { return n < e.n; });
  for (; from != m.events.end() && out.events.size() < proto::MAX_EVENTS_PER_REPLY; ++from)
    out.events.push_back(*from);
  return jsonReply(proto::eventsJson(out));
}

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
  const std::optional<std::string> id = req.param("match");
  const std::optional<std::int64_t> after = countOf(req.param("after"));
  if (!id || !proto::isMatchId(*id) || !after)
    return reply(failure(400, "ask for events as ?match=ID&after=N"));
  const std::string token = req.header(proto::SEAT_HEADER);
  std::lock_guard lock(mutex_);
  const auto it = matches_.find(*id);
  if (it == matches_.end()) return reply(failure(404, "no such match"));
  Match& m = *it->second;
  int seat = -1;
  for (int i = 0; i < 2; ++i)
    if (m.seats[static_cast<std::size_t>(i)] && !token.empty() &&
        m.seats[static_cast<std::size_t>(i)]->token == token)
      seat = i;
  if (seat < 0) return reply(failure(403, "this seat token is not this match's"));
  Seat& s = *m.seats[static_cast<std::size_t>(seat)];
  const auto now = Clock::now();
  s.seen = now;
  if (*after < m.lastN || stopping_) return reply(eventsReply(m, *after));
  if (polls_ >= settings_.maxPolls) return reply(busy());
  if (s.polls >= MAX_POLLS_PER_SEAT)
    return reply(failure(STATUS_TOO_MANY,
                         "a seat holds at most " + std::to_string(MAX_POLLS_PER_SEAT) + " polls"));
  ++s.polls;
  ++polls_;
  m.waiters.push_back(
      {.seat = seat, .after = *after, .until = now + settings_.poll, .reply = reply});
}

// ---- The clock --------------------------------------------------------------------------------

void OnlineHall::tick() {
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
      if (m.game && !m.game->over() && !m.shotInFlight) {
        for (int i = 0; i < 2 && !m.game->over(); ++i) {
          const Seat& s = *m.seats[static_cast<std::size_t>(i)];
          if (s.polls == 0 && now - s.seen >= settings_.seatHold) {
            m.game->forfeit(i, proto::online_text::GONE);
            endIfOver(m);
          }
        }
        if (!m.game->over() && now - m.turnStarted >= settings_.shotClock) {
          const int seat = m.game->toShoot();
          m.game->clockRanOut();
          m.turnStarted = now;
          Event e;
          e.kind = EventKind::clock;
          e.seat = seat;
          e.state = m.game->state();
          e.hash = m.game->hash();
          append(m, std::move(e));
          endIfOver(m);
        }
        wake(m, sends);
      }
      const bool unjoined = !m.seats[1] && now >= m.codeUntil;
      const bool stale = now - m.touched >= settings_.keep && m.waiters.empty();
      if ((unjoined && m.waiters.empty()) || (stale && !m.shotInFlight)) {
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
