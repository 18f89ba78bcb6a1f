/*
 * Translates SDL events into the interface's own, one call of dispatch() per event. Positions are
 * divided by the scale to become logical pixels, and mouse and fingers share one path through
 * pointer(), which remembers what is pressed so that a release or cancel is passed on only for a
 * pointer known to be down. Controllers are opened when they are added and kept by instance id;
 * button and axis events of others are dropped. Losing the focus cancels the presses still open.
 */
#include "platform/sdl_input.h"

#include <cctype>
#include <iterator>

namespace platform {
namespace {

int webButton(Uint8 sdl) {
  if (sdl == SDL_BUTTON_MIDDLE) return 1;
  if (sdl == SDL_BUTTON_RIGHT) return 2;
  // SDL counts buttons from 1 and the web from 0, with middle and right handled above; the first
  // extra button, 4, becomes 3.
  return sdl == SDL_BUTTON_LEFT ? 0 : int(sdl) - 1;
}

bool shiftHeld() {
  return (SDL_GetModState() & KMOD_SHIFT) != 0;
}

// Finger ids are shared out above the mouse's 0.
std::int64_t fingerId(SDL_FingerID id) {
  // Finger 0 becomes 1; cancelAll() relies on this to tell fingers from the mouse.
  return std::int64_t(id) + 1;
}

}  // namespace

std::string keyName(SDL_Keycode code, bool shift) {
  struct Named {
    SDL_Keycode code;
    const char* name;
  };
  static constexpr Named NAMES[] = {
      {SDLK_LEFT, "ArrowLeft"}, {SDLK_RIGHT, "ArrowRight"}, {SDLK_UP, "ArrowUp"},
      {SDLK_DOWN, "ArrowDown"}, {SDLK_SPACE, " "},          {SDLK_RETURN, "Enter"},
      {SDLK_KP_ENTER, "Enter"}, {SDLK_ESCAPE, "Escape"},    {SDLK_BACKSPACE, "Backspace"},
      {SDLK_TAB, "Tab"},        {SDLK_DELETE, "Delete"},    {SDLK_HOME, "Home"},
      {SDLK_END, "End"},        {SDLK_PAGEUP, "PageUp"},    {SDLK_PAGEDOWN, "PageDown"},
      {SDLK_LSHIFT, "Shift"},   {SDLK_RSHIFT, "Shift"},     {SDLK_LCTRL, "Control"},
      {SDLK_RCTRL, "Control"},  {SDLK_LALT, "Alt"},         {SDLK_RALT, "Alt"},
  };
  for (const Named& n : NAMES) {
    if (n.code == code) return n.name;
  }
  // SDL's codes for printable keys are their ASCII values, without the shift applied. Only letters
  // are raised here: "a" with shift gives "A", but the 1 key stays "1".
  if (code > 32 && code < 127) {
    char c = char(code);
    if (shift && std::isalpha(static_cast<unsigned char>(c))) c = char(std::toupper(c));
    return std::string(1, c);
  }
  // Whatever is left, such as the function keys, goes by SDL's own name.
  return SDL_GetKeyName(code);
}

// A scale of zero or less would break the divisions in dispatch(), so it falls back to 1.
SdlInput::SdlInput(double pixelsPerLogical) : scale_(pixelsPerLogical > 0 ? pixelsPerLogical : 1) {}

SdlInput::~SdlInput() {
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;  // gone with SDL already
  for (auto& [id, pad] : pads_)
    SDL_GameControllerClose(pad);
}

// Buttons without a counterpart here, such as paddles, share Other, so they cannot be told apart
// later.
PadButton padButton(Uint8 b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A:
      return PadButton::A;
    case SDL_CONTROLLER_BUTTON_B:
      return PadButton::B;
    case SDL_CONTROLLER_BUTTON_X:
      return PadButton::X;
    case SDL_CONTROLLER_BUTTON_Y:
      return PadButton::Y;
    case SDL_CONTROLLER_BUTTON_BACK:
      return PadButton::Back;
    case SDL_CONTROLLER_BUTTON_GUIDE:
      return PadButton::Guide;
    case SDL_CONTROLLER_BUTTON_START:
      return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
      return PadButton::LeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
      return PadButton::RightStick;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return PadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return PadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return PadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return PadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return PadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return PadButton::DpadRight;
    default:
      return PadButton::Other;
  }
}

// The two halves have different lengths, so each gets its own divisor and both ends come out
// exact: -32768 gives -1 and 32767 gives 1.
double padValue(Sint16 v) {
  return v < 0 ? v / 32768.0 : v / 32767.0;
}

void SdlInput::controllerAdded(int deviceIndex, Events& out) {
  if (!SDL_IsGameController(deviceIndex)) return;
  SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
  if (!pad) return;
  // The device index is only good for opening and can shift as controllers come and go. The
  // instance id is what later events carry, so the map is keyed by it.
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  if (pads_.count(id)) {  // reported twice (present at start-up and added)
    // SDL counts the opens of one controller, so this undoes the second and leaves the stored one
    // open.
    SDL_GameControllerClose(pad);
    return;
  }
  pads_[id] = pad;
  const char* name = SDL_GameControllerName(pad);
  GamepadEvent e{.type = GamepadEvent::Type::Added, .device = id};
  e.name = name ? name : "";
  out.gamepad(e);
}

void SdlInput::controllerRemoved(SDL_JoystickID id, Events& out) {
  auto found = pads_.find(id);
  // Devices that were never opened here, such as plain joysticks, leave without an event, as they
  // came without one.
  if (found == pads_.end()) return;
  SDL_GameControllerClose(found->second);
  pads_.erase(found);
  out.gamepad({.type = GamepadEvent::Type::Removed, .device = id});
}

