/*
 * Feeds commands appended to a text file into an SDL virtual controller. A loop timer calls poll,
 * which reads what was added since the last time and hands each complete line to run; run plugs
 * the pad in or out or sets a button or axis. joystick_ is non-null only while the pad is open,
 * and button and axis commands fail without it.
 */
#include "host/virtual_pad.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace host {
namespace {

constexpr int POLL_MS = 15;

}  // namespace

VirtualPad::VirtualPad(std::filesystem::path commands, platform::Loop& loop)
    : path_(std::move(commands)) {
  // The callback holds `this`, so the destructor cancels the timer before anything else goes.
  timer_ = loop.every(POLL_MS, [this] { poll(); });
}

VirtualPad::~VirtualPad() {
  timer_.cancel();
  detach();
}

void VirtualPad::poll() {
  std::ifstream in(path_, std::ios::binary);
  // A file that cannot be opened is no error: the next tick tries again.
  if (!in) return;
  in.seekg(std::streamoff(read_));
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  read_ += chunk.size();
  partial_ += chunk;
  std::size_t end;
  // Text after the last newline waits in partial_. If one tick reads "button a" and the next "
  // 1\n", run sees "button a 1" once.
  while ((end = partial_.find('\n')) != std::string::npos) {
    run(partial_.substr(0, end));
    partial_.erase(0, end + 1);
  }
}

void VirtualPad::attach() {
  if (joystick_) return;
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  // One bit for each button, numbered as in SDL's enum; for the axes below, 6 of them give 63.
  desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  desc.name = "caromi virtual pad";
  device_ = SDL_JoystickAttachVirtualEx(&desc);
  // joystick_ stays null here, which is how run reports a failed attach.
  if (device_ < 0) return;
  joystick_ = SDL_JoystickOpen(device_);
  // SDL reads a trigger over the axis' whole range: at rest it is at the bottom.
  for (const char* trigger : {"lefttrigger", "righttrigger"})
    run(std::string("axis ") + trigger + " 0");
}

void VirtualPad::detach() {
  if (!joystick_) return;
  // The joystick is closed before its device is detached, and the detach is left out when SDL's
  // joystick subsystem is no longer up.
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  if (SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickDetachVirtual(device_);
  device_ = -1;
}

bool VirtualPad::run(const std::string& line) {
  std::istringstream words(line);
  std::string verb, name;
  double value = 0;
  words >> verb;
  if (verb == "attach") {
    attach();
    return joystick_ != nullptr;
  }
  if (verb == "detach") {
    detach();
    return true;
  }
  // A missing name, a value that is not a number or an unplugged pad ends here; words after the
  // value are ignored.
  if (!(words >> name >> value) || !joystick_) return false;
  if (verb == "button") {
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name.c_str());
    if (b == SDL_CONTROLLER_BUTTON_INVALID) return false;
    return SDL_JoystickSetVirtualButton(joystick_, b, value != 0 ? 1 : 0) == 0;
  }
  if (verb == "axis") {
    const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name.c_str());
    if (a == SDL_CONTROLLER_AXIS_INVALID) return false;
    const bool trigger =
        a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    // SDL reads a trigger over the axis' whole range, a stick from its middle.
    const double v = trigger ? std::clamp(value, 0.0, 1.0) * 2 - 1 : std::clamp(value, -1.0, 1.0);
    // The two halves scale differently because Sint16 runs from -32768 to 32767. A trigger at 0
    // becomes -1 and then -32768, at 0.5 it becomes 0, and at 1 it becomes 32767.
    return SDL_JoystickSetVirtualAxis(joystick_, a,
                                      Sint16(std::lround(v < 0 ? v * 32768 : v * 32767))) == 0;
  }
  return false;
}

}  // namespace host
