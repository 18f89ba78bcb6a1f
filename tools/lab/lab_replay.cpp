// caromi-lab daily-play and replay: a game as its start and its shots,
// played by the computer or played again from a replay document.
#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/planner.h"
#include "core/replay.h"
#include "core/rng.h"
#include "lab.h"
#include "proto/replay.h"
#include "proto/replay_game.h"
#include "proto/sync.h"
#include "view/clip.h"

namespace lab {
namespace {

using nlohmann::ordered_json;

// Produces and consumes replay documents: daily-play lets the computer play a day's game and
// prints the replay, replay plays one again and reports how it ended, and clip turns one into a
// video. The last two read the document from standard input through replayFrom. daily-play and
// clip both build their starting game from the replay itself with gameStartOf, so a document is
// enough to recreate the start. Where options are taken, they are name and value pairs, and the
// loops move two arguments at a time.
const char* DAILY_PLAY_USAGE = "daily-play --date YYYY-MM-DD --level L [--seed S]";
const char* REPLAY_USAGE = "replay < REPLAY";
const char* CLIP_USAGE = "clip --out FILE.webm [--shot N] [--size WxH] < REPLAY";

// The replay document on standard input, read or refused.
caromi::proto::Replay replayFrom(std::istream& in) {
  // Filled in with the reason when the document is refused, and passed on in the error.
  std::string why;
  std::optional<caromi::proto::Replay> replay = caromi::proto::readReplay(readAll(in), why);
  if (!replay) throw UsageError("not a valid replay: " + why);
  return *replay;
}

const Registrar dailyPlayCommand(
    "daily-play", DAILY_PLAY_USAGE, [](const Args& args, std::istream&, std::ostream& out) {
      std::string day;
      // -1 stands for a level that wasn't given; accepted levels run from 0 to 2, and the check
      // after the loop relies on that.
      long long level = -1, seed = 1;
      for (std::size_t i = 0; i < args.size(); i += 2) {
        // An odd number of arguments leaves a last name without a value, which gets the usage
        // text.
        if (i + 1 >= args.size())
          throw UsageError(std::string("usage: caromi-lab ") + DAILY_PLAY_USAGE);
        const std::string& key = args[i];
        const std::string& value = args[i + 1];
        if (key == "--date") {
          if (!caromi::proto::isDateKey(value))
            throw UsageError("--date must be a real date as YYYY-MM-DD");
          day = value;
        } else if (key == "--level") {
          level = parseInteger(value, "--level");
          if (level < 0 || level > 2) throw UsageError("--level must be 0, 1 or 2");
        } else if (key == "--seed") {
          seed = parseInteger(value, "--seed");
          // The upper limit is the largest 32-bit value, so the cast for the generator below loses
          // nothing.
          if (seed < 0 || seed > 0xFFFFFFFFll)
            throw UsageError("--seed must be from 0 to 4294967295");
        } else {
          throw UsageError("unknown option '" + key + "'; usage: caromi-lab " + DAILY_PLAY_USAGE);
        }
      }
      if (day.empty() || level < 0)
        throw UsageError(std::string("usage: caromi-lab ") + DAILY_PLAY_USAGE);

      caromi::proto::Replay replay;
      replay.mode = "daily";
      replay.day = day;
      // The start is derived from the replay, so its mode and day must be set first; the document
      // then describes the very game that is played here.
      caromi::Game game = *caromi::startGame(caromi::proto::gameStartOf(replay));
      // One generator runs through the whole game, its state carrying on from shot to shot.
      caromi::Rng rng(static_cast<std::uint32_t>(seed));
      // The shot limit ends a game that doesn't finish, so the recorded result can have over set
      // to false.
      while (!game.over && replay.shots.size() < caromi::proto::MAX_REPLAY_SHOTS) {
        // Read before planning, because the planner is handed the game itself and the flag must
        // describe the state before the shot.
        const bool inHand = game.hand;
        const caromi::ShotPlan plan = caromi::planShot(game, static_cast<int>(level), rng);
        caromi::proto::ReplayShot shot{
            .angle = plan.angle, .power = plan.power, .spin = plan.spin, .place = {}};
        // The cue ball's place is taken after planning and before the shot moves it, so it is
        // where the ball was struck from. Shots without ball in hand leave place empty.
        if (inHand) shot.place = std::array<double, 2>{game.cue().x, game.cue().y};
        // Plays the recorded shot converted by shotOf, not the plan, so the game follows what the
        // document will say.
        caromi::playShot(game, caromi::proto::shotOf(shot));
        replay.shots.push_back(shot);
      }
      replay.result = {.over = game.over, .winner = game.winner, .shots = game.shots};
      out << caromi::proto::replayJson(replay).dump() << "\n";
      return 0;
    });

const Registrar replayCommand(
    "replay", REPLAY_USAGE, [](const Args& args, std::istream& in, std::ostream& out) {
      if (!args.empty()) throw UsageError(std::string("usage: caromi-lab ") + REPLAY_USAGE);
      const caromi::proto::Replay replay = replayFrom(in);
      std::string why;
      const std::optional<caromi::Game> game = caromi::proto::playReplay(replay, why);
      if (!game) throw UsageError("not a valid replay: " + why);
      ordered_json result;
      result["cleared"] = game->over;
      // Shots are counted per player; the sum covers both.
      result["shots"] = game->shots[0] + game->shots[1];
      // Condenses the final state into one value, so two runs can be compared without listing
      // every ball.
      result["hash"] = caromi::stateHash(*game);
      out << result.dump() << "\n";
      return 0;
    });

const Registrar clipCommand(
    "clip", CLIP_USAGE, [](const Args& args, std::istream& in, std::ostream& out) {
      std::string path;
      caromi::ClipRequest request;
      for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) throw UsageError(std::string("usage: caromi-lab ") + CLIP_USAGE);
        const std::string& key = args[i];
        const std::string& value = args[i + 1];
        if (key == "--out") {
          path = value;
        } else if (key == "--shot") {
          const long long n = parseInteger(value, "--shot");
          if (n < 1 || n > static_cast<long long>(caromi::proto::MAX_REPLAY_SHOTS))
            throw UsageError("--shot must be a shot's number, from 1");
          // Shots are numbered from 1 on the command line and from 0 in the request: --shot 3
          // becomes 2. The bound above is the limit for any replay, not the length of this one.
          request.only = static_cast<std::size_t>(n - 1);
        } else if (key == "--size") {
          const auto x = value.find('x');
          if (x == std::string::npos) throw UsageError("--size must be WxH, not '" + value + "'");
          request.width = static_cast<int>(parseInteger(value.substr(0, x), "--size width"));
          request.height = static_cast<int>(parseInteger(value.substr(x + 1), "--size height"));
        } else {
          throw UsageError("unknown option '" + key + "'; usage: caromi-lab " + CLIP_USAGE);
        }
      }
      if (path.empty()) throw UsageError("--out FILE.webm is required");
      const caromi::proto::Replay replay = replayFrom(in);
      std::optional<caromi::Game> game = caromi::startGame(caromi::proto::gameStartOf(replay));
      // A document can be well formed and still describe a start that the game refuses.
      if (!game) throw UsageError("not a valid replay: the game cannot start");
      request.start = *game;
      // All shots are handed over even when one is asked for; request.only carries the index of
      // that one.
      for (const caromi::proto::ReplayShot& s : replay.shots)
        request.shots.push_back(caromi::proto::shotOf(s));
      // A steady clock isn't affected by changes to the system time, so the difference is true
      // elapsed time.
      const auto began = std::chrono::steady_clock::now();
      const caromi::ClipResult clip = caromi::writeClip(path, request);
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      if (!clip.error.empty()) throw UsageError("no clip: " + clip.error);
      ordered_json doc;
      doc["out"] = path;
      doc["width"] = request.width;
      doc["height"] = request.height;
      doc["fps"] = caromi::CLIP_FPS;
      doc["frames"] = clip.frames;
      doc["seconds"] = clip.seconds;
      doc["encodeSeconds"] = took;
      out << doc.dump() << "\n";
      return 0;
    });

}  // namespace
}  // namespace lab
