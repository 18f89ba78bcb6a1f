// Online play in the game, headless, against a real game site over HTTPS:
// the game's seat is the whole program (controller, screens, the online part
// joined as the program joins it), clicked as a player would; the other seat
// is the test itself, with raw seat requests under a key of its own and a
// table of its own played with the contract's engine. Both play shots in
// turn and every table must come to the site's state.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/planner.h"
#include "core/rng.h"
#include "meta/daily_board.h"
#include "meta/meta.h"
#include "meta/online.h"
#include "meta/online_part.h"
#include "meta/panels.h"
#include "platform/http.h"
#include "program/wiring.h"
#include "proto/online_match.h"
#include "tests/app/harness.h"
#include "tests/site/test_site.h"

namespace caromi {
namespace {

using namespace std::chrono_literals;

// The other seat: enters by the code, follows the events on its own table
// and shoots when the site says it is its turn.
struct OtherSeat {
  OtherSeat(HttpClient& h, std::string s, Store st)
      : http(h), site(std::move(s)), store(std::move(st)) {}
  HttpClient& http;
  std::string site;
  Store store;
  std::optional<OnlineSeat> seat;
  std::optional<proto::OnlineGame> table;
  std::int64_t last = 0;
  std::string siteHash;
  int shots = 0;  // shot events seen
  std::vector<proto::Event> aims;
  std::optional<proto::Event> over;
  bool polling = false;
  bool shooting = false;
  Rng rng{11};

  void join(const std::string& code) { enter("join", code); }
  void enter(const std::string& route, const std::string& code) {
    ASSERT_TRUE(enterMatch(http, store, site, route, "Bo", code,
                           [this](OnlineAnswer a, std::optional<proto::SeatReply> s) {
                             ASSERT_TRUE(s) << a.status << " " << a.error;
                             seat = OnlineSeat{site, *s};
                           }));
  }
  void take(const std::vector<proto::Event>& events) {
    for (const proto::Event& e : events) {
      if (e.n <= last) continue;
      last = e.n;
      if (e.kind == proto::EventKind::aim) aims.push_back(e);
      if (e.kind == proto::EventKind::over) over = e;
      if (e.kind == proto::EventKind::start) table.emplace(e.seed, e.names, e.state->breaker);
      if (e.kind == proto::EventKind::shot) {
        ++shots;
        if (table && e.shot && table->check(e.seat, *e.shot).status == 0)
          table->shoot(e.seat, *e.shot);
      }
      if (e.state) {
        siteHash = e.hash;
        if (table && table->hash() != e.hash) table->take(*e.state);
      }
    }
  }
  // One step: a poll when none waits, a shot on its own turn.
  void step() {
    if (!seat) return;
    if (!polling) {
      polling = true;
      pollEvents(http, *seat, last, [this](OnlineAnswer, std::optional<proto::EventsReply> r) {
        polling = false;
        if (r) take(r->events);
      });
    }
  }
  void send(std::string_view route, proto::SeatRequest request) {
    seatRequest(http, *seat, route, std::move(request),
                [](OnlineAnswer a) { EXPECT_EQ(a.status, 204) << a.error; });
  }
  void offerRematch() {
    seatRequest(http, *seat, "rematch", {}, [](OnlineAnswer a) { EXPECT_EQ(a.status, 204); });
  }
  void leave() {
    seatRequest(http, *seat, "leave", {}, [](OnlineAnswer a) { EXPECT_EQ(a.status, 204); });
  }
  bool myTurn() const { return table && table->toShoot() == seat->seat.seat; }
  void shoot() {
    if (shooting || !myTurn()) return;
    Game thinking = table->game().clone();
    const ShotPlan plan = planShot(thinking, 0, rng);
    proto::SeatRequest request;
    request.shot = proto::OnlineShot{plan.angle, plan.power, plan.spin, {}};
    if (plan.place) request.shot->place = std::array<double, 2>{plan.place->x, plan.place->y};
    shooting = true;
    seatRequest(http, *seat, "shot", request, [this](OnlineAnswer a) {
      shooting = false;
      EXPECT_EQ(a.status, 200) << a.error;
      auto read = proto::readEvents(a.body);
      if (auto* r = std::get_if<proto::EventsReply>(&read)) take(r->events);
    });
  }
};

class OnlineGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site = std::make_unique<testing::TestSite>(siteOptions());
    ASSERT_TRUE(site->ok()) << site->output();
    start(site->origin());
  }
  void start(const std::string& origin) {
    test::HarnessOptions o;
    o.width = width;
    o.height = height;
    o.wire = [this](AppEnv& e) { e.shared = shared.get(); };
    h = std::make_unique<test::Harness>(o);
    http = std::make_unique<HttpClient>(h->loop, ContentPolicy({origin}), site->caFile());
    meta = std::make_unique<Meta>(MetaEnv{.loop = &h->loop,
                                          .http = http.get(),
                                          .site = origin,
                                          .now = systemClock(),
                                          .overlay = nullptr});
    panels = std::make_unique<MetaPanels>(*meta);
    online = std::make_unique<OnlinePart>(*meta);
    shared = std::make_unique<ProgramSharedLayer>(
        *meta, SharedParts{.panels = panels.get(), .online = online.get()});
    h->preset("caromi.online.debug", "1");
  }
  void TearDown() override {
    if (h) h->app.reset();
    shared.reset();
    online.reset();
    panels.reset();
    meta.reset();
    http.reset();
  }

