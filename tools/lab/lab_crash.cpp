// Crash-kill rounds on the local store: a child process writes the game's
// saved record, its unfinished run or the profile record, one numbered
// version after another, reporting each write the store confirmed; it is
// killed at a random moment after its first confirmed write. After each kill
// the store must open, hold the last confirmed version of the record written
// (or the one in flight), and every other key must be exactly as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>

#include <nlohmann/json.hpp>

#include "app/save_data.h"
#include "core/game.h"
#include "lab.h"
#include "meta/profile.h"
#include "platform/store.h"

namespace lab {
namespace {

using caromi::Store;

const char* CRASH_USAGE = "crash-store --rounds N --dir DIR [--seed S]";

constexpr int MIN_KILL_US = 0;      // after its first confirmed write, a round lets the
constexpr int MAX_KILL_US = 40000;  // writer run at least and at most this long
constexpr int OTHER_KEYS = 5;       // unrelated keys that must never change

enum class Kind { save, run, profile };
constexpr std::array<Kind, 3> KINDS = {Kind::save, Kind::run, Kind::profile};

const char* kindName(Kind k) {
  static constexpr std::array<const char*, 3> NAMES = {"save", "run", "profile"};
  return NAMES[static_cast<std::size_t>(k)];
}

std::string keyOf(Kind k) {
  return k == Kind::profile ? caromi::profileKey("caromi") : std::string(caromi::SAVE_KEY);
}

// Version `n` of a kind's record, as the game writes it.
std::string recordText(Kind k, long n) {
  if (k == Kind::profile) {
    caromi::ProfileRecord r;
    r.gems = n;
    r.seq = n;
    r.seasons["winter-2026"].pts = 10 * n;
    return caromi::profileText(r);
  }
  caromi::SaveData save;
  if (k == Kind::save) {
    save.games = static_cast<int>(n);
    save.wins = {static_cast<int>(n / 2), 0, 0};
  } else {
    caromi::Game game(caromi::Mode::practice, 0, static_cast<std::uint32_t>(n));
    game.shots = {static_cast<int>(n), 0};
    save.run = game.snapshot();
  }
  return caromi::saveToText(save);
}

[[noreturn]] void writer(const std::filesystem::path& dir, Kind k, long from, int fd) {
  Store store = Store::open(dir);
  if (!store.isOpen()) _exit(3);
  for (long n = from;; ++n) {
    if (!store.set(keyOf(k), recordText(k, n)).ok) _exit(4);
    if (write(fd, &n, sizeof n) != sizeof n) _exit(5);
  }
}

struct Round {
  long confirmed = -1;  // last version the writer reported, -1 for none
  bool killed = false;
};

Round runWriter(const std::filesystem::path& dir, Kind k, long from, int waitUs) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("no pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("no fork");
  if (child == 0) {
    close(fds[0]);
    writer(dir, k, from, fds[1]);
  }
  close(fds[1]);
  // The clock starts at the first confirmed write, so a slow start (a loaded
  // machine, the store opening) still leaves the kill among the writes.
  Round r;
  long value;
  if (read(fds[0], &value, sizeof value) == sizeof value) r.confirmed = value;
  usleep(static_cast<useconds_t>(waitUs));
  kill(child, SIGKILL);
  while (read(fds[0], &value, sizeof value) == sizeof value)
    r.confirmed = value;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  r.killed = WIFSIGNALED(status);
  return r;
}

// Why the store does not hold what it should; empty when it does.
std::string check(const std::filesystem::path& dir, const std::map<std::string, std::string>& kept,
                  Kind k, long version, const Round& r) {
  Store store = Store::open(dir);
  if (!store.isOpen()) return "the store did not open: " + store.openError();
  if (!store.movedAside().empty()) return "the store was moved aside";
  const std::string written = keyOf(k);
  const std::optional<std::string> before =
      kept.count(written) ? std::optional(kept.at(written)) : std::nullopt;
  const std::optional<std::string> now = store.get(written);
  // The write in flight when the kill came may have landed too.
  const bool confirmedThere = r.confirmed >= 0 && now == recordText(k, r.confirmed);
  const bool inFlightThere = now == recordText(k, r.confirmed >= 0 ? r.confirmed + 1 : version);
  const bool unchanged = r.confirmed < 0 && now == before;
  if (!confirmedThere && !inFlightThere && !unchanged)
    return std::string("the ") + kindName(k) + " record lost its confirmed write";
  for (const auto& [key, value] : kept) {
    if (key != written && store.get(key) != value) return "key " + key + " changed";
  }
  const std::size_t expected = kept.size() + (before || !now ? 0 : 1);
  if (store.keys().size() != expected) return "the store holds keys nobody wrote";
  return {};
}

const Registrar crashCommand(
    "crash-store", CRASH_USAGE, [](const Args& args, std::istream&, std::ostream& out) {
      long long rounds = -1;
      std::string dir;
      std::uint32_t seed = 1;
      for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) throw UsageError(std::string("usage: caromi-lab ") + CRASH_USAGE);
        if (args[i] == "--rounds") {
          rounds = parseInteger(args[i + 1], "--rounds");
          if (rounds < 1) throw UsageError("--rounds must be at least 1");
        } else if (args[i] == "--dir") {
          dir = args[i + 1];
        } else if (args[i] == "--seed") {
          seed = static_cast<std::uint32_t>(parseInteger(args[i + 1], "--seed"));
        } else {
          throw UsageError("unknown option '" + args[i] + "'");
        }
      }
      if (rounds < 0 || dir.empty())
        throw UsageError(std::string("usage: caromi-lab ") + CRASH_USAGE);
      if (std::filesystem::exists(dir) && !std::filesystem::is_empty(dir))
        throw UsageError("--dir must be a new or empty folder");

