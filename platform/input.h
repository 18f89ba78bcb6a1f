// Input and window events as the interface receives them, in logical pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace platform {

enum class PointerKind { Mouse, Touch };
// The pointer's look: the system's arrow, or a closed hand while dragging.
enum class CursorShape { Arrow, Grabbing };
enum class PointerPhase { Down, Move, Up, Cancel };

struct PointerEvent {
  PointerPhase phase = PointerPhase::Move;
  PointerKind kind = PointerKind::Mouse;
  std::int64_t id = 0;  // 0 for the mouse, one per finger otherwise
  double x = 0, y = 0;
  int button = 0;  // 0 primary, 1 middle, 2 secondary (as the web numbers them)
  bool shift = false;
};

struct ClickEvent {
  double x = 0, y = 0;
  int button = 0;
  bool shift = false;
};

struct WheelEvent {
  double x = 0, y = 0;
  double dx = 0, dy = 0;  // positive dy scrolls down, in lines
};

struct KeyEvent {
  std::string key;  // the web's key names: "ArrowLeft", " ", "Enter", "Escape", "a", "A"
  bool down = true;
  bool shift = false;
  bool repeat = false;
  bool ctrl = false;  // Control, or Command on macOS: copy and paste
};

// A game controller, in the layout SDL's game controller API names: A at the
// bottom of the four face buttons, B on the right, X on the left, Y at the top.
enum class PadButton {
  A,
  B,
  X,
  Y,
  Back,
  Guide,
  Start,
  LeftStick,
  RightStick,
  LeftShoulder,
  RightShoulder,
  DpadUp,
  DpadDown,
  DpadLeft,
  DpadRight,
  Other,
};
// Sticks from -1 (left, up) to 1 (right, down); triggers from 0 (at rest) to 1.
enum class PadAxis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };

struct GamepadEvent {
  enum class Type { Added, Removed, Button, Axis };
  Type type = Type::Button;
  std::int64_t device = 0;  // stays the same while the controller is plugged in
  PadButton button = PadButton::Other;
  bool down = false;
  PadAxis axis = PadAxis::LeftX;
  double value = 0;
  std::string name{};  // the controller's name (Added)
};

// What the interface is told. Every handler defaults to doing nothing.
class Events {
 public:
  virtual ~Events() = default;
  virtual void pointer(const PointerEvent&) {}
  virtual void click(const ClickEvent&) {}
  virtual void wheel(const WheelEvent&) {}
  virtual void key(const KeyEvent&) {}
  virtual void text(const std::string&) {}
  virtual void gamepad(const GamepadEvent&) {}
  // Logical size and device ratio; the board surface is already resized.
  virtual void resize(double /*width*/, double /*height*/, double /*dpr*/) {}
  virtual void visibility(bool /*hidden*/) {}
  // The window is closing: the last chance to store state.
  virtual void closing() {}
  // A file dropped on the window, by its path.
  virtual void dropped(const std::string& /*path*/) {}
};

// An element of the interface that takes pointer events.
class PointerTarget {
 public:
  virtual ~PointerTarget() = default;
  virtual void pointer(const PointerEvent&) {}
  virtual void click(const ClickEvent&) {}
};

// Pointer capture: the target under a press receives that pointer's moves and
// its release or cancel, wherever they happen, and a click when the release
// lands on it again. Moves of pointers not pressed go to the target under them.
class PointerRouter {
 public:
  using HitTest = std::function<PointerTarget*(double x, double y)>;
  explicit PointerRouter(HitTest hit) : hit_(std::move(hit)) {}

  void handle(const PointerEvent& e);
  // The target is going away: its captured pointers are dropped silently.
  void forget(const PointerTarget* target);
  bool captured(std::int64_t id) const { return captures_.count(id) > 0; }

 private:
  HitTest hit_;
  std::map<std::int64_t, PointerTarget*> captures_;
};

}  // namespace platform
