// Subcommands for the shared layer's network pieces: the player key, profile
// sync, the daily hello, the update check, the challenge text and the other
// games of the day. Each talks to the game site of the build settings, or to
// --site URL trusting --ca FILE.
#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "caromi_version.h"
#include "host/updater.h"
#include "lab.h"
#include "meta/calendar.h"
#include "meta/catalogue.h"
#include "meta/hello.h"
#include "meta/key.h"
#include "meta/profile.h"
#include "meta/share.h"
#include "meta/sync.h"
#include "platform/http.h"
#include "platform/sites.h"
#include "platform/store.h"

namespace {

using Json = nlohmann::ordered_json;
using lab::Args;
using lab::UsageError;

// Six commands, each a function from arguments to a JSON value, which printing wraps so that the
// value is written indented. The sync and update-check commands start a request whose callback
// fills an optional, and pumpUntil runs the queue until it is filled or NET_WAIT has passed; hello
// sends without waiting for an answer here. In all three the HTTP client lives in an inner block,
// so it is gone before the result is built, while the queue and the variables the callbacks write
// to outlive it. The sync and hello commands work on the default store, not on a temporary one.
constexpr const char* GAME = "caromi";
constexpr const char* TITLE = "caromi";
// Longest wait for an answer. When it runs out, sync reports offline and update-check reports an
// error.
constexpr auto NET_WAIT = std::chrono::seconds(60);

// Flags with a value, and flags that stand alone.
struct Flags {
  std::map<std::string, std::string> values;
  // Only the presence of a name counts; on() does not look at the value.
  std::map<std::string, bool> switches;

