// caromi-lab daily submit and daily board: a finished daily run sent to the
// game site's board under CAROMI_DATA_DIR's key and name, and a date's
// board. Each talks to the game site of the build settings, or to --site URL
// trusting --ca FILE.
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "lab.h"
#include "meta/daily_board.h"
#include "platform/http.h"
#include "platform/sites.h"
#include "platform/store.h"
#include "platform/task_sink.h"
#include "proto/board.h"
#include "proto/replay.h"

namespace {

using Json = nlohmann::ordered_json;
using lab::Args;
using lab::UsageError;

// Upper bound on the wait for one answer, measured in ask() on the steady clock, so a change to
// the system time neither shortens nor stretches it.
constexpr auto NET_WAIT = std::chrono::seconds(60);

const char* SUBMIT_USAGE =
    "daily submit --run FILE [--name NAME] [--site URL] [--ca FILE]  (on CAROMI_DATA_DIR)";
const char* BOARD_USAGE = "daily board --date YYYY-MM-DD [--site URL] [--ca FILE]";

// `--flag value` pairs, each of `known`.
std::map<std::string, std::string> readFlags(const Args& args,
                                             std::initializer_list<std::string> known,
                                             const char* usage) {
  // Takes arguments two at a time. With three arguments the loop reaches i = 2, finds no value at
  // 3 and throws the usage line, as it does for a name not in `known`. A value is not inspected
  // here, and a flag given twice keeps its last value.
  std::map<std::string, std::string> flags;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size() || std::find(known.begin(), known.end(), args[i]) == known.end())
      throw UsageError(std::string("usage: caromi-lab ") + usage);
    flags[args[i]] = args[i + 1];
  }
  return flags;
}

// The build's sites, with --site and --ca in place of the game site and the
// certificate authorities.
caromi::SiteSettings sitesFrom(const std::map<std::string, std::string>& flags) {
  caromi::SiteSettings sites = caromi::siteSettings();
  if (auto it = flags.find("--site"); it != flags.end()) {
    if (!it->second.starts_with("https://")) throw UsageError("--site must be an https address");
    sites.gameSite = it->second;
    // Strips every trailing slash, so an address ending in two of them is stored the same as one
    // ending in none.
    while (sites.gameSite.ends_with('/'))
      sites.gameSite.pop_back();
  }
  if (auto it = flags.find("--ca"); it != flags.end()) sites.caBundle = it->second;
  return sites;
}

// Sends one request through `start` and waits for its answer.
caromi::BoardAnswer ask(const caromi::SiteSettings& sites,
                        const std::function<bool(caromi::HttpClient&, caromi::BoardDone)>& start) {
  // Declared before the client, which holds a reference to it, so the queue is destroyed after the
  // client.
  caromi::PumpedQueue queue;
  std::optional<caromi::BoardAnswer> answer;
  {
    caromi::HttpClient http(queue, sites);
    // A false return means no request was started, so waiting would only run into the time limit.
    // Only the submit command can return false; the board command's callback returns true each
    // time.
    if (!start(http, [&](caromi::BoardAnswer a) { answer = std::move(a); }))
      throw std::runtime_error("no player key: the data folder cannot be used");
    const auto until = std::chrono::steady_clock::now() + NET_WAIT;
    // Waits in slices of 100 ms so that the deadline is checked between them; the loop ends as
    // soon as the callback has filled `answer`.
    while (!answer && std::chrono::steady_clock::now() < until)
      queue.waitAndPump(std::chrono::milliseconds(100));
  }
  // A timeout becomes an ordinary answer with status 0 and no board, so callers handle it like any
  // other failed request.
  if (!answer) answer = caromi::BoardAnswer{.status = 0, .board = {}, .error = "no answer"};
  return *answer;
}

