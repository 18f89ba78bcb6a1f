// caromi-lab meta: the shared layer's real controller and its panels driven
// headless, step by step on a set clock, over a local store in a temporary
// folder, with no window and no network. A step whose control shows in the
// open panel (or the menu bar) is run by activating that control; each step
// reports the open panel, its toasts and how often the game was paused
// ("onOpen") and resumed ("onClose").
#include <stdlib.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "lab.h"
#include "meta/meta.h"
#include "meta/panels.h"
#include "platform/store.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace lab {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Reads one JSON document from the input, checks its steps, fills a store in a temporary folder
// and plays the steps in order. The driver owns the current session, made of the interface stack,
// the controller and its panels, and replaces it on each "start" while the store stays. Before a
// step runs, the clock is set to its time and the timers due by then fire; afterwards a report is
// taken of what the step changed. The reports and the final contents of the store are written as
// one line of JSON.
const char* META_USAGE =
    "meta < {\"store\": {key: text}, \"seasons\": file, \"steps\": [{\"at\", \"do\", \"arg\"}]}";
constexpr double WINDOW_W = 800, WINDOW_H = 600;

// A temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the real name over the X's, so this must be a writable array and is copied to
    // the path only afterwards.
    char tmpl[] = "/tmp/caromi-lab-meta-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a temporary folder");
    path_ = tmpl;
  }
  ~TempFolder() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// "YYYY-MM-DDTHH:MM:SS" as local time.
