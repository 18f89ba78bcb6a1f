// Figures of the site's online matches on loopback, against one caromi-site
// process (SQLite, or a private PostgreSQL with --engine postgresql):
//   held      N matches (invite and join), both seats long-polling
//             GET /api/online/events: the polls held, errors, and the site's
//             resident memory;
//   shots     matches shooting in turn as fast as their replies come: shots
//             verified a second and the site's CPU time per shot;
//   latency   matches whose seats both wait on their events while one seat
//             shoots or says a message now and then: the time from the POST
//             to the opponent's waiting poll returning the event, p50/p99.
// One event-driven client (epoll over non-blocking sockets) drives every
// connection from one thread. Every figure is bounded in time.
//
//   caromi_online_bench [--seconds S] [--matches N] [--shot-matches N]
//                       [--latency-matches N] [--engine sqlite|postgresql]
//                       [--binary PATH]  (another caromi-site build to measure)
// CAROMI_BENCH_DEBUG=1 prints the site's refusals.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/site/site_figures.h"
#include "tests/site/postgres_cluster.h"
#include "tests/site/test_site.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// How long the shots and the latency figure each measure; the held figure runs by its own limits
// below.
constexpr double DEFAULT_SECONDS = 5.0;
constexpr int DEFAULT_MATCHES = 5000;
constexpr int DEFAULT_SHOT_MATCHES = 64;
constexpr int DEFAULT_LATENCY_MATCHES = 50;
// Matches being entered at once (invite, join and the first poll).
constexpr int SETUP_IN_FLIGHT = 128;
// If the matches are not all entered by then, the held figure goes on with those that are.
constexpr double SETUP_SECONDS_MAX = 90.0;
// Used twice: as the span over which the waiting site's CPU is sampled, and as the pause before
// its descriptors are counted at the end.
constexpr auto SETTLE = std::chrono::milliseconds(1000);
// Replies in this first second are not counted as shots or latencies, as `measuring` is still
// false.
constexpr double WARM_UP_SECONDS = 1.0;
// Descriptors kept back from the limit for the bench's own files.
constexpr rlim_t SPARE_DESCRIPTORS = 64;
// A latency match sends one event every so often, once both polls wait.
constexpr auto LATENCY_GAP = std::chrono::milliseconds(200);
// A little over the one message a second that a seat may send, so that timing jitter does not get
// a say refused.
constexpr auto SAY_EVERY = std::chrono::milliseconds(1100);
// A poll counts as waiting only this long after it was sent. Otherwise an event could reach the
// site before the poll does, and the time would not be that of waking a waiting poll.
constexpr auto POLL_ARMED_BEFORE = std::chrono::milliseconds(20);
constexpr int EPOLL_BATCH = 256;
constexpr std::size_t READ_CHUNK_BYTES = 16 * 1024;
constexpr const char* SEAT_HEADER = "X-Caromi-Seat";

// Zero-padded to a fixed width: 42 gives "lk_bench" and "000000000000042", 15 characters. The
// number may have at most 15 digits, else the length given to the zeros would wrap around.
std::string keyOf(long i) {
  // "lk_" and 20 of the key alphabet: "bench" and the number.
  const std::string n = std::to_string(i);
  return "lk_bench" + std::string(15 - n.size(), '0') + n;
}

// ---- An event-driven HTTP/1.1 client --------------------------------------------

using Done = std::function<void(int status, const std::string& body)>;

// One connection with at most one request outstanding. `out` and `sent` track what is still to be
// written, `in` gathers the reply until it is complete, and `done` is moved out and called once
// for the request. The descriptor may close and reopen between requests, while the Conn itself
// stays.
struct Conn {
  int fd = -1;
  bool busy = false;
  std::string out, in;
  std::size_t sent = 0;
  Done done;
};

