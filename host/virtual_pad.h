// A game controller of SDL's own (a virtual joystick) driven from a text
// file, so that software driving the program (CAROMI_AUTOMATION) can play it
// with a controller through SDL's real game controller events. The file is
// read as it grows, one command a line:
//   attach                 plugs the controller in
//   detach                 unplugs it
//   button NAME 1|0        presses or lets go: a b x y back guide start
//                          leftstick rightstick leftshoulder rightshoulder
//                          dpup dpdown dpleft dpright
//   axis NAME VALUE        leftx lefty rightx righty (-1 … 1), lefttrigger
//                          righttrigger (0 … 1)
#pragma once

#include <SDL.h>

#include <filesystem>
#include <string>

#include "platform/loop.h"

namespace host {

class VirtualPad {
 public:
  VirtualPad(std::filesystem::path commands, platform::Loop& loop);
  ~VirtualPad();
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  // Runs one command line; false when it means nothing.
  bool run(const std::string& line);

 private:
  void poll();
  void attach();
  void detach();

  std::filesystem::path path_;
  std::uintmax_t read_ = 0;
  std::string partial_;
  platform::Handle timer_;
  SDL_Joystick* joystick_ = nullptr;
  int device_ = -1;
};

}  // namespace host