  // Frames of the game, and real time for the site's answers, until `done`
  // (at most 60 s of real time).
  template <typename F>
  bool pump(F done, OtherSeat* other = nullptr) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      if (other) other->step();
      h->advance(50, 50);
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  // A seat of another player's, on a store of its own.
  OtherSeat otherSeat() {
    return OtherSeat{*http, site->origin(), Store::open(test::freshFolder())};
  }
  // Ana, named, invites from the menu and `other` joins with the code shown;
  // true once the game's seat is taken.
  bool inviteAndJoin(OtherSeat& other) {
    h->preset(std::string(PLAYER_NAME_STORE), "Ana");
    h->start();
    if (!h->press("online") || !h->press(ONLINE_INVITE_ACTION)) return false;
    if (!pump([&] { return !online->code().empty(); })) return false;
    other.join(online->code());
    return pump([&] { return h->c().onlineSeat().has_value(); }, &other);
  }
  std::string note() {
    ui::Element* e = h->app->stack().layer("screen")->root().find(ONLINE_NOTE_ID);
    return e ? e->text() : "(none)";
  }
  ui::Element* screenElement(const std::string& id) {
    return h->app->stack().layer("screen")->root().find(id);
  }
  // With CAROMI_SHOTS=folder, the window as it is, to look at.
  void pictures(const std::string& name) {
    const char* folder = std::getenv("CAROMI_SHOTS");
    if (!folder) return;
    h->advance(600);
    h->board.image().writePng(std::string(folder) + "/" + name + "-" + std::to_string(width) +
                              ".png");
  }

  // A fixture's site: the shot clock as it is, unless the fixture says.
  virtual testing::TestSiteOptions siteOptions() { return {}; }

  int width = 1100, height = 800;
  std::unique_ptr<testing::TestSite> site;
  std::unique_ptr<test::Harness> h;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<Meta> meta;
  std::unique_ptr<MetaPanels> panels;
  std::unique_ptr<OnlinePart> online;
  std::unique_ptr<ProgramSharedLayer> shared;
};

