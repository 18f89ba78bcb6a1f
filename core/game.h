// The state of one match, its construction from a seed, the queries the
// rules, planner and interface ask of it, the shot simulation and the rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ball.h"
#include "core/table.h"

namespace caromi {

enum class Mode { cpu, two, practice, daily };

std::string_view modeName(Mode m);
std::optional<Mode> parseMode(std::string_view text);

struct Player {
  std::string name;
  Group group = Group::none;
  bool cpu = false;
};

struct PotEvent {
  int n;  // ball number
  int p;  // pocket index 0-5
};

// Collision, cushion and pot events not yet taken by the controller.
struct ShotEvents {
  std::vector<double> hits;   // approach speeds of ball collisions
  std::vector<double> rails;  // speeds into cushions
  std::vector<PotEvent> pots;

  void clear() {
    hits.clear();
    rails.clear();
    pots.clear();
  }
};

struct Vec2 {
  double x = 0, y = 0;
};

// Stored form of an unfinished match: positions rounded to one decimal.
struct RunSnapshot {
  struct SnapBall {
    int n = 0;
    double x = 0, y = 0;
    bool on = true;
  };
  Mode mode = Mode::cpu;
  int level = 0;
  std::string day;
  std::array<SnapBall, BALL_COUNT> balls{};
  int turn = 0;
  bool open = true;
  bool broke = false;
  bool hand = true;
  bool kitchen = true;
  std::array<Group, 2> groups{Group::none, Group::none};
  std::array<int, 2> shots{0, 0};
  std::array<int, 2> pots{0, 0};
  int breaker = 0;
  int fouls = 0;
};

struct SettleResult {
  std::string foul;  // empty when the shot was fair
  bool keep = false;
  Group assigned = Group::none;
  bool over = false;
  int winner = -1;
  std::string reason;
  std::vector<int> potted;  // object balls, in pocketing order
  bool respot8 = false;
};

namespace text {
inline constexpr std::string_view SCRATCH = "Scratch: the cue ball went in";
inline constexpr std::string_view SCRATCH_BREAK = "Scratch on the break";
inline constexpr std::string_view NO_BALL_HIT = "No ball hit";
inline constexpr std::string_view HIT_EIGHT_FIRST = "Hit the 8-ball first";
inline constexpr std::string_view HAD_TO_HIT_EIGHT = "You had to hit the 8-ball first";
inline constexpr std::string_view WRONG_GROUP = "Hit the wrong group first";
inline constexpr std::string_view NO_CUSHION = "No ball touched a cushion";
inline constexpr std::string_view FOUL_ON_EIGHT = "Foul on the 8-ball";
inline constexpr std::string_view EIGHT_TOO_EARLY = "The 8-ball went in too early";
inline constexpr std::string_view POTTED_EIGHT = " potted the 8-ball";  // after the name
}  // namespace text

class Game {
 public:
  Mode mode;
  int level = 0;
  std::string day;
  std::array<Ball, BALL_COUNT> balls{};
  std::array<Player, 2> players{};
  int turn = 0;
  bool open = true;
  bool broke = false;
  bool hand = true;
  bool kitchen = true;
  bool over = false;
  int winner = -1;
  std::string reason;
  std::array<int, 2> shots{0, 0};
  std::array<int, 2> pots{0, 0};
  int breaker = 0;
  int fouls = 0;
  bool moving = false;
  // Per shot.
  int firstHit = -1;
  std::vector<int> potted;
  bool railAfter = false;
  bool onEight = false;
  double follow = 0;
  Vec2 followDir{};
  bool followDone = false;
  ShotEvents ev;
  double time = 0;

  Game(Mode mode, int level = 0, std::uint32_t seed = 1, std::string day = {},
       std::array<std::string, 2> names = {"You", "Computer"});

  bool solo() const { return mode == Mode::practice || mode == Mode::daily; }
  Ball& cue() { return balls[0]; }
  const Ball& cue() const { return balls[0]; }
  Ball& ball(int n) { return balls[static_cast<std::size_t>(n)]; }
  const Ball& ball(int n) const { return balls[static_cast<std::size_t>(n)]; }

  void rack(std::uint32_t seed);
  void dailyLayout(std::uint32_t seed);

  int remaining(Group group) const;
  bool onTheEight(int player) const;
  std::vector<int> targets() const { return targets(turn); }
  std::vector<int> targets(int player) const;

  bool canPlace(double x, double y) const;
  bool place(double x, double y);
  Vec2 freeSpot(double x0 = CUE_SPOT_X, double y0 = CUE_SPOT_Y) const;
  void respot(int n);

  RunSnapshot snapshot() const;
  // Applies a snapshot to this freshly constructed game. A snapshot that
  // could not have been written by `snapshot` (ball numbers out of range or
  // repeated, non-finite coordinates, a turn or breaker that is no player)
  // is refused whole: the result is false and nothing changes.
  bool restore(const RunSnapshot& snap);
  Game clone() const;

  // Shot simulation.
  void shoot(double angle, double power, double spin = 0);
  bool step();
  void pot(Ball& b, int pocket);
  // Steps until the shot ends or `maxSteps` have run, exactly as calling
  // step() that often would, but faster: stretches in which no ball can
  // reach another ball or the edge band run as motion alone. Returns the
  // number of steps taken.
  int runToRest(int maxSteps);
  // True when no moving ball can reach the edge band or another ball before
  // it stops: the rest of the shot is motion alone, and nothing more will be
  // recorded for it (no contact, cushion or pot).
  bool quietToEnd() const;

  // Rules: called once when the shot has come to rest.
  SettleResult settle();
  // True while a shot is running once it is sure to be settled as a foul,
  // whatever else happens: the cue ball went in, or, in eight-ball after the
  // break, its first contact was not a legal one.
  bool foulDecided() const;

 private:
  friend class ShotRun;

  void resetBalls(bool on);
  void settleSolo(SettleResult& result, bool cuePotted);
  void settleBreak(SettleResult& result, bool cuePotted);
  void settleOpenOrGroups(SettleResult& result, bool cuePotted, int shooter);
  // The foul the cue ball's first contact makes for `shooter` in eight-ball,
  // or nothing.
  std::string_view contactFoul(int shooter) const;
  void spotCueBall();
  bool anyContact(const std::uint8_t* moving, int movingCount, const std::uint8_t* resting,
                  int restingCount) const;
  void resolveContacts();
  // Steps for which no moving ball can reach the edge band or come within
  // contact of another ball: the largest int when none can before it stops,
  // and 0 when that is fewer steps than a stretch worth running.
  int quietLimit() const;
  // A quiet stretch of at most `steps`, cut short so that it has a ball
  // moving and ends before the 30 s limit.
  int stretchWithin(int steps) const;
  bool motionStep(std::uint8_t* moving, int& movingCount);
};

// An upper bound on how far a ball rolling freely at `speed` travels before
// it stops, rounding included.
double rollingReach(double speed);

// Rounds to one decimal, halves towards +infinity.
double roundTenth(double v);

}  // namespace caromi