// Keeps the set of pressed pointers in step with what the interface is told. Moves pass through
// whether or not the pointer is down.
void SdlInput::pointer(Events& out, PointerEvent e) {
  if (e.phase == PointerPhase::Down) down_.insert(e.id);
  if (e.phase == PointerPhase::Up || e.phase == PointerPhase::Cancel) {
    // After a cancel the real release may still arrive; it finds its id gone and stops here, so a
    // press does not end twice.
    if (!down_.erase(e.id)) return;
  }
  out.pointer(e);
}

void SdlInput::cancelAll(Events& out) {
  // A copy, because pointer() erases from the set while the loop walks it.
  const std::set<std::int64_t> pressed = down_;
  for (std::int64_t id : pressed) {
    // The cancel carries no position: x and y stay 0.
    pointer(out, {PointerPhase::Cancel, id == 0 ? PointerKind::Mouse : PointerKind::Touch, id});
  }
}

void SdlInput::dispatch(const SDL_Event& e, Events& out) {
  switch (e.type) {
    case SDL_DROPFILE:
      // SDL hands the path over: it is freed here, whoever takes it.
      if (e.drop.file) {
        const std::string path(e.drop.file);
        SDL_free(e.drop.file);
        // The path was copied before the free, so the handler gets a string that does not depend
        // on SDL's memory.
        out.dropped(path);
      }
      return;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return;  // fingers come as touch events
      pointer(out, {PointerPhase::Move, PointerKind::Mouse, 0, e.motion.x / scale_,
                    e.motion.y / scale_, 0, shiftHeld()});
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return;
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      // Moves and the release keep coming while the button is held outside the window.
      SDL_CaptureMouse(down ? SDL_TRUE : SDL_FALSE);
      PointerEvent p{down ? PointerPhase::Down : PointerPhase::Up,
                     PointerKind::Mouse,
                     0,
                     e.button.x / scale_,
                     e.button.y / scale_,
                     webButton(e.button.button),
                     shiftHeld()};
      pointer(out, p);
      if (!down && e.button.button == SDL_BUTTON_LEFT) out.click({p.x, p.y, p.button, p.shift});
      return;
    }
    case SDL_MOUSEWHEEL: {
      // The position is asked for separately, and the vertical sign is turned round: SDL counts
      // scrolling up as positive, the interface scrolling down.
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      out.wheel({x / scale_, y / scale_, double(e.wheel.x), -double(e.wheel.y)});
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Finger positions come normalised to the window.
      SDL_Window* window = SDL_GetWindowFromID(e.tfinger.windowID);
      int w = 0, h = 0;
      // Multiplying by the window's size gives window units, then the scale applies: 0.25 across a
      // window 800 wide at scale 2 is 100. Without a window the size stays 0 and so does the
      // position.
      if (window) SDL_GetWindowSize(window, &w, &h);
      const PointerPhase phase = e.type == SDL_FINGERDOWN ? PointerPhase::Down
                                 : e.type == SDL_FINGERUP ? PointerPhase::Up
                                                          : PointerPhase::Move;
      pointer(out, {phase, PointerKind::Touch, fingerId(e.tfinger.fingerId),
                    e.tfinger.x * w / scale_, e.tfinger.y * h / scale_, 0, false});
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Shift and control come from the event itself, so they match the moment of the key press
      // even when the queue is read late.
      out.key({keyName(e.key.keysym.sym, (e.key.keysym.mod & KMOD_SHIFT) != 0),
               e.type == SDL_KEYDOWN, (e.key.keysym.mod & KMOD_SHIFT) != 0, e.key.repeat != 0,
               (e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0});
      return;
    case SDL_TEXTINPUT:
      out.text(e.text.text);
      return;
    case SDL_CONTROLLERDEVICEADDED:
      // For this event which is a device index, for the removal below an instance id.
      controllerAdded(e.cdevice.which, out);
      return;
    case SDL_CONTROLLERDEVICEREMOVED:
      controllerRemoved(e.cdevice.which, out);
      return;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (!pads_.count(e.cbutton.which)) return;
      out.gamepad({.type = GamepadEvent::Type::Button,
                   .device = e.cbutton.which,
                   .button = padButton(e.cbutton.button),
                   .down = e.type == SDL_CONTROLLERBUTTONDOWN});
      return;
    case SDL_CONTROLLERAXISMOTION: {
      if (!pads_.count(e.caxis.which)) return;
      // In the order of SDL's axis numbers, which index it directly; a number past the end is
      // dropped below.
      static constexpr PadAxis AXES[] = {PadAxis::LeftX,       PadAxis::LeftY,
                                         PadAxis::RightX,      PadAxis::RightY,
                                         PadAxis::LeftTrigger, PadAxis::RightTrigger};
      if (e.caxis.axis >= std::size(AXES)) return;
      out.gamepad({.type = GamepadEvent::Type::Axis,
                   .device = e.caxis.which,
                   .axis = AXES[e.caxis.axis],
                   .value = padValue(e.caxis.value)});
      return;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          // Minimising can bring several of these events, so the flag lets through only real
          // changes.
          if (!hidden_) out.visibility(hidden_ = true);
          return;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_EXPOSED:
          if (hidden_) out.visibility(hidden_ = false);
          return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // A release that happens in another window may not reach this one, which would leave a
          // drag hanging.
          cancelAll(out);
          return;
        default:
          return;
      }
    default:
      return;
  }
}

}  // namespace platform