TEST_F(OnlineGameTest, AnInvitedFriendJoinsAndBothSidesShotsAgreeWithTheSite) {
  h->preset(std::string(PLAYER_NAME_STORE), "Ana");
  h->start();
  ASSERT_TRUE(h->press("online")) << h->dump();
  pictures("online-screen");
  ASSERT_TRUE(h->press(ONLINE_INVITE_ACTION)) << h->dump();
  ASSERT_TRUE(pump([&] { return !online->code().empty(); })) << note();
  // The code is shown to be read out.
  ASSERT_NE(screenElement(ONLINE_CODE_ID), nullptr);
  EXPECT_EQ(screenElement(ONLINE_CODE_ID)->text(), online->code());
  EXPECT_TRUE(proto::isInviteCode(online->code()));
  EXPECT_EQ(note(), ONLINE_INVITE_NOTE);
  pictures("online-code");

  const test::fs::path otherDir = test::freshFolder();
  OtherSeat other{*http, site->origin(), Store::open(otherDir)};
  other.join(online->code());
  ASSERT_TRUE(pump([&] { return h->c().onlineSeat().has_value(); }, &other)) << note();
  EXPECT_EQ(*h->c().onlineSeat(), 0);
  ASSERT_NE(h->game(), nullptr);
  EXPECT_EQ(h->game()->players[1].name, "Bo");
  EXPECT_TRUE(h->c().human());  // the inviter breaks
  pictures("online-match");

  // Shots from both sides in turn: the game's by hand, the other's by the
  // computer player; after each, the tables and the site agree.
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("shot " + std::to_string(n));
    // Whoever is to move shoots: the other seat by itself, the game's by hand.
    ASSERT_TRUE(pump(
        [&] {
          other.shoot();
          return h->c().human() || other.shots >= n;
        },
        &other));
    if (other.shots < n) {
      const Game& g = *h->game();
      const int target = g.targets().empty() ? 8 : g.targets().front();
      h->shoot(g.ball(target).x, g.ball(target).y, 0.6);
    }
    // The shot has come back from the site and rests on the game's table.
    ASSERT_TRUE(pump(
        [&] {
          const Game* g = h->game();
          return other.shots >= n && !other.shooting && !g->moving &&
                 online->lastEvent() >= other.last;
        },
        &other));
    EXPECT_EQ(stateHash(*h->game()), other.siteHash);
    EXPECT_EQ(other.table->hash(), other.siteHash);
    if (h->game()->over) break;
  }
  EXPECT_EQ(online->mismatches(), 0);
  EXPECT_GT(h->game()->shots[0], 0);
  EXPECT_GT(h->game()->shots[1], 0);
}

TEST_F(OnlineGameTest, ATableKnockedOutOfPlaceTakesTheSitesState) {
  OtherSeat other = otherSeat();
  ASSERT_TRUE(inviteAndJoin(other)) << h->dump();
  // The game's table goes wrong before its break: the break's event brings
  // the site's state, which the table takes.
  h->game()->ball(5).x += 3;
  const Game& g = *h->game();
  h->shoot(g.ball(1).x, g.ball(1).y, 0.9);
  ASSERT_TRUE(pump([&] { return other.shots == 1 && online->lastEvent() >= other.last; }, &other));
  ASSERT_TRUE(pump([&] { return !h->game()->moving && online->mismatches() == 1; }, &other));
  EXPECT_EQ(stateHash(*h->game()), other.siteHash);
}

TEST_F(OnlineGameTest, AShotTheSiteRefusesLeavesTheTableAsTheSiteHasIt) {
  OtherSeat other = otherSeat();
  ASSERT_TRUE(inviteAndJoin(other)) << h->dump();
  ASSERT_TRUE(pump(
      [&] { return !h->game()->moving && online->mismatches() == 0 && h->game()->shots[0] == 0; },
      &other));
  const std::string site = stateHash(*h->game());
  // The table moves here, and the shot that moved it is one the site refuses
  // (a power above 1): the table goes back to the site's state.
  h->game()->ball(5).x += 3;
  shared->onlineShot({.angle = 0, .power = 2, .spin = 0, .place = {}});
  ASSERT_TRUE(pump([&] { return online->mismatches() == 1; }, &other)) << h->dump();
  EXPECT_EQ(stateHash(*h->game()), site);
}

TEST_F(OnlineGameTest, ALostConnectionKeepsTheTableAndSaysSo) {
  OtherSeat other = otherSeat();
  ASSERT_TRUE(inviteAndJoin(other)) << h->dump();
  site->stop();
  ASSERT_TRUE(pump([&] { return h->dump().find(ONLINE_LOST) != std::string::npos; }));
  // The polls go on being tried; the match stays at the table.
  h->advance(3000);
  EXPECT_TRUE(h->c().onlineSeat().has_value());
  ASSERT_NE(h->game(), nullptr);
  EXPECT_FALSE(h->game()->over);
  EXPECT_EQ(online->state(), OnlinePart::State::playing);
}

