// caromi-lab online create | join | bot | shoot: real clients of the game
// site's online matches (proto/online.h, meta/online.h) under
// CAROMI_DATA_DIR's key (made if missing). Each talks to the game site of
// the build settings, or to --site URL trusting --ca FILE.
//
// The bot keeps its own game with the contract's engine, plays every shot
// the events bring with the game's core and compares its hash with the
// site's (taking the site's state when they differ), and plays its own
// turns with the computer player of its level.
#include <chrono>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "ai/planner.h"
#include "core/rng.h"
#include "lab.h"
#include "meta/daily_board.h"
#include "meta/online.h"
#include "platform/http.h"
#include "platform/sites.h"
#include "platform/store.h"
#include "platform/task_sink.h"
#include "proto/online.h"
#include "proto/online_match.h"

namespace {

using Json = nlohmann::ordered_json;
using lab::Args;
using lab::UsageError;

// The longest a single request may go unanswered before the command gives up.
constexpr auto NET_WAIT = caromi::POLL_TIMEOUT + std::chrono::seconds(5);
// The name a data folder plays under when it has none stored.
constexpr std::string_view DEFAULT_NAME = "Lab Player";
// Polls in a row that may fail (the site restarting, a network hiccup)
// before the bot gives up.
constexpr int MAX_POLL_FAILURES = 20;
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(250);

const char* CREATE_USAGE = "online create --site URL [--ca FILE]  (on CAROMI_DATA_DIR)";
const char* JOIN_USAGE = "online join --code CODE [--site URL] [--ca FILE]  (on CAROMI_DATA_DIR)";
const char* BOT_USAGE =
    "online bot (--code CODE | --quick) --level L [--site URL] [--ca FILE] [--seed S]"
    " [--corrupt-after N]  (on CAROMI_DATA_DIR)";
const char* SHOOT_USAGE =
    "online shoot --code CODE --angle A --power P --spin S [--place X,Y] [--site URL] "
    "[--ca FILE]  (on CAROMI_DATA_DIR)";

using Flags = std::map<std::string, std::string>;

Flags readFlags(const Args& args, std::initializer_list<std::string> valued,
                std::initializer_list<std::string> bare, const char* usage) {
  Flags flags;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (std::find(bare.begin(), bare.end(), args[i]) != bare.end()) {
      flags[args[i]] = "";
    } else if (i + 1 < args.size() &&
               std::find(valued.begin(), valued.end(), args[i]) != valued.end()) {
      flags[args[i]] = args[i + 1];
      ++i;
    } else {
      throw UsageError(std::string("usage: caromi-lab ") + usage);
    }
  }
  return flags;
}

caromi::SiteSettings sitesFrom(const Flags& flags) {
  caromi::SiteSettings sites = caromi::siteSettings();
  if (auto it = flags.find("--site"); it != flags.end()) {
    if (!it->second.starts_with("https://")) throw UsageError("--site must be an https address");
    sites.gameSite = it->second;
    while (sites.gameSite.ends_with('/'))
      sites.gameSite.pop_back();
  }
  if (auto it = flags.find("--ca"); it != flags.end()) sites.caBundle = it->second;
  return sites;
}

// One client: the site, its HTTPS client and the queue its answers come on.
class Client {
 public:
  Client(const caromi::SiteSettings& sites, caromi::Store& store)
      : sites_(sites), store_(store), http_(queue_, sites) {}

  // Enters (or re-enters: the key gets its seat back) through `route`.
  caromi::OnlineSeat enter(std::string_view route, const std::string& code) {
    std::optional<std::pair<caromi::OnlineAnswer, std::optional<caromi::proto::SeatReply>>> got;
    const std::string name = caromi::playerName(store_).value_or(std::string(DEFAULT_NAME));
    if (!caromi::enterMatch(http_, store_, sites_.gameSite, route, name, code,
                            [&](caromi::OnlineAnswer a, std::optional<caromi::proto::SeatReply> s) {
                              got.emplace(std::move(a), std::move(s));
                            }))
      throw std::runtime_error("no player key: the data folder cannot be used");
    pumpUntil([&] { return got.has_value(); });
    if (!got) throw std::runtime_error("the site did not answer");
    if (!got->second)
      throw std::runtime_error("the site refused (" + std::to_string(got->first.status) +
                               "): " + got->first.error);
    return {sites_.gameSite, *got->second};
  }

  caromi::OnlineAnswer send(const caromi::OnlineSeat& seat, std::string_view route,
                            caromi::proto::SeatRequest request) {
    std::optional<caromi::OnlineAnswer> got;
    caromi::seatRequest(http_, seat, route, std::move(request),
                        [&](caromi::OnlineAnswer a) { got = std::move(a); });
    pumpUntil([&] { return got.has_value(); });
    return got.value_or(caromi::OnlineAnswer{.status = 0, .body = {}, .error = "no answer"});
  }

