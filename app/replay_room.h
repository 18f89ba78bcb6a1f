// The replays as the game shows them: the viewer over the board (from the
// results, the replays list or a dropped file), the export of a replay file
// and videos written on a worker thread while the game goes on.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/replay_viewer.h"
#include "app/replays.h"
#include "app/ui.h"
#include "platform/input.h"
#include "view/clip.h"

namespace caromi {

class Controller;
class View;

// Where a replay file is written: "replays" in the data folder.
inline constexpr const char* REPLAYS_FOLDER = "replays";
inline constexpr const char* REPLAY_EXTENSION = ".caromi-replay";

struct ReplayRoomEnv {
  Controller* controller = nullptr;
  Ui* ui = nullptr;
  View* view = nullptr;
  ReplayShelf* shelf = nullptr;  // none: nothing is kept, files still play
  const ReplayFormat* format = nullptr;
  std::filesystem::path dataFolder;
  // Shows a folder in the system's file manager; none: not offered.
  std::function<bool(const std::filesystem::path&)> openFolder;
};

class ReplayRoom : public ReplayDesk {
 public:
  explicit ReplayRoom(ReplayRoomEnv env);
  ~ReplayRoom() override;
  ReplayRoom(const ReplayRoom&) = delete;
  ReplayRoom& operator=(const ReplayRoom&) = delete;

  bool watching() const { return viewer_ != nullptr; }
  bool encoding() const { return job_ != nullptr; }
  const ReplayViewer* viewer() const { return viewer_.get(); }

  // A display frame: the shot runs on, a finished video is told. True while
  // the board moves.
  bool frame(double seconds);
  // Space, the arrows, + and -, while the viewer is up; true when taken.
  bool key(const platform::KeyEvent& e);
  // A file dropped on the window: a replay opens the viewer; anything else
  // is refused with a toast, and nothing changes.
  void openFile(const std::filesystem::path& path);

  // ReplayDesk.
  std::vector<ShelvedReplay> replays() override;
  void watch(const std::string& id) override;
  void star(const std::string& id, bool starred) override;
  void command(ReplayCommand command) override;
  void seek(double fraction) override;
  void openReplay(std::string_view document) override;

  // The last files written (for the player's note and the tests).
  const std::filesystem::path& exported() const { return exported_; }
  const std::filesystem::path& video() const { return video_; }

 private:
  struct Job;

  void open(KeptGame game, bool fromList);
  void close();
  void show();
  void exportFile();
  void startVideo(bool wholeGame);
  void videoDone();
  std::filesystem::path folder() const;
  std::string fileStem() const;

  ReplayRoomEnv env_;
  std::unique_ptr<ReplayViewer> viewer_;
  bool fromList_ = false;
  std::filesystem::path exported_, video_;
  std::unique_ptr<Job> job_;
};

}  // namespace caromi