// A match on a site whose shot clock runs out within the second: neither
// seat shoots, and the game's seat, breaking, is the first to run out three
// times.
class OnlineGameClockTest : public OnlineGameTest {
 protected:
  testing::TestSiteOptions siteOptions() override {
    testing::TestSiteOptions o;
    o.args = {"--shot-clock", "1"};
    return o;
  }
};

TEST_F(OnlineGameClockTest, ALossByTheClockAndARematchWhereTheOtherBreaks) {
  OtherSeat other = otherSeat();
  ASSERT_TRUE(inviteAndJoin(other)) << h->dump();
  // Each clock's state is the site's: the turn goes over with ball in hand.
  ASSERT_TRUE(pump([&] { return screenElement("rating") != nullptr; }, &other)) << site->output();
  const GameResult& r = *h->c().lastResult();
  EXPECT_FALSE(r.won);
  EXPECT_EQ(r.reason, "Ana ran out of time three times");
  EXPECT_LT(r.ratingAfter, 1500);
  EXPECT_EQ(r.points, proto::SEASON_POINTS_LOSS);
  EXPECT_EQ(stateHash(*h->game()), other.siteHash);
  EXPECT_EQ(screenElement("title")->text(), "You lose");

  // Both ask for a rematch: a new game, the other seat breaking.
  ASSERT_TRUE(h->press("online-again"));
  other.offerRematch();
  ASSERT_TRUE(
      pump([&] { return h->game() && !h->game()->over && h->game()->breaker == 1; }, &other));
  EXPECT_FALSE(h->c().screens()->open());
  EXPECT_EQ(h->game()->turn, 1);
  EXPECT_FALSE(h->c().human());
}

// The screen's words at the narrow window's size.
class OnlineGameNarrowTest : public OnlineGameTest {
 protected:
  OnlineGameNarrowTest() {
    width = 360;
    height = 520;
  }
};