  std::optional<caromi::proto::EventsReply> poll(const caromi::OnlineSeat& seat, std::int64_t after,
                                                 std::string& error) {
    std::optional<std::pair<caromi::OnlineAnswer, std::optional<caromi::proto::EventsReply>>> got;
    caromi::pollEvents(http_, seat, after,
                       [&](caromi::OnlineAnswer a, std::optional<caromi::proto::EventsReply> e) {
                         got.emplace(std::move(a), std::move(e));
                       });
    pumpUntil([&] { return got.has_value(); });
    if (!got) {
      error = "no answer";
      return std::nullopt;
    }
    error = got->first.error;
    return std::move(got->second);
  }

 private:
  template <typename Done>
  void pumpUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + NET_WAIT;
    while (!done() && std::chrono::steady_clock::now() < until)
      queue_.waitAndPump(std::chrono::milliseconds(50));
  }

  caromi::SiteSettings sites_;
  caromi::Store& store_;
  caromi::PumpedQueue queue_;
  caromi::HttpClient http_;
};

std::string codeFlag(const Flags& flags) {
  const auto it = flags.find("--code");
  if (it == flags.end() || !caromi::proto::isInviteCode(it->second))
    throw UsageError("--code must be an invite code such as K7P-2QX");
  return caromi::proto::normalCode(it->second);
}

int createCommand(const Args& args, std::istream&, std::ostream& out) {
  const Flags flags = readFlags(args, {"--site", "--ca"}, {}, CREATE_USAGE);
  if (!flags.contains("--site")) throw UsageError(std::string("usage: caromi-lab ") + CREATE_USAGE);
  caromi::Store store = caromi::Store::openDefault();
  Client client(sitesFrom(flags), store);
  const caromi::OnlineSeat seat = client.enter("invite", "");
  out << Json{{"code", seat.seat.code}, {"match", seat.seat.match}}.dump(2) << "\n";
  return 0;
}

int joinCommand(const Args& args, std::istream&, std::ostream& out) {
  const Flags flags = readFlags(args, {"--code", "--site", "--ca"}, {}, JOIN_USAGE);
  const std::string code = codeFlag(flags);
  caromi::Store store = caromi::Store::openDefault();
  Client client(sitesFrom(flags), store);
  const caromi::OnlineSeat seat = client.enter("join", code);
  std::string error;
  const auto events = client.poll(seat, 0, error);
  if (!events) throw std::runtime_error("no events: " + error);
  out << Json{{"match", seat.seat.match}, {"seat", seat.seat.seat}, {"turn", events->turn}}.dump(2)
      << "\n";
  return 0;
}

int shootCommand(const Args& args, std::istream&, std::ostream& out) {
  const Flags flags =
      readFlags(args, {"--code", "--angle", "--power", "--spin", "--place", "--site", "--ca"}, {},
                SHOOT_USAGE);
  const std::string code = codeFlag(flags);
  if (!flags.contains("--angle") || !flags.contains("--power") || !flags.contains("--spin"))
    throw UsageError(std::string("usage: caromi-lab ") + SHOOT_USAGE);
  caromi::proto::OnlineShot shot;
  shot.angle = lab::parseNumber(flags.at("--angle"), "--angle");
  shot.power = lab::parseNumber(flags.at("--power"), "--power");
  shot.spin = lab::parseNumber(flags.at("--spin"), "--spin");
  if (auto it = flags.find("--place"); it != flags.end()) {
    const auto comma = it->second.find(',');
    if (comma == std::string::npos) throw UsageError("--place must be X,Y");
    shot.place = std::array<double, 2>{lab::parseNumber(it->second.substr(0, comma), "--place"),
                                       lab::parseNumber(it->second.substr(comma + 1), "--place")};
  }
  caromi::Store store = caromi::Store::openDefault();
  Client client(sitesFrom(flags), store);
  const caromi::OnlineSeat seat = client.enter("join", code);
  caromi::proto::SeatRequest request;
  request.shot = shot;
  const caromi::OnlineAnswer answer = client.send(seat, "shot", request);
  const Json reply = Json::parse(answer.body, nullptr, false);
  out << Json{{"status", answer.status}, {"reply", reply.is_discarded() ? Json(nullptr) : reply}}
             .dump(2)
      << "\n";
  return 0;
}

// The bot's own view of the match.
struct BotGame {
  std::optional<caromi::proto::OnlineGame> game;
  std::int64_t last = 0;
  int shots = 0;
  int mismatches = 0;
  std::string siteHash;  // the hash of the last state the site sent
  long long corruptAfter = -1;
  std::optional<caromi::proto::Event> over;