// Owns the connections and the epoll set. Callbacks run on the calling thread, inside run() or
// straight from post() and get() when connecting or writing fails at once, so a caller must have
// its state in order before it sends.
class Loop {
 public:
  explicit Loop(int port) : port_(port), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}
  ~Loop() {
    for (auto& c : conns_)
      close(*c);
    ::close(epoll_);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // The Conn is held by pointer, so its address stays good as the vector grows; both the epoll
  // data and the seats keep that address. No socket is opened until the first request.
  Conn* conn() { return conns_.emplace_back(std::make_unique<Conn>()).get(); }
  std::size_t open() const { return open_; }

  // The connection must not be busy: send() overwrites the request and the callback of one still
  // outstanding. A seat that posts while its poll waits therefore needs two connections.
  void post(Conn* c, const std::string& path, const std::string& body, const std::string& seat,
            Done done) {
    send(c,
         "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
             seatLine(seat) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
         std::move(done));
  }
  void get(Conn* c, const std::string& path, const std::string& seat, Done done) {
    send(c, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + seatLine(seat) + "\r\n",
         std::move(done));
  }

  // Runs until `stop` says so or `until` passes, calling `tick` between waits.
  void run(Clock::time_point until, const std::function<bool()>& stop,
           const std::function<void()>& tick = {}) {
    epoll_event events[EPOLL_BATCH];
    while (Clock::now() < until && !stop()) {
      // The 2 ms limit lets `stop`, `until` and `tick` be looked at even when no socket has news.
      // It is also about how late a paced event can be sent on a quiet loop.
      const int n = ::epoll_wait(epoll_, events, EPOLL_BATCH, 2);
      for (int i = 0; i < n; ++i) {
        Conn& c = *static_cast<Conn*>(events[i].data.ptr);
        // A callback run earlier in this batch may have sent on this connection and closed it by
        // failing.
        if (c.fd < 0) continue;
        if (events[i].events & (EPOLLERR | EPOLLHUP)) {
          fail(c);
          continue;
        }
        // Writing comes first: the event that tells of a finished connect is what gets the waiting
        // request out.
        if (events[i].events & EPOLLOUT) writeSome(c);
        // writeSome may have failed and closed the descriptor, so it is looked at again.
        if (c.fd >= 0 && (events[i].events & (EPOLLIN | EPOLLRDHUP))) readSome(c);
      }
      if (tick) tick();
    }
  }

  // Drops outstanding requests without calling their callbacks. Every Conn pointer handed out by
  // conn() is invalid afterwards, so seats must not send through theirs again.
  void closeAll() {
    for (auto& c : conns_)
      close(*c);
    conns_.clear();
  }

 private:
  // An empty seat means no header at all, as for invite and join, which are sent before there is a
  // token.
  static std::string seatLine(const std::string& seat) {
    return seat.empty() ? std::string() : std::string(SEAT_HEADER) + ": " + seat + "\r\n";
  }

  // The request and its callback are stored before connecting, because fail() reports only to a
  // busy connection. A connection closed since its last reply is opened again here, so callers
  // need not care whether the site kept it alive.
  void send(Conn* c, std::string request, Done done) {
    c->out = std::move(request);
    c->sent = 0;
    c->busy = true;
    c->done = std::move(done);
    if (c->fd < 0 && !connect(*c)) return fail(*c);
    writeSome(*c);
  }

  bool connect(Conn& c) {
    // Non-blocking, so connect normally returns EINPROGRESS and one thread can open thousands. The
    // request then goes out when epoll reports the socket writable.
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) return false;
    // Counted as soon as the descriptor exists, so that close() balances it even when the connect
    // below fails.
    ++open_;
    // Without TCP_NODELAY a small write could be held back until earlier data is acknowledged,
    // which would show up in the latencies.
    int yes = 1;
    ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
      return false;
    epoll_event e{};
    // Edge-triggered: a state is reported when it changes, not for as long as it lasts. That is
    // why writeSome and readSome go on until the socket would block; stopping sooner could leave
    // data with no further event to announce it. In return the interest set never has to be
    // changed.
    e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    e.data.ptr = &c;
    // Bytes left from the previous connection would otherwise be read as the start of the next
    // reply.
    c.in.clear();
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &e) == 0;
  }

  // May be called twice: the descriptor is closed and counted off once. Closing it also takes it
  // out of the epoll set.
  void close(Conn& c) {
    if (c.fd >= 0) {
      ::close(c.fd);
      --open_;
    }
    c.fd = -1;
  }

  // Ends the outstanding request with status 0, which no HTTP reply has, so a caller's test for
  // 200 covers network failures too. An idle connection is just closed. `busy` and `done` are
  // cleared before the call because the callback may send on this same connection.
  void fail(Conn& c) {
    close(c);
    if (!c.busy) return;
    c.busy = false;
    Done done = std::move(c.done);
    done(0, {});
  }

  void writeSome(Conn& c) {
    while (c.busy && c.sent < c.out.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
      // end the bench.
      const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      // Not an error: the socket is full or still connecting, and the next EPOLLOUT carries on
      // from `sent`.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN)) return;
      if (n <= 0) return fail(c);
      c.sent += static_cast<std::size_t>(n);
    }
  }

  void readSome(Conn& c) {
    char chunk[READ_CHUNK_BYTES];
    // An end of stream is only noted here, since a whole reply may have arrived just before it and
    // must still be delivered.
    bool closed = false;
    for (;;) {
      const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        c.in.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
      break;
    }
    // One reply at a time is asked for on a connection.
    const std::size_t end = c.in.find("\r\n\r\n");
    if (end != std::string::npos && c.busy) {
      std::string head = c.in.substr(0, end);
      // Header names may come in any case; lowering the head lets plain searches find them.
      for (char& ch : head)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Stays 0 without a Content-Length header, as in a 204 reply. The search string is 17
      // characters long, so the number starts 17 past the match, and strtoul skips the blank.
      std::size_t length = 0;
      if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
      // With a head of 120 bytes and a length of 50 the reply is whole at 174 bytes, the blank
      // line's 4 included. Until then `in` is kept and a later read event tries again.
      if (c.in.size() >= end + 4 + length) {
        // In "http/1.1 200 ok" the status starts at index 9; a head too short to hold one gives 0,
        // which callers treat as a failure.
        const int status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
        const std::string body = c.in.substr(end + 4, length);
        c.in.erase(0, end + 4 + length);
        if (head.find("\r\nconnection: close") != std::string::npos) closed = true;
        // The connection is made ready, and closed if need be, before the callback runs, because
        // the callback often sends the next request on it. Closing afterwards would cut that
        // request off.
        c.busy = false;
        Done done = std::move(c.done);
        if (closed) close(c);
        done(status, body);
        // The callback may have reused the connection or started a new request, so nothing here
        // may touch it again.
        return;
      }
    }
    if (closed) fail(c);
  }

  int port_;
  int epoll_;
  std::size_t open_ = 0;
  std::vector<std::unique_ptr<Conn>> conns_;
};

