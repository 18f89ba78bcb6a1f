// A game's shots as a video: the board view paints every frame off screen
// and FFmpeg's libraries encode them as WebM (VP9). Each shot shows the cue
// lining up, the balls running at the simulation's own pace (five steps of
// 1/300 s a frame at 60 frames a second) and the table at rest.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/replay.h"

namespace caromi {

inline constexpr int CLIP_FPS = 60;
inline constexpr int CLIP_WIDTH = 1280;  // px
inline constexpr int CLIP_HEIGHT = 720;  // px
// Sides a clip may have, px; both even (the encoder halves them for colour).
inline constexpr int CLIP_MIN_SIDE = 64;
inline constexpr int CLIP_MAX_SIDE = 3840;
inline constexpr double CLIP_AIM_S = 0.6;   // the cue lines up and pulls back
inline constexpr double CLIP_REST_S = 0.5;  // the table at rest after a shot
// The encoder's target, bits a second at 1280 × 720 (scaled by the area).
inline constexpr double CLIP_BITS_PER_SECOND_720P = 3'000'000;

struct ClipRequest {
  Game start{Mode::cpu};  // the game before its first shot
  std::vector<Shot> shots;
  std::optional<std::size_t> only;  // a shot's index: that shot alone
  int width = CLIP_WIDTH;
  int height = CLIP_HEIGHT;
  std::string theme = "green";
};

struct ClipResult {
  std::string error;  // empty when the video was written
  bool cancelled = false;
  int frames = 0;
  double seconds = 0;
};

// Writes the clip to `path` (a .webm file). `progress` hears the fraction
// done after each frame and may answer false to stop: the file is then
// removed and the result says cancelled. Any failure also removes the file.
ClipResult writeClip(const std::string& path, const ClipRequest& request,
                     const std::function<bool(double fraction)>& progress = {});

}  // namespace caromi