int submitCommand(const Args& args, std::istream&, std::ostream& out) {
  const auto flags = readFlags(args, {"--run", "--name", "--site", "--ca"}, SUBMIT_USAGE);
  if (!flags.contains("--run")) throw UsageError(std::string("usage: caromi-lab ") + SUBMIT_USAGE);
  std::ifstream file(flags.at("--run"), std::ios::binary);
  if (!file) throw UsageError("cannot read the run " + flags.at("--run"));
  std::string why;
  // The replay is checked before the store is opened, so a bad run file leaves the stored name as
  // it was.
  const std::optional<caromi::proto::Replay> run =
      caromi::proto::readReplay(std::string(std::istreambuf_iterator<char>(file), {}), why);
  if (!run) throw UsageError("not a valid replay: " + why);
  const caromi::SiteSettings sites = sitesFrom(flags);

  caromi::Store store = caromi::Store::openDefault();
  std::string name;
  // A name on the command line wins over the stored one and replaces it. It is saved before the
  // request goes out, so it stays even when the submission fails.
  if (auto it = flags.find("--name"); it != flags.end()) {
    if (!caromi::proto::isPlayerName(it->second))
      throw UsageError(std::string("--name must be ") + caromi::proto::PLAYER_NAME_RULE);
    name = it->second;
    const caromi::StoreResult saved = store.set(caromi::PLAYER_NAME_STORE, name);
    if (!saved.ok) throw std::runtime_error("cannot store the name: " + saved.error);
  } else if (auto stored = caromi::playerName(store)) {
    name = *stored;
  } else {
    throw UsageError("no name stored yet: give --name NAME");
  }

  const caromi::BoardAnswer answer = ask(sites, [&](caromi::HttpClient& http,
                                                    caromi::BoardDone done) {
    // An empty result from postRun turns into false, which makes ask() throw.
    return caromi::postRun(http, store, sites.gameSite, name, *run, std::move(done)).has_value();
  });
  const auto& board = answer.board;
  Json doc;
  doc["status"] = answer.status;
  // Rank and shots are written as null when the answer lacks them, so both keys are present in
  // each document.
  doc["rank"] = board && board->you ? Json(board->you->rank) : Json(nullptr);
  doc["shots"] = board && board->shots ? Json(*board->shots) : Json(nullptr);
  if (!answer.error.empty()) std::cerr << "caromi-lab daily submit: " << answer.error << "\n";
  out << doc.dump(2) << "\n";
  // Returns 0 whatever the answer was, even a timeout; scripts must read `status` to learn the
  // outcome.
  return 0;
}

int boardCommand(const Args& args, std::istream&, std::ostream& out) {
  const auto flags = readFlags(args, {"--date", "--site", "--ca"}, BOARD_USAGE);
  // The presence test comes first because at() throws on a missing key; a missing and a malformed
  // date give the same message.
  if (!flags.contains("--date") || !caromi::proto::isDateKey(flags.at("--date")))
    throw UsageError("--date must be a real date as YYYY-MM-DD");
  const std::string date = flags.at("--date");
  const caromi::SiteSettings sites = sitesFrom(flags);
  const caromi::BoardAnswer answer =
      ask(sites, [&](caromi::HttpClient& http, caromi::BoardDone done) {
        caromi::getBoard(http, sites.gameSite, date, std::move(done));
        return true;
      });
  // Without a board nothing goes to `out`; the error goes to stderr and the exit status is 1.
  if (!answer.board) {
    std::cerr << "caromi-lab daily board: " << answer.error << "\n";
    return 1;
  }
  Json runs = Json::array();
  for (const caromi::proto::BoardRun& run : answer.board->runs)
    runs.push_back({{"name", run.name}, {"shots", run.shots}, {"rank", run.rank}});
  // The date printed is the one in the answer, not the argument.
  out << Json{{"date", answer.board->date}, {"runs", std::move(runs)}}.dump(2) << "\n";
  return 0;
}

// These register during static initialization; the usage strings are constant-initialized
// pointers, so they are ready by then.
const lab::Registrar submitCmd("daily submit", SUBMIT_USAGE, submitCommand);
const lab::Registrar boardCmd("daily board", BOARD_USAGE, boardCommand);

}  // namespace