// ---- Matches ------------------------------------------------------------------------

struct Seat {
  std::string token;
  Conn* cmd = nullptr;   // POSTs
  Conn* poll = nullptr;  // events (the same as cmd when a seat has one connection)
  // The last event number this seat has received, sent as `after` so that a poll asks only for
  // newer ones.
  std::int64_t seen = 0;
};

// Callbacks hold references to a match while requests are out, so it must stay where it is; the
// figures keep theirs in deques that never change size. `turn` is the seat to shoot, or -1 when
// none is known or the game has ended.
struct Match {
  std::string id;
  Seat seats[2];
  int turn = -1;
  bool ready = false, failed = false;
};

// Gives -1 for a body that is not a JSON object or has no "last"; parsing is told not to throw.
// `turn` is left alone when the body is no object, so callers set it to -1 first.
std::int64_t lastOf(const std::string& body, int* turn = nullptr) {
  const json doc = json::parse(body, nullptr, false);
  if (!doc.is_object()) return -1;
  if (turn) *turn = doc.value("turn", -1);
  return doc.value("last", std::int64_t{-1});
}

// Shared by all the figures, so that no two matches of a run use the same player key.
long nextKey = 0;

// Invite from seat 0, join from seat 1, then seat 0's first events (the
// start, and whose turn it is); `then` when done or failed.
void enter(Loop& loop, Match& m, std::function<void()> then) {
  // Copied, as `nextKey` has moved on for other matches by the time the join is sent.
  const long k = nextKey;
  nextKey += 2;
  const json invite = {{"player", keyOf(k)}, {"name", "Bench A"}};
  loop.post(m.seats[0].cmd, "/api/online/invite", invite.dump(), "",
            [&loop, &m, k, then](int status, const std::string& body) {
              const json r = json::parse(body, nullptr, false);
              if (status != 200 || !r.is_object()) {
                if (std::getenv("CAROMI_BENCH_DEBUG"))
                  std::fprintf(stderr, "invite: %d %s\n", status, body.c_str());
                m.failed = true;
                return then();
              }
              m.id = r.value("match", "");
              m.seats[0].token = r.value("token", "");
              const json join = {
                  {"player", keyOf(k + 1)}, {"name", "Bench B"}, {"code", r.value("code", "")}};
              loop.post(m.seats[1].cmd, "/api/online/join", join.dump(), "",
                        [&loop, &m, then](int status, const std::string& body) {
                          const json r = json::parse(body, nullptr, false);
                          if (status != 200 || !r.is_object()) {
                            m.failed = true;
                            return then();
                          }
                          m.seats[1].token = r.value("token", "");
                          loop.get(m.seats[0].poll, "/api/online/events?match=" + m.id + "&after=0",
                                   m.seats[0].token,
                                   [&m, then](int status, const std::string& body) {
                                     const std::int64_t last = lastOf(body, &m.turn);
                                     // A started match has at least one event, so a `last` below 1
                                     // counts as a failed entry.
                                     m.failed = status != 200 || last < 1;
                                     // Seat 1 has not polled itself; it starts from the same
                                     // number, so that its first poll waits for news instead of
                                     // returning the start at once.
                                     m.seats[0].seen = m.seats[1].seen = last;
                                     m.ready = !m.failed;
                                     then();
                                   });
                        });
            });
}

