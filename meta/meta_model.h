// The shared layer's model: the profile store, the seasons file in use and
// the current season, season points, the looks put on the game and the
// overlay's choice. It draws nothing: each command (a step) changes it, says
// what it has to say through its view (MetaModelView) and calls the change
// hooks; the view reads it to draw. Meta (meta/meta.h) is this model with
// its view.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meta/calendar.h"
#include "meta/catalogue.h"
#include "meta/clock.h"
#include "meta/host.h"
#include "meta/profile.h"

namespace caromi {

class HttpClient;
class Store;

inline constexpr const char* SEASONS_KEY = "ludeva.seasons";
inline constexpr const char* SEASONS_PATH = "/seasons.json";

// What the overlay shows: a particle kind ("none" for nothing), the colours
// and whether the particles are golden.
struct FxChoice {
  std::string kind = "none";
  Palette palette;
  bool gold = false;
  bool operator==(const FxChoice&) const = default;
};

// The seasonal overlay as the model sees it.
class FxSink {
 public:
  virtual ~FxSink() = default;
  virtual void set(const std::string& kind, const Palette& palette, bool gold) = 0;
};

// Where this run's seasons download stands.
enum class SeasonsDownload { none, pending, taken, refused };

// What the model tells whoever draws it, as it happens.
class MetaModelView {
 public:
  virtual ~MetaModelView() = default;
  // A message for the player (a toast).
  virtual void said(const std::string& text) = 0;
  // The current season was chosen again (it may be none).
  virtual void seasonChosen() = 0;
};

// A later part of the shared layer that follows the model (the network
// part, the daily board).
class MetaListener {
 public:
  virtual ~MetaListener() = default;
  // The end of start-up, before the seasons download (the player key's sync,
  // the update check and the hello start here).
  virtual void started() {}
  // Anything of the profile or the season changed (menus and panels refresh
  // from it).
  virtual void changed() {}
};

class MetaModel {
 public:
  struct Env {
    HttpClient* http = nullptr;  // none: no network
    std::string site;            // the game site's base address, no trailing slash
    Clock now = systemClock();   // local date and time
  };

  explicit MetaModel(Env env);
  virtual ~MetaModel();
  MetaModel(const MetaModel&) = delete;
  MetaModel& operator=(const MetaModel&) = delete;

  // The view told of toasts and seasons; none: nothing is shown.
  void setView(MetaModelView* view) { view_ = view; }
  // The overlay the choice goes to; none: the choice is still made (shownFx).
  void setFxSink(FxSink* sink) { fx_ = sink; }

  // The game's local store, before init.
  void attach(Store& localStore) { local_ = &localStore; }
  // Start-up: the host record and the profile, the seasons file and season,
  // equipped looks, the overlay's choice, the start-up hooks and the seasons
  // download, in that order.
  void init(const MetaHost& host);
  bool started() const { return started_; }

  // ---- the season (chosen again only by refreshSeason) ----
  const SeasonsFile& seasonsFile() const { return file_; }
  const std::optional<CurrentSeason>& season() const { return season_; }
  // Local date and time, from the model's clock.
  TimePoint now() const { return now_(); }
  void setClock(Clock now) { now_ = std::move(now); }
  void refreshSeason();
  // Puts `file` in use and chooses the season again.
  void useSeasonsFile(SeasonsFile file);
  // No season from here on, as between two seasons; the catalogue and the
  // track stay as they are until the season is chosen again.
  void dropSeason() { season_.reset(); }
  const std::vector<Item>& items() const { return items_; }
  const Item* item(const std::string& id) const;
  const std::vector<TrackTier>& track() const { return track_; }

  // The profile; none before init.
  MetaStore* profile() const { return store_.get(); }
  const MetaHost& host() const { return host_; }

  // ---- profile commands, with their effects on the game ----
  void points(double n);
  void equip(const Item& item);
  void unequip(const std::string& slot);
  void chooseFx(const std::string& choice);  // "auto" or "off"
  // A season tier's reward (tier < 0: nothing is claimed), every claimable
  // reward, today's gift, an item bought (or put in use when owned).
  void claim(int tier, bool premium);
  void claimAll();
  void takeDaily();
  void buy(const std::string& id);
  // Puts the equipped looks on the game, in the record's order.
  void applyLooks();
  // What the overlay should show now (a pure choice).
  FxChoice fxChoice() const;
  void applyFx();
  const FxChoice& shownFx() const { return shownFx_; }

  // ---- what was said ----
  void toast(const std::string& text);
  // Every toast since start-up, in order.
  const std::vector<std::string>& toastLog() const { return toastLog_; }
  // The toast for a reward: "+n gems" or "New: <name>".
  void rewarded(const Reward& reward);

  // Any key of the local store ends in ".debug".
  bool debug() const;
  // A later part follows the model from now on; it is forgotten before it
  // goes.
  void listen(MetaListener& listener);
  void forget(MetaListener& listener);
  // Tells the listeners that something of the profile or the season changed.
  void changed();

  // The seasons download: GET /seasons.json, taken when valid and strictly
  // newer than the file in use.
  void downloadSeasons();
  // A downloaded seasons file's text: taken (true) when valid, strictly newer
  // and stored first.
  bool takeSeasons(const std::string& body);
  SeasonsDownload seasonsDownload() const { return download_; }

  Store* localStore() const { return local_; }
  HttpClient* http() const { return env_.http; }
  const std::string& site() const { return env_.site; }

 private:
  void chooseSeasonsFile();
  int claimableCount();

  Env env_;
  Clock now_;
  MetaModelView* view_ = nullptr;
  FxSink* fx_ = nullptr;
  MetaHost host_;
  Store* local_ = nullptr;
  bool started_ = false;
  SeasonsFile file_ = BUILTIN_SEASONS;
  std::optional<CurrentSeason> season_;
  std::vector<Item> items_;
  std::vector<TrackTier> track_;
  FxChoice shownFx_;
  SeasonsDownload download_ = SeasonsDownload::none;
  std::unique_ptr<MetaStore> store_;
  std::vector<std::string> toastLog_;
  std::vector<MetaListener*> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace caromi