  std::optional<std::string> get(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool on(const std::string& name) const { return switches.count(name) > 0; }
};

// Reads the arguments from position `from` on. A flag with a value takes the next argument
// whatever it looks like, so "--join --keepalive" makes "--keepalive" the key. A repeated flag
// keeps its last value.
Flags readFlags(const Args& args, std::size_t from, std::initializer_list<const char*> valued,
                std::initializer_list<const char*> alone, const std::string& usage) {
  Flags f;
  auto in = [](auto list, const std::string& a) {
    for (const char* k : list)
      if (a == k) return true;
    return false;
  };
  for (std::size_t i = from; i < args.size(); ++i) {
    if (in(alone, args[i])) {
      f.switches[args[i]] = true;
    } else if (in(valued, args[i]) && i + 1 < args.size()) {
      f.values[args[i]] = args[i + 1];
      // Steps over the value, which would otherwise be read as a flag.
      ++i;
    } else {
      throw UsageError("usage: caromi-lab " + usage);
    }
  }
  return f;
}

// The build's sites, with --site and --ca in place of the game site and the
// certificate authorities.
caromi::SiteSettings sitesFrom(const Flags& f) {
  caromi::SiteSettings sites = caromi::siteSettings();
  if (auto site = f.get("--site")) {
    // rfind from position 0 can match only at the very start, which makes it a prefix test.
    if (site->rfind("https://", 0) != 0) throw UsageError("--site must be an https address");
    sites.gameSite = *site;
    // Closing slashes are dropped, so an address gives the same setting with or without them.
    while (!sites.gameSite.empty() && sites.gameSite.back() == '/')
      sites.gameSite.pop_back();
  }
  if (auto ca = f.get("--ca")) sites.caBundle = *ca;
  return sites;
}

// Runs the queue until `finished` holds or the wait is over.
template <typename Pred>
void pumpUntil(caromi::PumpedQueue& queue, Pred finished) {
  // The steady clock keeps the limit independent of changes to the system time. The condition is
  // tested before each wait of up to 100 ms, so work already finished returns at once. Nothing
  // tells the caller that time ran out; it must look at its own result.
  const auto until = std::chrono::steady_clock::now() + NET_WAIT;
  while (!finished() && std::chrono::steady_clock::now() < until)
    queue.waitAndPump(std::chrono::milliseconds(100));
}

std::string readFileArg(const std::string& path, const std::string& what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read " + what + " " + path);
  // The bytes come back unchanged, closing newline included, so callers trim what they do not
  // want.
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// ---- key ------------------------------------------------------------------

const char* KEY_USAGE = "key parse TEXT | display KEY | new";

Json keyCommand(const Args& args) {
  if (args.size() == 2 && args[0] == "parse") {
    // Text that is not a key is an answer here, null, while display treats it as a usage error.
    auto key = caromi::parseKey(args[1]);
    return {{"key", key ? Json(*key) : Json(nullptr)}};
  }
  if (args.size() == 2 && args[0] == "display") {
    if (!caromi::isPlayerKey(args[1]))
      throw UsageError("'" + args[1] + "' is not a key in stored form (lk_… or lp_…)");
    return {{"display", caromi::displayKey(args[1])}};
  }
  if (args.size() == 1 && args[0] == "new") {
    auto key = caromi::newPlayerKey();
    // Not the user's mistake, so it is a runtime error and not a usage error.
    if (!key) throw std::runtime_error("no secure random source");
    return {{"key", *key}};
  }
  throw UsageError(std::string("usage: caromi-lab ") + KEY_USAGE);
}

// ---- sync -----------------------------------------------------------------

const char* SYNC_USAGE = "sync [--join KEY] [--keepalive] [--site URL] [--ca FILE]  (on CAROMI_DATA_DIR)";

// The seasons file in use: the stored copy when valid, else the built-in one.
caromi::SeasonsFile seasonsInUse(const caromi::Store& store) {
  if (auto text = store.get("ludeva.seasons"))
    if (auto file = caromi::readSeasonsFile(*text)) return *file;
  return caromi::BUILTIN_SEASONS;
}

Json syncCommand(const Args& args) {
  const Flags f = readFlags(args, 0, {"--join", "--site", "--ca"}, {"--keepalive"}, SYNC_USAGE);
  std::optional<std::string> join;
  // The key is settled before the store is opened, so a mistyped one stops the command without
  // touching any data.
  if (auto typed = f.get("--join")) {
    // A key in stored form, or as a person would type it.
    join = caromi::isPlayerKey(*typed) ? typed : caromi::parseKey(*typed);
    if (!join) throw UsageError("--join: '" + *typed + "' is not a ludeva key");
  }
  const caromi::SiteSettings sites = sitesFrom(f);
  caromi::Store store = caromi::Store::openDefault();
  caromi::MetaStore profile(GAME, store);
  const std::vector<caromi::Item> catalogue =
      caromi::buildCatalogue(caromi::GAME_SLOTS, seasonsInUse(store));

  caromi::PumpedQueue queue;
  // Filled by the callback; still empty if the wait runs out.
  std::optional<caromi::SyncResult> result;
  std::optional<std::string> sent;
  {
    // Declared before the sync object that holds its address, so it is destroyed after it.
    caromi::HttpClient http(queue, sites);
    caromi::ProfileSync sync({.store = &store,
                              .http = &http,
                              .gameSite = sites.gameSite,
                              .game = GAME,
                              .known = [&](const std::string& id) {
                                // An id is known if the catalogue built from the seasons in use
                                // contains it.
                                for (const caromi::Item& item : catalogue)
                                  if (item.id == id) return true;
                                return false;
                              }});
    // Returns the text of the request, if there is one, while the outcome arrives later through
    // the callback. That is why the queue has to be run next.
    sent = sync.sync(&profile, {.keepalive = f.on("--keepalive"), .join = join},
                     [&](caromi::SyncResult r) { result = r; });
    pumpUntil(queue, [&] { return result.has_value(); });
  }
  Json out;
  // No outcome within the wait counts as offline.
  out["result"] = caromi::syncResultWord(result.value_or(caromi::SyncResult::offline));
  // The request is parsed again so that it appears as nested JSON and not as one quoted string.
  out["request"] = sent ? Json::parse(*sent) : Json(nullptr);
  // Read after the wait, so it shows the profile as the sync left it.
  out["profile"] = caromi::profileJson(profile.record());
  return out;
}

// ---- hello ----------------------------------------------------------------

const char* HELLO_USAGE = "hello [--now YYYY-MM-DDTHH:MM:SSZ] [--site URL] [--ca FILE]";

// An instant written in ISO 8601 UTC form (fractions of a second are
// dropped), or a bare date meaning its UTC midnight.
caromi::TimePoint parseUtc(const std::string& text) {
  // Starts at zero, so a bare date, recognised by its length of 10, keeps 00:00:00.
  std::tm t{};
  const char* end = nullptr;
  if (text.size() == 10) {
    end = strptime(text.c_str(), "%Y-%m-%d", &t);
  } else {
    // strptime returns the first character it did not read, or null on a mismatch, hence the tests
    // of end below.
    end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &t);
    // Skips the point and the digits after it: from ".250Z" only "Z" is left.
    if (end && *end == '.')
      for (++end; *end >= '0' && *end <= '9'; ++end) {
      }
    // The Z may be left out and the time is still taken as UTC. An offset such as +01:00 leaves
    // text behind and is refused below.
    if (end && *end == 'Z') ++end;
  }
  if (!end || *end != '\0')
    throw UsageError("--now must be an ISO 8601 UTC time such as 2026-12-16T09:30:00Z, not '" +
                     text + "'");
  // timegm reads the fields as UTC, where mktime would apply the local time zone.
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

Json helloCommand(const Args& args) {
  const Flags f = readFlags(args, 0, {"--now", "--site", "--ca"}, {}, HELLO_USAGE);
  const caromi::TimePoint now =
      f.get("--now") ? parseUtc(*f.get("--now")) : std::chrono::system_clock::now();
  const caromi::SiteSettings sites = sitesFrom(f);
  caromi::Store store = caromi::Store::openDefault();
  caromi::PumpedQueue queue;
  std::optional<std::string> body;
  {
    // Fire-and-forget: the client gives the request its grace at the end.
    caromi::HttpClient http(queue, sites);
    body = caromi::sendHello(store, http, sites.gameSite, GAME, now);
  }
  // "sent" says that a request was made, not that the site answered it.
  return {{"sent", body.has_value()}, {"body", body ? Json::parse(*body) : Json(nullptr)}};
}

// ---- update-check ---------------------------------------------------------

const char* UPDATE_USAGE =
    "update-check [--key PUBLIC_KEY_FILE] [--install ROOT] [--site URL] [--ca FILE]";

// A minisign .pub file, or the base64 setting form.
std::string publicKeySetting(const std::string& path) {
  std::string text = readFileArg(path, "public key");
  // A minisign public key file has a comment line and then the key, so only the second line is
  // kept. A bare setting skips this and loses just its closing line breaks.
  if (text.rfind("untrusted comment:", 0) == 0) {
    const std::size_t line = text.find('\n') + 1;
    // If the key line has no line break after it, the count is far too large and substr stops at
    // the end of the text.
    text = text.substr(line, text.find_first_of("\r\n", line) - line);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

Json updateCheckCommand(const Args& args) {
  const Flags f = readFlags(args, 0, {"--key", "--install", "--site", "--ca"}, {}, UPDATE_USAGE);
  const caromi::SiteSettings sites = sitesFrom(f);
  caromi::UpdaterSettings settings = caromi::defaultUpdaterSettings(sites, "/proc/self/exe");
  if (auto key = f.get("--key")) settings.publicKey = publicKeySetting(*key);
  if (auto root = f.get("--install")) {
    // Clears every install detail found for the running program, so that only the given root
    // counts.
    settings.install = {};
    settings.install.root = *root;
  }
  caromi::PumpedQueue queue;
  std::optional<caromi::CheckOutcome> checked;
  {
    caromi::HttpClient http(queue, sites);
    caromi::Updater updater(http, queue, settings, nullptr);
    updater.check([&](caromi::CheckOutcome c) { checked = std::move(c); });
    pumpUntil(queue, [&] { return checked.has_value(); });
  }
  Json out;
  // The order matters: checked must be filled before ok() is asked, and only a successful check
  // tells "available" from "current".
  if (!checked) {
    out["status"] = "error: no answer from the update check";
  } else if (!checked->ok()) {
    out["status"] = "error: " + checked->error;
  } else {
    out["status"] = checked->update ? "available" : "current";
  }
  out["current"] = caromi::VERSION;
  // Null when there is no newer version, and also when the check failed or gave no answer.
  out["version"] = checked && checked->update ? Json(checked->update->version) : Json(nullptr);
  return out;
}

// ---- challenge and more-games ---------------------------------------------

const char* CHALLENGE_USAGE = "challenge --heading H [--score S] --text T";
const char* MORE_USAGE = "more-games --date YYYY-MM-DD";

Json challengeCommand(const Args& args) {
  const Flags f = readFlags(args, 0, {"--heading", "--score", "--text"}, {}, CHALLENGE_USAGE);
  // Tests only that the flags were given, so an empty heading or text is passed on. A missing
  // score becomes an empty text.
  if (!f.get("--heading") || !f.get("--text"))
    throw UsageError(std::string("usage: caromi-lab ") + CHALLENGE_USAGE);
  return {{"text", caromi::challengeText(TITLE, *f.get("--heading"), f.get("--score").value_or(""),
                                         *f.get("--text"))}};
}

Json moreGamesCommand(const Args& args) {
  const Flags f = readFlags(args, 0, {"--date"}, {}, MORE_USAGE);
  auto date = f.get("--date");
  if (!date) throw UsageError(std::string("usage: caromi-lab ") + MORE_USAGE);
  // Checked here so that a malformed date is a usage error and never reaches moreGames.
  if (!caromi::parseDateKey(*date))
    throw UsageError("--date must be a date written YYYY-MM-DD, not '" + *date + "'");
  Json ids = Json::array();
  for (const caromi::BrandGame& g : caromi::moreGames(caromi::brandGames(), GAME, *date))
    ids.push_back(g.id);
  return {{"games", ids}};
}

// Adapts a plain function to the form Registrar takes, ignoring standard input. The command
// finishes before anything is written, so one that throws leaves no partial output.
lab::Run printing(Json (*command)(const Args&)) {
  return [command](const Args& args, std::istream&, std::ostream& out) {
    out << command(args).dump(2) << "\n";
    return 0;
  };
}

const lab::Registrar keyCmd("key", KEY_USAGE, printing(keyCommand));
const lab::Registrar syncCmd("sync", SYNC_USAGE, printing(syncCommand));
const lab::Registrar helloCmd("hello", HELLO_USAGE, printing(helloCommand));
const lab::Registrar updateCmd("update-check", UPDATE_USAGE, printing(updateCheckCommand));
const lab::Registrar challengeCmd("challenge", CHALLENGE_USAGE, printing(challengeCommand));
const lab::Registrar moreCmd("more-games", MORE_USAGE, printing(moreGamesCommand));

}  // namespace