// Angles cover almost a full turn. The generators have fixed seeds, so each run draws the same
// numbers, though which match gets which depends on the order of the replies.
std::string shotBody(const Match& m, std::mt19937& rng) {
  std::uniform_real_distribution<double> angle(0, 6.283), power(0.3, 0.9), spin(-0.5, 0.5);
  return json{{"match", m.id},
              {"shot", {{"angle", angle(rng)}, {"power", power(rng)}, {"spin", spin(rng)}}}}
      .dump();
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

Clock::time_point after(Clock::time_point from, double s) {
  return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// A match to enter anew on the same connections.
Match freshOn(const Match& old) {
  // Only the connections are carried over; id, tokens, turn and flags start afresh. Renewing a
  // match thus opens no additional connections.
  Match m;
  for (int i = 0; i < 2; ++i) {
    m.seats[i].cmd = old.seats[i].cmd;
    m.seats[i].poll = old.seats[i].poll;
  }
  return m;
}

double siteCpuMicros(pid_t pid) {
  const auto use = caromi::bench::cpuUse(pid);
  return use ? use->micros : 0;
}

// Each entry under /proc/<pid>/fd is one open descriptor. The error-code overloads end the count
// instead of throwing if the directory cannot be read.
std::size_t descriptors(pid_t pid) {
  std::error_code e;
  std::size_t n = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", e), end;
       !e && it != end; it.increment(e))
    ++n;
  return n;
}

double mib(long kb) {
  return static_cast<double>(kb) / 1024.0;
}

// ---- held ---------------------------------------------------------------------------

void heldFigure(const caromi::testing::TestSite& site, int matches, int wanted) {
  Loop loop(site.port());
  // Sized once, because the callbacks below keep references to its elements.
  std::deque<Match> all(static_cast<std::size_t>(matches));
  for (auto& m : all)
    for (auto& s : m.seats)
      s.cmd = s.poll = loop.conn();
  const long rssBefore = caromi::bench::residentKb(site.pid(), "VmRSS:");
  int started = 0, entered = 0, inFlight = 0, held = 0, errors = 0, returned = 0;
  // `held` rises when a poll is sent and falls when it returns. A returned poll is not sent again,
  // so `held` is what really still waits when the figure is printed.
  auto arm = [&](Match& m, int seat) {
    Seat& s = m.seats[seat];
    ++held;
    loop.get(s.poll, "/api/online/events?match=" + m.id + "&after=" + std::to_string(s.seen),
             s.token, [&](int status, const std::string&) {
               --held;
               ++returned;
               if (status != 200) ++errors;
             });
  };
  const auto begin = Clock::now();
  // Keeps up to SETUP_IN_FLIGHT entries going. It is called once to begin and then as the loop's
  // tick, so finished entries are replaced between waits.
  auto startMore = [&] {
    while (inFlight < SETUP_IN_FLIGHT && started < matches) {
      Match& m = all[static_cast<std::size_t>(started++)];
      ++inFlight;
      enter(loop, m, [&] {
        --inFlight;
        // Failed entries count here too; otherwise a single refusal would keep the loop running
        // until its time limit.
        ++entered;
        if (m.failed) {
          ++errors;
          return;
        }
        arm(m, 0);
        arm(m, 1);
      });
    }
  };
  startMore();
  loop.run(
      after(begin, SETUP_SECONDS_MAX), [&] { return entered >= matches; }, startMore);
  const double setup = seconds(Clock::now() - begin);
  const double cpuBefore = siteCpuMicros(site.pid());
  loop.run(Clock::now() + SETTLE, [] { return false; });
  // Microseconds over the settle time, as a percentage of one core: 50,000 us in 1000 ms gives 5 /
  // 1000 * 1000 = 5 %.
  const double idleCpu = (siteCpuMicros(site.pid()) - cpuBefore) / 1e4 /
                         std::chrono::duration<double, std::milli>(SETTLE).count() * 1e3;
  const long rss = caromi::bench::residentKb(site.pid(), "VmRSS:");
  std::printf(
      "held: %d matches (%d wanted), %d long-polls waiting, %d errors (%d polls returned), site "
      "rss %.1f MiB (%.1f before), set up in %.1f s, site CPU %.1f%% while they wait   [goal %d "
      "matches / %d waiting, <= 300 MB]\n",
      entered - errors, wanted, held, errors, returned, mib(rss), mib(rssBefore), setup, idleCpu,
      wanted, 2 * wanted);
  std::fflush(stdout);
  // The seats leave, so that the held matches cost the next figures nothing.
  loop.closeAll();
  // A new loop with a small pool, since closeAll() has freed the connections the seats point to.
  // The tokens are still good, and one seat's leaving is posted for each match.
  Loop leaver(site.port());
  std::vector<Conn*> pool;
  for (int i = 0; i < SETUP_IN_FLIGHT; ++i)
    pool.push_back(leaver.conn());
  std::size_t next = 0;
  int done = 0, todo = 0;
  for (auto& m : all)
    todo += m.ready ? 1 : 0;
  // Each pooled connection takes the next ready match and calls this again on its reply, so at
  // most SETUP_IN_FLIGHT leaves are out at once. `next` is shared, so no match is taken twice;
  // with none left, the connection falls idle.
  std::function<void(Conn*)> leaveNext = [&](Conn* c) {
    while (next < all.size() && !all[next].ready)
      ++next;
    if (next >= all.size()) return;
    const Match& m = all[next++];
    leaver.post(c, "/api/online/leave", json{{"match", m.id}}.dump(), m.seats[0].token,
                [&, c](int, const std::string&) {
                  ++done;
                  leaveNext(c);
                });
  };
  for (Conn* c : pool)
    leaveNext(c);
  leaver.run(Clock::now() + std::chrono::seconds(30), [&] { return done >= todo; });
}

// ---- shots --------------------------------------------------------------------------

void shotsFigure(const caromi::testing::TestSite& site, int count, double window) {
  Loop loop(site.port());
  std::deque<Match> all(static_cast<std::size_t>(count));
  std::mt19937 rng(7);
  bool measuring = false;
  long shots = 0, errors = 0, games = 0;
  // Declared first as std::function because each calls the other.
  std::function<void(Match&)> play, renew;
  // A chain with one shot out per match: the reply names the next seat to shoot, and that seat
  // shoots at once. A negative turn, after a game's end or a refused invite, begins a new match
  // instead.
  play = [&](Match& m) {
    if (m.turn < 0) return renew(m);
    Seat& s = m.seats[m.turn];
    loop.post(s.cmd, "/api/online/shot", shotBody(m, rng), s.token,
              [&](int status, const std::string& body) {
                int turn = -1;
                if (status != 200 || lastOf(body, &turn) < 0) {
                  if (measuring) ++errors;
                  return renew(m);
                }
                if (measuring) ++shots;
                m.turn = turn;
                play(m);
              });
  };
  renew = [&](Match& m) {
    if (measuring) ++games;
    m = freshOn(m);
    enter(loop, m, [&] {
      if (m.failed) {
        ++errors;
        return renew(m);
      }
      play(m);
    });
  };
  for (auto& m : all) {
    for (auto& s : m.seats)
      s.cmd = s.poll = loop.conn();
    enter(loop, m, [&] { play(m); });
  }
  loop.run(after(Clock::now(), WARM_UP_SECONDS), [] { return false; });
  measuring = true;
  const double cpuBefore = siteCpuMicros(site.pid());
  const auto begin = Clock::now();
  loop.run(after(begin, window), [] { return false; });
  // The time really taken, as the loop can run a little past the window.
  const double elapsed = seconds(Clock::now() - begin);
  // Divided by the shots below: 800,000 us over 2000 shots is 0.4 ms a shot.
  const double cpu = siteCpuMicros(site.pid()) - cpuBefore;
  measuring = false;
  const double rate = static_cast<double>(shots) / elapsed;
  std::printf(
      "shots: %.0f shots/s verified (%ld in %.1f s, %d matches, %ld games begun), site CPU "
      "%.3f ms/shot, errors %ld   [goal >= 1000/s, <= 1 ms]\n",
      rate, shots, elapsed, count, games, shots > 0 ? cpu / 1000.0 / static_cast<double>(shots) : 0,
      errors);
  std::fflush(stdout);
}

// ---- latency ------------------------------------------------------------------------

struct Paced {
  // A latency match and its pacing. At most one event is under way at a time, so a poll that
  // returns with news can be matched to `sentAt` without looking into the event.
  Match m;
  bool armed[2] = {false, false};
  Clock::time_point armedAt[2], next, sentAt;
  bool inFlight = false;  // an event sent, not yet seen by the opponent
  int waiter = -1;        // the opponent waiting for it
  bool say = false;
  Clock::time_point saidAt[2];
};

void latencyFigure(const caromi::testing::TestSite& site, int count, double window) {
  Loop loop(site.port());
  std::deque<Paced> all(static_cast<std::size_t>(count));
  std::mt19937 rng(11);
  bool measuring = false;
  std::vector<double> shotMs, sayMs;
  long errors = 0;
  std::function<void(Paced&, int)> arm;
  std::function<void(Paced&)> renew;
  arm = [&](Paced& p, int seat) {
    Seat& s = p.m.seats[seat];
    p.armed[seat] = true;
    p.armedAt[seat] = Clock::now();
    loop.get(s.poll, "/api/online/events?match=" + p.m.id + "&after=" + std::to_string(s.seen),
             s.token, [&, seat](int status, const std::string& body) {
               p.armed[seat] = false;
               int turn = -1;
               const std::int64_t last = lastOf(body, &turn);
               if (status != 200 || last < 0) {
                 if (std::getenv("CAROMI_BENCH_DEBUG"))
                   std::fprintf(stderr, "poll: %d %s\n", status, body.c_str());
                 if (measuring) ++errors;
                 p.m.failed = true;
                 return;
               }
               Seat& s = p.m.seats[seat];
               // Only the opponent's poll stops the clock. The sender's own poll may bring the
               // same event, and a poll can also return with nothing new; neither is a latency.
               if (last > s.seen && p.inFlight && seat == p.waiter) {
                 const double ms =
                     std::chrono::duration<double, std::milli>(Clock::now() - p.sentAt).count();
                 if (measuring) (p.say ? sayMs : shotMs).push_back(ms);
                 p.inFlight = false;
                 p.next = Clock::now() + LATENCY_GAP;
               }
               s.seen = std::max(s.seen, last);
               p.m.turn = turn;
               // A finished game is renewed only once its last event has been timed; until then
               // the poll is sent again.
               if (turn < 0 && !p.inFlight) return renew(p);
               arm(p, seat);
             });
  };
  renew = [&](Paced& p) {
    if (p.armed[0] || p.armed[1]) return;  // when both polls are back
    p.m = freshOn(p.m);
    p.inFlight = false;
    enter(loop, p.m, [&] {
      if (p.m.failed) return;
      arm(p, 0);
      arm(p, 1);
      p.next = Clock::now() + LATENCY_GAP;
    });
  };
  // Runs between the loop's waits and sends at most one event per match. The seat whose turn it is
  // sends it, even when it is a message, so that a shot is always possible instead.
  auto tick = [&] {
    const auto now = Clock::now();
    for (auto& p : all) {
      if (!p.m.ready || p.m.failed || p.inFlight || p.m.turn < 0 || now < p.next) continue;
      if (!p.armed[0] || !p.armed[1] || now - p.armedAt[0] < POLL_ARMED_BEFORE ||
          now - p.armedAt[1] < POLL_ARMED_BEFORE)
        continue;
      const int from = p.m.turn;
      Seat& s = p.m.seats[from];
      // A seat may say one message a second: a say when it may, else a shot.
      p.say = !p.say && now - p.saidAt[from] > SAY_EVERY;
      if (p.say) p.saidAt[from] = now;
      // Everything the callbacks read is set before the post, which can fail and call `answered`
      // before it returns. Setting `inFlight` afterwards would leave the match waiting for an
      // event that never comes.
      p.waiter = 1 - from;
      p.inFlight = true;
      p.sentAt = now;
      auto answered = [&, pp = &p](int status, const std::string& body) {
        if (std::getenv("CAROMI_BENCH_DEBUG") && status != 200 && status != 204)
          std::fprintf(stderr, "post: %d %s\n", status, body.c_str());
        // Acceptance does not end the event: `inFlight` stays set until the opponent's poll has
        // returned it.
        if (status == 200 || status == 204) return;
        if (measuring) ++errors;
        // No event will follow a refusal, so the match is freed here to try again after the gap;
        // the tick would pass it over otherwise.
        pp->inFlight = false;
        pp->next = Clock::now() + LATENCY_GAP;
      };
      if (p.say)
        loop.post(s.cmd, "/api/online/say", json{{"match", p.m.id}, {"message", 0}}.dump(), s.token,
                  answered);
      else
        loop.post(s.cmd, "/api/online/shot", shotBody(p.m, rng), s.token, answered);
    }
  };
  for (auto& p : all) {
    for (auto& s : p.m.seats) {
      // Two connections a seat: the poll occupies one while the seat posts on the other.
      s.cmd = loop.conn();
      s.poll = loop.conn();
    }
    enter(loop, p.m, [&] {
      if (p.m.failed) return;
      arm(p, 0);
      arm(p, 1);
      p.next = Clock::now() + LATENCY_GAP;
    });
  }
  loop.run(
      after(Clock::now(), WARM_UP_SECONDS), [] { return false; }, tick);
  measuring = true;
  loop.run(
      after(Clock::now(), window), [] { return false; }, tick);
  measuring = false;
  std::vector<double> both = shotMs;
  both.insert(both.end(), sayMs.begin(), sayMs.end());
  // Sorts a copy and rounds the index down: for 100 values p99 is index 98 (0.99 * 99 = 98.01),
  // and q = 1 gives the largest. Without values it gives 0.
  auto at = [](std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
  };
  std::printf(
      "latency: %zu events to a waiting opponent (%d matches): p50 %.2f ms, p99 %.2f ms, max "
      "%.2f ms (shots p99 %.2f ms over %zu, says p99 %.2f ms over %zu), errors %ld   [goal p99 "
      "<= 50 ms]\n",
      both.size(), count, at(both, 0.5), at(both, 0.99), at(both, 1.0), at(shotMs, 0.99),
      shotMs.size(), at(sayMs, 0.99), sayMs.size(), errors);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  double window = DEFAULT_SECONDS;
  int matches = DEFAULT_MATCHES, shotMatches = DEFAULT_SHOT_MATCHES,
      latencyMatches = DEFAULT_LATENCY_MATCHES;
  std::string engine = "sqlite";
  std::string binary;  // another caromi-site build (an older one); empty: this build's
  // Options come in pairs of flag and value; unknown flags are skipped with their value, and a
  // last flag without one is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds")
      window = std::atof(argv[i + 1]);
    else if (flag == "--matches")
      matches = std::atoi(argv[i + 1]);
    else if (flag == "--shot-matches")
      shotMatches = std::atoi(argv[i + 1]);
    else if (flag == "--latency-matches")
      latencyMatches = std::atoi(argv[i + 1]);
    else if (flag == "--engine")
      engine = argv[i + 1];
    else if (flag == "--binary")
      binary = argv[i + 1];
  }
  const rlim_t limit = caromi::bench::raiseDescriptorLimit();
  const int wanted = matches;
  // Two connections a match held, and the other figures' own.
  const rlim_t need = static_cast<rlim_t>(matches) * 2 + SPARE_DESCRIPTORS;
  if (limit < need) {
    // With a limit of 4096, (4096 - 64) / 2 = 2016 matches are held. `wanted` keeps the number
    // asked for, so that the printed goal does not shrink with it.
    matches = static_cast<int>((limit - SPARE_DESCRIPTORS) / 2);
    std::printf(
        "note: the open-file limit is %llu: %d matches held instead of %d (raise ulimit -Hn)\n",
        static_cast<unsigned long long>(limit), matches, wanted);
  }
  // Above the two connections a match needs, with room for the other figures: 5000 matches give
  // 21,000. The limit per address gets the same value because every connection comes from
  // loopback.
  const std::string many = std::to_string(4 * static_cast<long>(matches) + 1000);
  caromi::testing::TestSiteOptions options;
  // The client above speaks plain HTTP only.
  options.https = false;
  options.binary = binary;
  options.args = {"--max-connections",
                  many,
                  "--max-connections-per-address",
                  many,
                  "--online-polls",
                  many,
                  "--online-matches",
                  many,
                  "--seat-hold",
                  "600",
                  "--shot-clock",
                  "600"};
  // Declared before the site and so destroyed after it: the database outlives the process that
  // uses it.
  std::unique_ptr<caromi::testing::PostgresCluster> cluster;
  if (engine == "postgresql") {
    cluster = std::make_unique<caromi::testing::PostgresCluster>();
    if (!cluster->ok()) {
      std::fprintf(stderr, "PostgreSQL did not start: %s\n", cluster->error().c_str());
      return 1;
    }
    options.db = cluster->freshDatabase(true);
  }
  caromi::testing::TestSite site(options);
  if (!site.ok()) {
    std::fprintf(stderr, "could not start the site:\n%s\n", site.output().c_str());
    return 1;
  }
  std::printf("caromi-site pid %d on %s (%s), %u cores; figures %.1f s each\n", site.pid(),
              site.origin().c_str(), engine.c_str(), std::thread::hardware_concurrency(), window);
  std::fflush(stdout);
  // The held figure goes first, so that its memory reading "before" is of a site that has served
  // no matches yet. Each figure's loop closes its connections on return, which the descriptor
  // count below relies on.
  heldFigure(site, matches, wanted);
  shotsFigure(site, shotMatches, window);
  latencyFigure(site, latencyMatches, window);
  // Every client connection is closed now: what the site still holds.
  std::this_thread::sleep_for(SETTLE);
  std::printf("after: the site holds %zu descriptors 1 s after the bench closed every connection\n",
              descriptors(site.pid()));
  const auto stopping = Clock::now();
  site.stop();
  std::printf("after: the site stopped in %.1f s\n", seconds(Clock::now() - stopping));
  return 0;
}