      std::map<std::string, std::string> kept;  // what the store must hold
      {
        Store store = Store::open(dir);
        if (!store.isOpen()) throw UsageError("the store does not open in " + dir);
        for (int i = 0; i < OTHER_KEYS; ++i) {
          const std::string key = "ludeva.other." + std::to_string(i);
          store.set(key, "kept " + std::to_string(i));
          kept[key] = "kept " + std::to_string(i);
        }
      }
      std::mt19937 rng(seed);
      std::map<Kind, long> next{{Kind::save, 1}, {Kind::run, 1}, {Kind::profile, 1}};
      long long survived = 0, lost = 0, confirmedTotal = 0, notKilled = 0;
      nlohmann::ordered_json failures = nlohmann::ordered_json::array();
      for (long long round = 0; round < rounds; ++round) {
        const Kind k = KINDS[static_cast<std::size_t>(round % 3)];
        const int waitUs = std::uniform_int_distribution<int>(MIN_KILL_US, MAX_KILL_US)(rng);
        const Round r = runWriter(dir, k, next[k], waitUs);
        if (!r.killed) ++notKilled;
        const std::string why = check(dir, kept, k, next[k], r);
        if (why.empty()) {
          ++survived;
        } else {
          ++lost;
          if (failures.size() < 20) failures.push_back({{"round", round}, {"what", why}});
        }
        // What the store holds now is what later rounds must keep.
        Store store = Store::open(dir);
        if (auto now = store.get(keyOf(k))) kept[keyOf(k)] = *now;
        if (r.confirmed >= 0) confirmedTotal += r.confirmed - next[k] + 1;
        next[k] = r.confirmed >= 0 ? r.confirmed + 2 : next[k] + 1;
      }
      out << nlohmann::ordered_json{{"rounds", rounds},       {"survived", survived},
                                    {"failed", lost},         {"confirmedWrites", confirmedTotal},
                                    {"notKilled", notKilled}, {"failures", std::move(failures)}}
                 .dump()
          << "\n";
      return lost == 0 && notKilled == 0 ? 0 : 1;
    });

}  // namespace
}  // namespace lab
