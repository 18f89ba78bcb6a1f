/*
 * Plays kept games on the board in place of a match, and exports them as replay files or video
 * clips. The ways in (the shelf, the last game, a file, a document) meet in open(), which takes
 * the board from the controller; close() gives it back. While a viewer exists, the view holds a
 * plain pointer to the viewer's game, so the two must change together. Clips are encoded on a
 * worker thread that shares one Job with the interface thread, and frame() polls that job and
 * collects its result.
 */
#include "app/replay_room.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "app/controller.h"
#include "view/view.h"

namespace caromi {

// Shared by the worker and the interface thread. The worker sets `fraction` and `done`, the
// interface sets `cancel`. `result` is not atomic: it may be read only once `done` is seen true,
// which the order of the worker's writes guarantees.
struct ReplayRoom::Job {
  std::atomic<double> fraction{0};
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  ClipResult result;  // written before `done`
  std::filesystem::path path;
  std::thread worker;
};

ReplayRoom::ReplayRoom(ReplayRoomEnv env) : env_(std::move(env)) {}

ReplayRoom::~ReplayRoom() {
  if (job_) {
    job_->cancel = true;
    // Destroying a joinable std::thread ends the program, and the worker still uses the job, so
    // this waits for the encoder to see the cancel flag at its next progress call.
    if (job_->worker.joinable()) job_->worker.join();
  }
  if (viewer_ && env_.view) env_.view->game = nullptr;
}

std::vector<ShelvedReplay> ReplayRoom::replays() {
  return env_.shelf ? env_.shelf->list() : std::vector<ShelvedReplay>{};
}

void ReplayRoom::watch(const std::string& id) {
  // An empty id means the game last finished, which leads back to the menu on closing; one from
  // the shelf leads back to the list.
  if (id.empty()) {
    if (const std::optional<KeptGame>& last = env_.controller->lastKept()) open(*last, false);
    return;
  }
  if (!env_.shelf) return;
  if (std::optional<ShelvedReplay> r = env_.shelf->find(id)) {
    open(std::move(r->game), true);
  } else {
    env_.ui->toast("That replay could not be read.");
  }
}

void ReplayRoom::star(const std::string& id, bool starred) {
  if (env_.shelf) env_.shelf->setStarred(id, starred);
}

void ReplayRoom::open(KeptGame game, bool fromList) {
  // The table is left as Menu leaves it; the viewer takes the board.
  if (!viewer_) env_.controller->menu();
  env_.ui->close();
  viewer_ = std::make_unique<ReplayViewer>(std::move(game));
  fromList_ = fromList;
  // Must be set anew for each viewer, since the pointer leads into the one just replaced.
  env_.view->game = &viewer_->game();
  env_.controller->setWatching(true);
  env_.view->showAim = false;
  env_.view->handDrag = false;
  viewer_->setPlaying(true);
  show();
}

void ReplayRoom::close() {
  if (!viewer_) return;
  viewer_.reset();
  // The game it pointed to went with the viewer. Watching is also switched off before menu() is
  // called below.
  env_.view->game = nullptr;
  env_.controller->setWatching(false);
  env_.ui->hideViewer();
  if (fromList_) {
    env_.controller->menu();
    env_.ui->showReplays();
  } else {
    env_.controller->menu();
  }
}

void ReplayRoom::show() {
  if (!viewer_) return;
  ViewerShown v{.title = replayTitle(viewer_->kept()),
                .at = viewer_->at(),
                .count = viewer_->shotCount(),
                .playing = viewer_->playing(),
                .speed = viewer_->speed(),
                .encoding = {}};
  // Left empty when no video is being made, which tells the screen apart from one at 0.
  if (job_) v.encoding = job_->fraction.load();
  env_.ui->showViewer(v);
}

bool ReplayRoom::frame(double seconds) {
  // Comes before the viewer check, so a video also finishes after its replay was closed.
  if (job_ && job_->done) videoDone();
  if (!viewer_) return false;
  // A screen over the viewer (the export note) holds the replay.
  const bool moved = env_.ui->open() ? false : viewer_->advance(seconds);
  // Balls potted since the last frame are handed to the view, which plays their drop from where
  // the ball lies.
  for (const PotEvent& p : viewer_->takePots()) {
    const Ball& b = viewer_->game().ball(p.n);
    env_.view->drop(p.n, b.x, b.y, p.p);
  }
  show();
  return moved || viewer_->running();
}

bool ReplayRoom::key(const platform::KeyEvent& e) {
  if (!viewer_ || env_.ui->open()) return false;
  static const std::pair<const char*, ReplayCommand> KEYS[] = {
      {" ", ReplayCommand::playPause},      {"ArrowLeft", ReplayCommand::previous},
      {"ArrowRight", ReplayCommand::next},  {"ArrowUp", ReplayCommand::faster},
      {"+", ReplayCommand::faster},         {"=", ReplayCommand::faster},
      {"ArrowDown", ReplayCommand::slower}, {"-", ReplayCommand::slower},
  };
  for (const auto& [name, cmd] : KEYS) {
    if (e.key != name) continue;
    // The release is taken too, without a command, so it does not reach the interface or the
    // table.
    if (e.down) command(cmd);
    return true;
  }
  return false;
}

void ReplayRoom::seek(double fraction) {
  // NaN has to be turned away here, as clamp would let it through to lround.
  if (!viewer_ || !std::isfinite(fraction)) return;
  const double f = std::clamp(fraction, 0.0, 1.0);
  viewer_->setPlaying(false);
  // Rounds to the nearest shot boundary: with 12 shots, 0.4 gives 4.8 and so 5, while 1 gives 12,
  // the position after the last shot.
  viewer_->seek(static_cast<std::size_t>(std::lround(f * double(viewer_->shotCount()))));
  show();
}

void ReplayRoom::command(ReplayCommand c) {
  // These three work without a viewer, so that a video can be cancelled after its replay was
  // closed; the rest need one and end by refreshing the screen.
  switch (c) {
    case ReplayCommand::close:
      close();
      return;
    case ReplayCommand::openFolder:
      if (!env_.openFolder || !env_.openFolder(folder()))
        env_.ui->toast("The folder could not be opened.");
      return;
    case ReplayCommand::cancelVideo:
      // Only raises the flag. The job stays until the worker stops and videoDone() reports it, and
      // until then no new video can start.
      if (job_) job_->cancel = true;
      return;
    default:
      break;
  }
  if (!viewer_) return;
  switch (c) {
    case ReplayCommand::playPause:
      viewer_->togglePlaying();
      break;
    case ReplayCommand::previous:
      viewer_->setPlaying(false);
      viewer_->previous();
      break;
    case ReplayCommand::next:
      viewer_->setPlaying(false);
      viewer_->next();
      break;
    case ReplayCommand::faster:
      viewer_->faster();
      break;
    case ReplayCommand::slower:
      viewer_->slower();
      break;
    case ReplayCommand::exportFile:
      exportFile();
      break;
    case ReplayCommand::videoShot:
    case ReplayCommand::videoGame:
      startVideo(c == ReplayCommand::videoGame);
      break;
    default:
      break;
  }
  show();
}

std::filesystem::path ReplayRoom::folder() const {
  return env_.dataFolder / REPLAYS_FOLDER;
}

std::string ReplayRoom::fileStem() const {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  // Local time to the second, so files sort by when they were made; at 18:45:02 the stem ends in
  // "-184502".
  std::strftime(buf, sizeof buf, "caromi-%Y%m%d-%H%M%S", &tm);
  return buf;
}

void ReplayRoom::exportFile() {
  viewer_->setPlaying(false);
  std::error_code ec;
  std::filesystem::create_directories(folder(), ec);
  const std::filesystem::path path = folder() / (fileStem() + REPLAY_EXTENSION);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << env_.format->write(viewer_->kept());
    if (!out || ec) {
      env_.ui->toast("The replay could not be saved.");
      return;
    }
  }
  exported_ = path;
  env_.ui->showExported(path.string(), static_cast<bool>(env_.openFolder));
}