  // Takes the events in order (those already taken are skipped).
  void take(const std::vector<caromi::proto::Event>& events) {
    using caromi::proto::EventKind;
    for (const caromi::proto::Event& e : events) {
      if (e.n <= last) continue;
      last = e.n;
      switch (e.kind) {
        case EventKind::start:
          game.emplace(e.seed, e.names, e.state ? e.state->breaker : 0);
          shots = 0;
          over.reset();
          follow(e);
          break;
        case EventKind::shot:
          if (game && e.shot && game->check(e.seat, *e.shot).status == 0)
            game->shoot(e.seat, *e.shot);
          if (++shots == corruptAfter && game) corrupt();
          follow(e);
          break;
        case EventKind::clock:
          follow(e);
          break;
        case EventKind::over:
          over = e;
          break;
        default:
          break;
      }
    }
  }

  // Moves every ball on the table a little, as a wrong client might.
  void corrupt() {
    caromi::proto::TableState wrong = game->state();
    for (auto& ball : wrong.balls)
      ball.x += 0.5;
    game->take(wrong);
  }

  // The site's state wins when the hashes differ.
  void follow(const caromi::proto::Event& e) {
    if (e.state) siteHash = e.hash;
    if (!game || !e.state || game->hash() == e.hash) return;
    ++mismatches;
    game->take(*e.state);
  }
};

int botCommand(const Args& args, std::istream&, std::ostream& out) {
  const Flags flags =
      readFlags(args, {"--code", "--level", "--site", "--ca", "--seed", "--corrupt-after"},
                {"--quick"}, BOT_USAGE);
  const bool quick = flags.contains("--quick");
  if (quick == flags.contains("--code") || !flags.contains("--level"))
    throw UsageError(std::string("usage: caromi-lab ") + BOT_USAGE);
  const long long level = lab::parseInteger(flags.at("--level"), "--level");
  if (level < 0 || level > caromi::HARD_LEVEL) throw UsageError("--level must be 0 to 2");
  const long long seed =
      flags.contains("--seed") ? lab::parseInteger(flags.at("--seed"), "--seed") : 1;
  caromi::Rng rng(static_cast<std::uint32_t>(seed));
  // A test of the hand-over: after this many shots the bot's own table is
  // knocked out of place once, as a client that went wrong would be.
  const long long corruptAfter =
      flags.contains("--corrupt-after")
          ? lab::parseInteger(flags.at("--corrupt-after"), "--corrupt-after")
          : -1;

  caromi::Store store = caromi::Store::openDefault();
  Client client(sitesFrom(flags), store);
  const caromi::OnlineSeat seat =
      quick ? client.enter("quick", "") : client.enter("join", codeFlag(flags));
  const int me = seat.seat.seat;

  BotGame bot;
  bot.corruptAfter = corruptAfter;
  int failures = 0;
  // The seat to shoot as the site's latest answer had it; the bot polls
  // only while it is not its own turn (a poll waits for something new).
  int turn = -1;
  bool behind = true;
  while (!bot.over) {
    if (behind || turn != me || !bot.game || bot.game->toShoot() != me) {
      std::string error;
      const auto events = client.poll(seat, bot.last, error);
      if (!events) {
        if (++failures > MAX_POLL_FAILURES)
          throw std::runtime_error("the events stopped: " + error);
        std::this_thread::sleep_for(RETRY_PAUSE);
        continue;
      }
      failures = 0;
      bot.take(events->events);
      turn = events->turn;
      behind = events->last > bot.last;
      continue;
    }
    caromi::Game thinking = bot.game->game().clone();
    const caromi::ShotPlan plan = caromi::planShot(thinking, static_cast<int>(level), rng);
    caromi::proto::SeatRequest request;
    request.shot = caromi::proto::OnlineShot{plan.angle, plan.power, plan.spin, {}};
    if (plan.place) request.shot->place = std::array<double, 2>{plan.place->x, plan.place->y};
    const caromi::OnlineAnswer answer = client.send(seat, "shot", request);
    turn = -1;  // unless the answer says otherwise, ask the events
    if (answer.status == 200) {
      auto read = caromi::proto::readEvents(answer.body);
      if (auto* reply = std::get_if<caromi::proto::EventsReply>(&read)) {
        bot.take(reply->events);
        turn = reply->turn;
        behind = reply->last > bot.last;
      }
    }
  }
  const caromi::proto::Event& over = *bot.over;
  // How often the site's state was taken over the bot's own, for whoever
  // watches the hand-over: apart from the report, which keeps its fields.
  std::cerr << "caromi-lab online bot: took the site's state " << bot.mismatches << " times\n";
  out << Json{{"match", seat.seat.match},
              {"seat", me},
              {"winner", over.winner},
              {"shots", bot.shots},
              {"hash", bot.siteHash},
              {"rating",
               {{"before", over.before[static_cast<std::size_t>(me)]},
                {"after", over.after[static_cast<std::size_t>(me)]}}}}
             .dump(2)
      << "\n";
  return 0;
}

const lab::Registrar createCmd("online create", CREATE_USAGE, createCommand);
const lab::Registrar joinCmd("online join", JOIN_USAGE, joinCommand);
const lab::Registrar botCmd("online bot", BOT_USAGE, botCommand);
const lab::Registrar shootCmd("online shoot", SHOOT_USAGE, shootCommand);

}  // namespace