TEST_F(OnlineGameNarrowTest, AQuickMatchPairsAndMessagesAndAimsGoAcross) {
  h->preset(std::string(PLAYER_NAME_STORE), "Ana");
  h->start();
  ASSERT_TRUE(h->press("online"));
  ASSERT_TRUE(h->press(ONLINE_QUICK_ACTION));
  ASSERT_TRUE(pump([&] { return online->state() == OnlinePart::State::waiting; })) << note();
  EXPECT_EQ(note(), ONLINE_LOOKING);
  pictures("online-looking");
  OtherSeat other{*http, site->origin(), Store::open(test::freshFolder())};
  other.enter("quick", "");
  ASSERT_TRUE(pump([&] { return h->c().onlineSeat().has_value(); }, &other)) << note();
  // The one who waited opened the match: it breaks.
  EXPECT_EQ(*h->c().onlineSeat(), 0);

  // The game's aim goes out while it moves.
  const Vec2 at = h->app->view().toScreen(1500, 300);
  h->drag(at.x + 3, at.y + 3, at.x, at.y, 4);
  const double aimed = h->app->view().aim;
  // The site keeps at most 20 aims a second, in real time: the frames go at
  // the pace of the clock here.
  for (int i = 0; i < 20; ++i) {
    h->advance(20, 20);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(
      pump([&] { return !other.aims.empty() && other.aims.back().angle == aimed; }, &other));
  EXPECT_EQ(other.aims.back().seat, 0);

  // A message from the other seat is a toast, unless muted.
  proto::SeatRequest say;
  say.message = 0;
  other.send("say", say);
  ASSERT_TRUE(pump([&] { return h->dump().find("Bo: Nice shot!") != std::string::npos; }, &other));
  pictures("online-message");
  // The match's menu: the messages, the mute and leaving; the game goes on.
  ASSERT_TRUE(h->press("pause"));
  EXPECT_FALSE(h->c().paused());
  pictures("online-menu");
  ASSERT_TRUE(h->press("close"));

  // The game shoots until the turn is the other's; then its aim and power
  // show here, smoothed.
  for (int n = 1; n <= 5 && h->game()->turn == 0 && !h->game()->over; ++n) {
    const Game& g = *h->game();
    const int target = g.targets().empty() ? 8 : g.targets().front();
    h->shoot(g.ball(target).x, g.ball(target).y, 0.9);
    ASSERT_TRUE(pump([&] { return other.shots == n && !h->game()->moving; }, &other));
  }
  ASSERT_EQ(h->game()->turn, 1);
  proto::SeatRequest aim;
  aim.angle = 1.0;
  aim.power = 0.5;
  other.send("aim", aim);
  ASSERT_TRUE(pump(
      [&] {
        return std::abs(h->app->view().aim - 1.0) < 1e-3 &&
               std::abs(h->app->view().power - 0.5) < 1e-3;
      },
      &other));
  EXPECT_TRUE(h->app->view().showAim);
  EXPECT_FALSE(h->c().human());
  // A new aim is followed by time, not by frames: what is left of the way
  // shrinks alike at 30 frames a second and at 120. (It goes out after the
  // site's interval between aims, or the site drops it.)
  std::this_thread::sleep_for(std::chrono::milliseconds(2000 / proto::MAX_AIM_UPDATES_PER_SECOND));
  aim.angle = 1.4;
  other.send("aim", aim);
  ASSERT_TRUE(pump([&] { return h->app->view().aim > 1.01; }, &other));
  for (const double fps : {30.0, 120.0}) {
    ASSERT_EQ(h->game()->turn, 1) << fps;
    const double left = 1.4 - h->app->view().aim;
    h->advance(100, 1000 / fps);
    EXPECT_NEAR(1.4 - h->app->view().aim, left * std::exp(-100 / ONLINE_AIM_FOLLOW_MS), 1e-9)
        << fps << " frames a second";
  }

  // Muted, a message comes but shows nothing.
  ASSERT_TRUE(h->press("pause"));
  ASSERT_TRUE(h->press("mute"));
  ASSERT_TRUE(h->press("close"));
  std::this_thread::sleep_for(1100ms);  // the site takes one message a second
  const std::int64_t before = other.last;
  say.message = 1;
  other.send("say", say);
  ASSERT_TRUE(
      pump([&] { return other.last > before && online->lastEvent() >= other.last; }, &other));
  h->advance(200);
  EXPECT_EQ(h->dump().find("Bo: Good game"), std::string::npos);

  // Leaving asks first; the second tap forfeits and goes to the menu.
  ASSERT_TRUE(h->press("pause"));
  ASSERT_TRUE(h->press("leave"));
  ASSERT_TRUE(h->find(LEAVE_CONFIRM)) << h->dump();
  EXPECT_TRUE(h->c().onlineSeat().has_value());
  ASSERT_TRUE(h->press("leave"));
  EXPECT_FALSE(h->c().onlineSeat().has_value());
  EXPECT_EQ(h->game(), nullptr);
  ASSERT_TRUE(pump([&] { return other.over.has_value(); }, &other));
  EXPECT_EQ(other.over->winner, 1);
  EXPECT_EQ(other.over->reason, "Ana left the game");
}

std::int64_t seasonPoints(const Meta& meta) {
  std::int64_t total = 0;
  for (const auto& [key, season] : meta.profile()->record().seasons)
    total += season.pts;
  return total;
}

TEST_F(OnlineGameTest, AnOpponentWhoLeavesLosesAndTheResultsShowTheRatingAndPoints) {
  OtherSeat other = otherSeat();
  ASSERT_TRUE(inviteAndJoin(other)) << h->dump();
  const std::int64_t pointsBefore = seasonPoints(*meta);
  other.leave();
  ASSERT_TRUE(pump([&] { return screenElement("rating") != nullptr; }, &other)) << h->dump();
  const GameResult& r = *h->c().lastResult();
  EXPECT_TRUE(r.online);
  EXPECT_TRUE(r.won);
  EXPECT_EQ(r.reason, "Bo left the game");
  EXPECT_EQ(r.ratingBefore, 1500);
  EXPECT_GT(r.ratingAfter, 1500);
  EXPECT_EQ(r.points, proto::SEASON_POINTS_WIN);
  EXPECT_EQ(seasonPoints(*meta) - pointsBefore, proto::SEASON_POINTS_WIN);
  const long after = std::lround(r.ratingAfter);
  EXPECT_EQ(screenElement("rating")->text(),
            "Rating 1500 → " + std::to_string(after) + " (+" + std::to_string(after - 1500) + ")");
  EXPECT_EQ(screenElement("title")->text(), "You win!");
  EXPECT_NE(h->dump().find(ONLINE_OPPONENT_LEFT), std::string::npos);
  // No one to play again: no Rematch.
  EXPECT_FALSE(h->find("online-again"));
  EXPECT_TRUE(h->find("menu"));
  pictures("online-results");

  // The game's ratings reach the board: the winner first, as the site ranks
  // them (the site writes them after the game, so the board is read again
  // until both are there).
  ASSERT_TRUE(h->press("menu"));
  ASSERT_TRUE(h->press("online"));
  ui::Element* second = nullptr;
  for (int tries = 0; tries < 20 && !second; ++tries) {
    ASSERT_TRUE(h->press(ONLINE_RATINGS_ACTION)) << h->dump();
    ASSERT_TRUE(pump([&] {
      return online->state() != OnlinePart::State::ratings || note() != ONLINE_RATINGS_READING;
    }));
    ASSERT_EQ(online->state(), OnlinePart::State::ratings) << online->reason();
    second = screenElement(std::string(ONLINE_RATING_ROW_PREFIX) + "2");
    if (!second) {
      ASSERT_TRUE(h->press(ONLINE_CANCEL_ACTION));
    }
  }
  ASSERT_NE(second, nullptr) << h->dump();
  ui::Element* first = screenElement(std::string(ONLINE_RATING_ROW_PREFIX) + "1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->children()[1]->text(), "Ana");
  EXPECT_EQ(first->children()[2]->text(), std::to_string(after));
  EXPECT_EQ(second->children()[1]->text(), "Bo");
  pictures("online-ratings");
  ASSERT_TRUE(h->press(ONLINE_CANCEL_ACTION));
  EXPECT_EQ(online->state(), OnlinePart::State::choosing);
}

TEST_F(OnlineGameNarrowTest, NoNameIsAskedForAndABadCodeAndNoSiteEachSaySo) {
  h->start();
  ASSERT_TRUE(h->press("online"));
  // No name yet: the screen asks for one before anything else.
  EXPECT_EQ(online->state(), OnlinePart::State::noName);
  EXPECT_EQ(note(), ONLINE_ASK_NAME);
  pictures("online-name");
  screenElement(ONLINE_NAME_FIELD)->setValue("A");
  ASSERT_TRUE(h->press("Save"));
  EXPECT_EQ(online->state(), OnlinePart::State::noName);
  screenElement(ONLINE_NAME_FIELD)->setValue("Ana 2");
  ASSERT_TRUE(h->press("Save"));
  EXPECT_EQ(online->state(), OnlinePart::State::choosing);
  EXPECT_EQ(playerName(Store::open(h->dir)), "Ana 2");

  // A code of the right form that no match has.
  screenElement(ONLINE_CODE_FIELD)->setValue("k7p-2qx");
  ASSERT_TRUE(h->press("Join"));
  ASSERT_TRUE(pump([&] { return online->state() != OnlinePart::State::entering; }));
  EXPECT_EQ(online->state(), OnlinePart::State::failed);
  EXPECT_EQ(note(), ONLINE_BAD_CODE);
  EXPECT_EQ(screenElement(ONLINE_CODE_FIELD)->edit().value, "k7p-2qx") << "kept to be mended";
  pictures("online-bad-code");

  // The site gone: a quick match says what is wrong.
  site->stop();
  ASSERT_TRUE(h->press(ONLINE_QUICK_ACTION));
  ASSERT_TRUE(pump([&] { return online->state() != OnlinePart::State::entering; }));
  EXPECT_EQ(online->state(), OnlinePart::State::noSite);
  EXPECT_EQ(note(), ONLINE_NO_SITE);
  pictures("online-no-site");
}

}  // namespace
}  // namespace caromi