void ReplayRoom::startVideo(bool wholeGame) {
  if (job_) {
    env_.ui->toast("A video is already being saved.");
    return;
  }
  const KeptGame& kept = viewer_->kept();
  std::optional<Game> start = startGame(kept.start);
  // Also keeps `size() - 1` below from wrapping around for a game without shots.
  if (!start || kept.shots.empty()) return;
  ClipRequest request{.start = std::move(*start),
                      .shots = kept.shots,
                      .only = {},
                      .width = CLIP_WIDTH,
                      .height = CLIP_HEIGHT,
                      .theme = env_.controller->save.cloth};
  std::string name = fileStem();
  if (!wholeGame) {
    // The shot running or just shown, or the first at the start.
    const std::size_t at =
        viewer_->running() || viewer_->at() == 0 ? viewer_->at() : viewer_->at() - 1;
    request.only = std::min(at, kept.shots.size() - 1);
    name += "-shot-" + std::to_string(*request.only + 1);
  }
  std::error_code ec;
  std::filesystem::create_directories(folder(), ec);
  job_ = std::make_unique<Job>();
  job_->path = folder() / (name + ".webm");
  Job* job = job_.get();
  // The worker gets the job and the request, not the room, whose viewer may be closed meanwhile.
  // The progress callback stores the fraction and returns false to stop the encoder once
  // cancelled.
  job->worker = std::thread([job, request = std::move(request)] {
    job->result = writeClip(job->path.string(), request, [job](double f) {
      job->fraction = f;
      return !job->cancel.load();
    });
    job->done = true;
  });
  env_.ui->toast("Saving the video\u2026 you can keep watching.");
}