caromi::TimePoint localAt(const std::string& text) {
  const std::string bad = "\"at\" must be YYYY-MM-DDTHH:MM:SS, not '" + text + "'";
  // The length is tested first, so the fixed positions read here and below are inside the text.
  if (text.size() != 19 || text[10] != 'T' || !caromi::parseDateKey(text.substr(0, 10)))
    throw UsageError(bad);
  if (text[13] != ':' || text[16] != ':') throw UsageError(bad);
  // stoi would accept a sign or a space, as in "+7", so both characters of each time field must be
  // digits.
  for (std::size_t at : {11u, 12u, 14u, 15u, 17u, 18u}) {
    if (!std::isdigit(static_cast<unsigned char>(text[at]))) throw UsageError(bad);
  }
  std::tm local{};
  // tm counts years from 1900 and months from 0: 2026-12-16 becomes 126, 11 and 16.
  local.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  local.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  local.tm_mday = std::stoi(text.substr(8, 2));
  local.tm_hour = std::stoi(text.substr(11, 2));
  local.tm_min = std::stoi(text.substr(14, 2));
  local.tm_sec = std::stoi(text.substr(17, 2));
  // mktime would carry 24:00:00 over into the next day instead of failing, so the ranges are
  // checked by hand.
  if (local.tm_hour > 23 || local.tm_min > 59 || local.tm_sec > 59) throw UsageError(bad);
  // A negative value lets mktime work out whether daylight saving applies on that date.
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

struct Step {
  caromi::TimePoint at;
  std::string name, arg;
};

std::vector<Step> readSteps(const json& doc) {
  if (!doc.contains("steps") || !doc["steps"].is_array())
    throw UsageError("the input needs \"steps\", a list");
  std::vector<Step> steps;
  for (const json& s : doc["steps"]) {
    // Each key is looked for before it is read, because [] on a const object must not be given a
    // missing key.
    if (!s.is_object() || !s.contains("at") || !s["at"].is_string() || !s.contains("do") ||
        !s["do"].is_string()) {
      throw UsageError("each step needs \"at\" and \"do\" texts");
    }
    Step step{.at = localAt(s["at"]), .name = s["do"], .arg = ""};
    if (s.contains("arg")) {
      const json& a = s["arg"];
      if (a.is_string()) {
        step.arg = a.get<std::string>();
      } else if (a.is_number()) {
        // A number becomes its JSON text, 20 giving "20", since controls are matched by text. A
        // missing or null "arg" leaves the empty text.
        step.arg = a.dump();
      } else if (!a.is_null()) {
        throw UsageError("\"arg\" must be a text");
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// The starting contents of the store: "store" and the cached "seasons" file.
void fillStore(caromi::Store& store, const json& doc) {
  if (doc.contains("store")) {
    if (!doc["store"].is_object()) throw UsageError("\"store\" must map keys to texts");
    for (const auto& [key, value] : doc["store"].items()) {
      if (!value.is_string()) throw UsageError("store value of '" + key + "' must be a text");
      store.set(key, value.get<std::string>());
    }
  }
  if (doc.contains("seasons")) {
    const json& s = doc["seasons"];
    // A text is stored as it stands, anything else as its JSON. This comes after "store", so it
    // wins over the same key given there.
    store.set(caromi::SEASONS_KEY, s.is_string() ? s.get<std::string>() : s.dump());
  }
}

// One run of the shared layer: the controller over a fresh interface.
struct Session final : caromi::MetaGame {
  void apply(const std::string& slot, const std::optional<caromi::Item>& item) override {
    applied[slot] = item ? std::optional(item->id) : std::nullopt;
  }
  void onOpen() override { ++opens; }
  void onClose() override { ++closes; }

  // Must stay ahead of the stack, whose constructor takes it.
  ui::Stylesheet sheet = ui::houseStyle();
  ui::Stack stack{sheet, true};
  std::unique_ptr<caromi::Meta> meta;
  std::unique_ptr<caromi::MetaPanels> panels;  // goes before the controller
  std::map<std::string, std::optional<std::string>> applied;
  int opens = 0, closes = 0;
  ui::Layer* menu = nullptr;  // the game's main menu, holding the menu bar
};

// Holds references only, so the store, the loop and the clock must outlive it. The clock is read
// through its reference at each call, which is how a new step time reaches a controller already
// running.
class Driver {
 public:
  Driver(caromi::Store& store, platform::Loop& loop, caromi::TimePoint& now)
      : store_(store), loop_(loop), now_(now) {}

  // Start-up of the shared layer; a second start is a restart on the same store.
  void start() {
    // The old controller and panels are gone before anything new is built on the store. The counts
    // and the applied items start afresh with the new session.
    session_.reset();
    session_ = std::make_unique<Session>();
    Session& s = *session_;
    s.stack.resize(WINDOW_W, WINDOW_H, 1);
    caromi::MetaEnv env;
    env.loop = &loop_;
    env.now = [this] { return now_; };
    s.meta = std::make_unique<caromi::Meta>(std::move(env));
    s.panels = std::make_unique<caromi::MetaPanels>(*s.meta);
    caromi::MetaHost host{.game = "caromi",
                          .title = "caromi",
                          .version = "0.3.0",
                          .slots = caromi::GAME_SLOTS,
                          .side = &s};
    // Gives each slot an entry, so that report() finds it even if apply() was not called for it.
    // Done before init, so nothing applied there is overwritten.
    for (const caromi::Slot& slot : host.slots)
      s.applied[slot.id] = std::nullopt;
    s.meta->attach(store_, s.stack);
    s.meta->init(host);
    s.menu = &s.stack.add({.name = "screen",
                           .order = 10,
                           .passThrough = false,
                           .scroll = true,
                           .hidden = false,
                           .label = "",
                           .polite = false});
    showMenu();
  }

  // The game's main menu with the menu bar, built again as the game does
  // whenever the panel closes.
  void showMenu() {
    Session& s = *session_;
    // The empty box has to be in the layer first, as fillMenuBar looks for it by its id.
    s.menu->setContent(ui::box("", ui::box("").id("menu-bar")));
    s.panels->fillMenuBar(s.stack, "menu-bar");
  }

  // The control carrying the action, in the open panel or else the menu bar.
  ui::Element* control(const std::string& name, const std::string& arg) {
    Session& s = *session_;
    s.stack.update();
    ui::Element* found = nullptr;
    // Depth first, stopping at the first match. A hidden or disabled element shuts out everything
    // below it, while one with the "presentation" role is passed over but its children are still
    // searched.
    auto walk = [&](auto&& self, ui::Element& e) -> void {
      if (found || e.hidden() || e.disabled()) return;
      if (e.action() == name && e.arg() == arg && e.role() != "presentation") {
        found = &e;
        return;
      }
      for (const auto& c : e.children())
        self(self, *c);
    };
    ui::Layer* panel = s.stack.layer(caromi::META_PANEL_LAYER);
    if (panel && !panel->hidden()) walk(walk, panel->root());
    // With a panel showing, the menu bar is not searched, even if the panel lacks the control.
    if (!found && (!panel || panel->hidden())) walk(walk, s.menu->root());
    return found;
  }

  bool started() const { return session_ != nullptr; }

  void run(const Step& step) {
    // start() builds the menu itself, so the rebuild at the end is skipped.
    if (step.name == "start") return start();
    if (!started()) start();
    caromi::Meta& meta = *session_->meta;
    if (step.name == "points") {
      meta.points(parseNumber(step.arg, "the points' \"arg\""));
    } else if (step.name == "autoDaily") {
      meta.autoDaily();
    } else if (ui::Element* c = control(step.name, step.arg)) {
      // Through the control, as a player would: focused and Enter pressed.
      session_->stack.focus(c, true);
      session_->stack.key({"Enter", true, false, false, false});
      viaControl_ = true;
    } else if (!meta.act(step.name, step.arg)) {
      throw UsageError("unknown step '" + step.name + "'");
    }
    // Replaces the menu bar's elements, so a control found above must not be used past this point.
    if (meta.panel().empty()) showMenu();
  }

  // Takes the log's length from before the step: with 3 then and 5 now, entries 3 and 4 are
  // reported. Needs a session, which run() makes sure of.
  ordered_json report(std::size_t toastsBefore) {
    const caromi::Meta& meta = *session_->meta;
    const bool via = viaControl_;
    // Cleared on reading, so that the next step starts without it.
    viaControl_ = false;
    ordered_json toasts = ordered_json::array();
    const auto& log = meta.toastLog();
    for (std::size_t i = toastsBefore; i < log.size(); ++i)
      toasts.push_back(log[i]);
    ordered_json applied = ordered_json::array();
    for (const caromi::Slot& slot : meta.host().slots) {
      const auto& id = session_->applied.at(slot.id);
      // A [slot, item] pair, with null for an empty slot, in the order of the host's slots.
      applied.push_back({slot.id, id ? ordered_json(*id) : ordered_json(nullptr)});
    }
    const caromi::FxChoice& fx = meta.shownFx();
    return {{"toasts", std::move(toasts)},
            {"panel", meta.panel().empty() ? ordered_json(nullptr) : ordered_json(meta.panel())},
            {"control", via},
            {"onOpen", session_->opens},
            {"onClose", session_->closes},
            {"applied", std::move(applied)},
            {"fx",
             {{"kind", fx.kind}, {"palette", caromi::paletteJson(fx.palette)}, {"gold", fx.gold}}}};
  }

  std::size_t toastsSoFar() const { return session_ ? session_->meta->toastLog().size() : 0; }

 private:
  caromi::Store& store_;
  platform::Loop& loop_;
  caromi::TimePoint& now_;
  std::unique_ptr<Session> session_;
  bool viaControl_ = false;
};

int runMeta(const Args& args, std::istream& in, std::ostream& out) {
  if (!args.empty()) throw UsageError(std::string("usage: caromi-lab ") + META_USAGE);
  // With exceptions off, bad JSON comes back as a discarded value, tested next.
  const json doc = json::parse(readAll(in), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw UsageError("the input must be a JSON object");
  const std::vector<Step> steps = readSteps(doc);

  // Declared before the store, so it is destroyed after it and the folder outlasts the store.
  TempFolder folder;
  caromi::Store store = caromi::Store::open(folder.path());
  if (!store.isOpen()) throw std::runtime_error("cannot open a store: " + store.openError());
  fillStore(store, doc);

  caromi::TimePoint now = steps.empty() ? std::chrono::system_clock::now() : steps.front().at;
  const caromi::TimePoint origin = now;
  double loopMs = 0;
  platform::Loop loop([&loopMs] { return loopMs; });
  Driver driver(store, loop, now);

  ordered_json reports = ordered_json::array();
  for (const Step& step : steps) {
    now = step.at;
    // Timers (the toasts' lifetimes) follow the steps' clock, never backwards.
    loopMs = std::max(loopMs, std::chrono::duration<double, std::milli>(now - origin).count());
    loop.runTimers();
    // Started before the toasts are counted, so toasts from the start-up are not reported as this
    // step's.
    if (step.name != "start" && !driver.started()) driver.start();
    const std::size_t before = driver.toastsSoFar();
    driver.run(step);
    // A "start" has a new log, for which the old count means nothing, so it is read from 0.
    reports.push_back(driver.report(step.name == "start" ? 0 : before));
  }

  ordered_json stored = ordered_json::object();
  for (const std::string& key : store.keys())
    stored[key] = store.get(key).value_or("");
  out << ordered_json{{"steps", std::move(reports)}, {"store", std::move(stored)}}.dump() << "\n";
  return 0;
}

const Registrar metaCommand("meta", META_USAGE, runMeta);

}  // namespace
}  // namespace lab
