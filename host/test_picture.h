// The picture the program shows until the game's interface exists: it
// exercises the canvas (gradients, arcs, dashes, both Fredoka weights) and
// answers pointer input, and logs what it sees when CAROMI_TEST_LOG=1.
#pragma once

#include <string>

#include "host/host.h"
#include "platform/text_sprites.h"

namespace host {

class TestPicture : public Interface {
 public:
  explicit TestPicture(bool log) : log_(log) {}

  void start(Host& host) override;
  void pointer(const platform::PointerEvent& e) override;
  void click(const platform::ClickEvent& e) override;
  void key(const platform::KeyEvent& e) override;
  void resize(double width, double height, double dpr) override;
  void visibility(bool hidden) override;
  void closing() override;

 private:
  void frame(double nowMs);
  void paint(canvas::Canvas& ctx, double t);
  void say(const std::string& line) const;

  Host* host_ = nullptr;
  bool log_;
  double startMs_ = -1;
  double pointerX_ = -100, pointerY_ = -100;
  bool pressed_ = false;
  int clicks_ = 0;
  int frames_ = 0;
  canvas::Image logo_, icon_;
  canvas::TextSprites sprites_;
};

}  // namespace host