void ReplayRoom::videoDone() {
  // Taking the job out of job_ first makes room for the next video and lets show() below drop the
  // progress display.
  std::unique_ptr<Job> job = std::move(job_);
  job->worker.join();
  if (job->result.cancelled) {
    env_.ui->toast("The video was not saved.");
  } else if (!job->result.error.empty()) {
    env_.ui->toast("The video could not be saved: " + job->result.error);
  } else {
    video_ = job->path;
    env_.ui->toast("Video saved in the replays folder: " + job->path.filename().string());
  }
  show();
}

void ReplayRoom::openFile(const std::filesystem::path& path) {
  std::error_code ec;
  const bool file = std::filesystem::is_regular_file(path, ec);
  const auto size = file ? std::filesystem::file_size(path, ec) : 0;
  // The reason given when the format is not asked at all, as for a folder, an unreadable path or a
  // file over the limit.
  ReplayRefusal why = ReplayRefusal::notReplay;
  std::optional<KeptGame> game;
  // Anything larger than a replay can be is not read at all.
  if (file && !ec && size <= MAX_REPLAY_FILE_BYTES) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (in || in.eof()) game = env_.format->read(text.str(), why);
  }
  if (!game) {
    env_.ui->toast(std::string(refusalText(why)));
    return;
  }
  open(std::move(*game), false);
}

// Same limit and refusals as openFile(), for a document already in memory; closing it leads to the
// menu.
void ReplayRoom::openReplay(std::string_view document) {
  ReplayRefusal why = ReplayRefusal::notReplay;
  std::optional<KeptGame> game;
  if (document.size() <= MAX_REPLAY_FILE_BYTES) game = env_.format->read(document, why);
  if (!game) {
    env_.ui->toast(std::string(refusalText(why)));
    return;
  }
  open(std::move(*game), false);
}

}  // namespace caromi
