// caromi-lab ui-gallery: renders the interface toolkit's pieces to PNG files
// (button kinds and states, switches, fields, grids, scrolling, a toast in
// flight, a modal over a picture, a full menu) for a person to look at.
#include <filesystem>
#include <fstream>
#include <istream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "lab.h"
#include "platform/canvas.h"
#include "ui/build.h"
#include "ui/sample.h"
#include "ui/stack.h"
#include "ui/theme.h"

namespace {

using namespace ui;

// A table seen from above, standing in for the board under the interface.
void paintPicture(canvas::Canvas& ctx, double w, double h) {
  ctx.setFillStyle(palette::BG);
  ctx.fillRect(0, 0, w, h);
  // The margin is 8% of the shorter side: 33.6 px for a 700 by 420 scene.
  const double m = std::min(w, h) * 0.08;
  ctx.setFillStyle("#5a3418");
  ctx.beginPath();
  ctx.roundRect(m, m, w - 2 * m, h - 2 * m, 28);
  ctx.fill();
  canvas::Gradient cloth = canvas::Gradient::radial(w / 2, h / 2, 10, w / 2, h / 2, w / 1.6);
  cloth.addColorStop(0, "#1f9a5b").addColorStop(1, "#0f5a35");
  ctx.setFillStyle(cloth);
  ctx.fillRect(m + 30, m + 30, w - 2 * m - 60, h - 2 * m - 60);
  const char* colours[] = {"#f2b705", "#1f4fd1", "#d8282f", "#5b2a86",
                           "#f07a1a", "#138a3e", "#7a1f1f", "#14151a"};
  for (int i = 0; i < 8; ++i) {
    // Rows of three, each shifted by half the 26 px spacing so that the balls nest. Ball 4 is
    // column 1 of row 1: 26 + 13 = 39 px right and 23 - 2 = 21 px down from the first.
    const double x = w * 0.6 + (i % 3) * 26 + (i / 3) * 13,
                 y = h * 0.45 + (i / 3) * 23 - (i % 3) * 2;
    ctx.setFillStyle(colours[i]);
    ctx.beginPath();
    ctx.arc(x, y, 11, 0, 2 * std::numbers::pi);
    ctx.fill();
  }
  ctx.setFillStyle("#f4f1e8");
  ctx.beginPath();
  ctx.arc(w * 0.3, h * 0.5, 11, 0, 2 * std::numbers::pi);
  ctx.fill();
}

// One size serves both the stack's layout and the canvas it is drawn on, so the two cannot
// disagree. Without picture the background is a plain fill.
struct Scene {
  double width, height;
  bool picture = false;
};

// Carries what the scenes share: the output directory, one stylesheet and the list of pictures
// written so far. A scene takes a stack from stack(), fills its layers, moves its clock if needed
// and ends with shoot().
class Gallery {
 public:
  explicit Gallery(std::string dir) : dir_(std::move(dir)), sheet_(houseStyle()) {}

  // One frame of the stack over the scene's background.
  canvas::Image frame(Stack& stack, const Scene& scene) {
    // The canvas takes whole pixels, so a fractional scene size is cut down.
    canvas::Canvas target(canvas::Image(int(scene.width), int(scene.height)));
    if (scene.picture) {
      paintPicture(target, scene.width, scene.height);
    } else {
      target.setFillStyle(palette::BG);
      target.fillRect(0, 0, scene.width, scene.height);
    }
    // Drawn last, over the background. Scenes with animations also call frame() just to draw once
    // at a chosen time, dropping the image.
    stack.render(target);
    return target.image();
  }

  // Renders into DIR/name, once transitions have settled unless `settle` is false.
  void shoot(Stack& stack, const Scene& scene, const std::string& name, bool settle = true) {
    // Scenes that stop the clock in the middle of an animation pass false, as the extra second
    // would carry a 300 or 350 ms motion to its end.
    if (settle) {
      stack.update();  // transitions start from the latest changes
      stack.advance(stack.now() + 1000);
    }
    const canvas::Image shot = frame(stack, scene);
    const std::string path = (std::filesystem::path(dir_) / name).string();
    // Ends the whole command through main's handler for general exceptions; pictures already
    // written stay on disk.
    if (!shot.writePng(path)) throw std::runtime_error("cannot write " + path);
    // Recorded only after a successful write, so the last entry is the picture just made.
    files_.push_back(path);
  }

  // The stack comes back already sized, so content can be laid out as soon as it is added.
  std::unique_ptr<Stack> stack(const Scene& scene) {
    auto s = std::make_unique<Stack>(sheet_);
    s->resize(scene.width, scene.height, 1);
    return s;
  }

  const Stylesheet& sheet() const { return sheet_; }
  const std::vector<std::string>& files() const { return files_; }

 private:
  std::string dir_;
  Stylesheet sheet_;
  std::vector<std::string> files_;
};

// Lays out one row per kind and one column per state, nine by four, with the states forced rather
// than reached through input.
void buttons(Gallery& g) {
  const Scene scene{900, 680};
  auto stack = g.stack(scene);
  Layer& l = stack->add({"screen", 10, false, false, false, "", false});
  struct Kind {
    const char* name;
    const char* classes;
  };
  // The first string is the row's heading and the second the style classes put on each of its
  // buttons.
  const Kind kinds[] = {{"plain", ""},
                        {"big primary", "big primary"},
                        {"small", "small"},
                        {"ghost", "ghost"},
                        {"primary", "primary"},
                        {"daily", "daily"},
                        {"daily done", "daily done"},
                        {"2 players", "two"},
                        {"red ghost", "small ghost red"}};
  const std::pair<const char*, unsigned> states[] = {
      {"normal", 0}, {"hover", S_HOVER}, {"pressed", S_PRESSED}, {"disabled", S_DISABLED}};
  // The empty text fills the corner above the kind names. Headings and cells fall into place by
  // order alone, so each row must add exactly five items to match the five columns.
  auto table = grid("", text(""), text("normal", "small center"), text("hover", "small center"),
                    text("pressed", "small center"), text("disabled", "small center"))
                   .style(Style()
                              .grid(columns({colPx(110), colFr(), colFr(), colFr(), colFr()}))
                              .gap(12)
                              .pad(18));
  std::vector<Element*> forced;
  for (const Kind& k : kinds) {
    table.add(text(k.name, "small").style(Style().alignSelf(Align::Center)));
    for (const auto& [state, bits] : states) {
      // The first letter picks the caption, which covers "daily" and "daily done"; another kind
      // starting with d would read "Daily" too. The second line names the state on show.
      Node b = button(k.name[0] == 'd' ? "Daily" : "Play", "noop", "", k.classes).sub(state);
      if (bits == S_DISABLED) b->setDisabled(true);
      // No pointer is over these buttons, so hover and pressed are written straight into the
      // runtime state. The mask leaves the disabled bit out because setDisabled() has dealt with
      // it.
      b->rt.states = bits & (S_HOVER | S_PRESSED);
      table.add(std::move(b));
    }
  }
  l.setContent(std::move(table));
  g.shoot(*stack, scene, "buttons.png");
}

void toggles(Gallery& g) {
  const Scene scene{420, 230};
  auto stack = g.stack(scene);
  Layer& l = stack->add({"screen", 10, false, false, false, "", false});
  // The label grows to take the spare width, which pushes the switch to the far end, and wrapping
  // is off so the two stay on one line. The action sits on the whole row, with the argument
  // telling the rows apart.
  auto row = [](const char* label, const char* arg, bool on) {
    return box("card row", text(label).style(Style().grow(1).textColor(color(palette::TEXT))),
               toggle(on))
        .action("toggle", arg)
        .style(Style().wrap(Wrap::None));
  };
  l.setContent(box("screen", row("Sound effects", "sound", true), row("Music", "music", false),
                   row("Long guide line", "guide", true)));
  g.shoot(*stack, scene, "toggles.png");
}

// Shows an empty field with its placeholder, one filled to its limit with a selection, and one
// styled in upper case. Text goes in through pointer, text and key events, so the pictures also
// exercise the input path.
void fields(Gallery& g) {
  const Scene scene{460, 250};
  auto stack = g.stack(scene);
  Layer& l = stack->add({"screen", 10, false, false, false, "", false});
  // The root is kept so that the fields can be found by id once they are laid out.
  Element* root = l.setContent(
      box("screen", text("Player key", "small"), field("Paste your key here", "usekey").id("empty"),
          field("Key", "usekey").id("typed").maxChars(16),
          field("Upper case", "usekey")
              .id("upper")
              .style(Style().upper(true).family("monospace").letterSpacing(0.08))));
  // click() reads element boxes, so a layout has to happen before the first one.
  stack->update();
  // Type into the second field through the input path: a click, text, and
  // a selection of the last four characters with Shift+Left.
  auto click = [&](Element* e) {
    const Rect b = e->box();
    platform::PointerEvent p;
    p.phase = platform::PointerPhase::Down;
    // Four pixels inside the right edge and halfway down, so the press lands within the field and
    // towards the end of its text.
    p.x = b.x + b.w - 4;
    p.y = b.y + b.h / 2;
    stack->pointer(p);
    // The same event is sent again with only the phase changed, so press and release share one
    // position.
    p.phase = platform::PointerPhase::Up;
    stack->pointer(p);
  };
  click(root->find("upper"));
  stack->text("ab12-cd34-ef56");
  click(root->find("typed"));
  // These are 25 characters against a limit of 16; the first 16 end exactly at "XM4P", leaving
  // "-OVERFLOW" beyond the limit.
  stack->text("LUDEVA-7Q2K-XM4P-OVERFLOW");
  for (int i = 0; i < 4; ++i)
    stack->key({"ArrowLeft", true, true, false});
  g.shoot(*stack, scene, "field-selection.png");
  // Back in the third field, the caret sits after the typed text.
  click(root->find("upper"));
  // Moves the caret to the end wherever the click put it, so "-x" follows "ab12-cd34-ef56" rather
  // than splitting it.
  stack->key({"End", true, false, false});
  stack->text("-x");
  g.shoot(*stack, scene, "field.png");
}

// Draws the same tiles at a given width to show how the column count follows it. With 100 px
// columns and 8 px gaps, at most five fit in 620 px and three in 360, before any padding.
void gridAt(Gallery& g, double width, const std::string& name) {
  const Scene scene{width, 420};
  auto stack = g.stack(scene);
  stack->setRequestPainter([](const PaintRequest& r, canvas::Canvas& ctx, double w, double h) {
    // The request's argument is "cloth/rail".
    const auto slash = r.arg.find('/');
    // For "#1f8a4c/#5a3418" the slash is at 7, so the rail is "#5a3418" and the cloth "#1f8a4c".
    // The rail fills the whole area first and the cloth covers all but a 6 px rim: 72 by 38 on an
    // 84 by 50 swatch.
    ctx.setFillStyle(r.arg.substr(slash + 1));
    ctx.beginPath();
    ctx.roundRect(0, 0, w, h, 10);
    ctx.fill();
    ctx.setFillStyle(r.arg.substr(0, slash));
    ctx.fillRect(6, 6, w - 12, h - 12);
  });
  Layer& l = stack->add({"screen", 10, false, false, false, "", false});
  // The colours travel to the painter as the request's argument; chosen marks the tile selected,
  // and a tile that is not open is disabled.
  struct Theme {
    const char* name;
    const char* colours;
    const char* line;
    bool chosen, open;
  };
  const Theme themes[] = {{"Classic", "#1f8a4c/#5a3418", "In use", true, true},
                          {"Navy", "#1d4e89/#3b2a1a", "Use", false, true},
                          {"Wine", "#7a1f3d/#2b1a12", "Use", false, true},
                          {"Slate", "#3b4a5a/#1e1e1e", "5 wins", false, false},
                          {"Sunset", "#c2562a/#40220f", "10 wins", false, false},
                          {"Gold", "#b8902a/#2a1a08", "20 wins", false, false}};
  Node tiles = grid("").style(Style().grid(autoFill(100)).gap(8));
  for (const Theme& t : themes) {
    // The surface has no painter of its own: its request is answered by the painter set on the
    // stack above.
    tiles.add(box("tile", surface(nullptr).request("swatch", t.colours).style(Style().size(84, 50)),
                  text(t.name).style(Style().weight(700)), text(t.line, "small"))
                  .action("theme", t.name)
                  .selected(t.chosen)
                  .disabled(!t.open));
  }
  l.setContent(box("screen", text("Tables", "h1"),
                   text("Win games against the computer to open new table colours.", "subline"),
                   std::move(tiles)));
  g.shoot(*stack, scene, name);
}

void scrolled(Gallery& g) {
  const Scene scene{460, 420};
  auto stack = g.stack(scene);
  Layer& l = stack->add({"panel", 30, false, false, false, "", false});
  // The height limit is what makes the list scroll. Twenty rows need 20 * 16 px of padding and 19
  // * 6 px of gaps, 434 px before any text, against 260.
  Node list = scroll("").style(Style().maxHeight(px(260)).gap(6)).id("list");
  for (int i = 1; i <= 20; ++i) {
    list.add(box("row card", text("Tier " + std::to_string(i)).style(Style().grow(1)),
                 text(std::to_string(i * 30) + " pts", "small"))
                 .style(Style().pad(8, 12).wrap(Wrap::None)));
  }
  l.setContent(
      box("panel", text("Season track", "h1"), std::move(list), linkTo("Open the shop", "shop")));
  // The list's box is read next, so it has to be laid out first.
  stack->update();
  const Rect b = l.root().find("list")->box();
  // The wheel event is placed 20 px inside the list's corner, so it lands on the list and not on
  // the panel around it.
  stack->wheel({b.x + 20, b.y + 20, 0, 3});
  g.shoot(*stack, scene, "scroll.png");
}

void toasts(Gallery& g) {
  const Scene scene{700, 420, true};
  auto stack = g.stack(scene);
  Layer& l = stack->add({"toasts", 8, true, false, false, "", true});
  // Centred by hand: the left edge goes to the middle and is pulled back by half the width. In 700
  // px that is 350 - 230 = 120, so the column runs from 120 to 580. The shift must stay half of
  // the width.
  Element* col = l.setContent(box("").style(
      Style().absolute(true).left(pct(50)).bottom(px(24)).width(px(460)).translateX(-230).gap(6)));
  // Sets the clock to a known zero; advance() takes absolute times, so those below are points on
  // one timeline.
  stack->advance(0);
  col->append(text("Foul: the cue ball went in.", "toast").animate(motion::dropIn()).ptr);
  g.frame(*stack, scene);  // the first one starts
  // The first drop lasts 350 ms, so it is long over when the second toast arrives.
  stack->advance(1000);
  col->append(text("Ball in hand: drag the white ball.", "toast").animate(motion::dropIn()).ptr);
  g.frame(*stack, scene);
  stack->advance(1000 + 110);  // the second is still dropping in
  // At 110 of 350 ms the overshoot curve is already near 0.93, which leaves the second toast about
  // 1 px above its place and still slightly transparent.
  g.shoot(*stack, scene, "toast.png", false);
}

void modal(Gallery& g) {
  const Scene scene{700, 460, true};
  auto stack = g.stack(scene);
  Layer& hud = stack->add({"hud", 5, true, false, false, "", false});
  // The pause button has an empty caption, so its label is the only text that names it.
  hud.setContent(
      box("row", button("", "pause", "", "small ghost").label("Pause").style(Style().size(44, 42)),
          box("card fill", text("You").style(Style().weight(700).textColor(color(palette::TEXT)))),
          box("card fill",
              text("Computer").style(Style().weight(700).textColor(color(palette::TEXT)))))
          .style(Style().pad(8, 10)));
  Layer& l = stack->add({"screen", 10, false, true, false, "", false});
  l.setBackdrop(4, color("rgba(8,11,19,0.72)"));
  // The clock is set before the content is added, so the pop-in is timed from zero.
  stack->advance(0);
  l.setContent(
      box("screen",
          box("", text("Paused", "h1 center"), button("Keep playing", "close", "", "big primary"),
              button("Start over", "retry"), button("Main menu", "menu", "", "ghost"))
              .style(Style().gap(12).maxWidth(px(360)).width(pct(100)).alignSelf(Align::Center))
              .animate(motion::popIn()))
          .style(Style().justify(Justify::Center)));
  // Open it, then catch it halfway through its pop-in.
  g.frame(*stack, scene);
  stack->advance(150);
  // Half the time is not half the growth: at 150 of 300 ms the overshoot curve is near 1.09, so
  // the scale is about 0.85 + 0.15 * 1.09 = 1.01, just past full size.
  g.shoot(*stack, scene, "modal.png", false);
}

void menu(Gallery& g) {
  const Scene scene{1100, 800, true};
  auto stack = g.stack(scene);
  Layer& l = stack->add({"screen", 10, false, true, false, "", false});
  // Both stops are partly transparent, so the painted table shows through, less so towards the
  // darker end.
  l.root().setStyle(Style().background(
      linear(180, {Stop("rgba(8,14,26,0.35)", 0), Stop("rgba(5,8,16,0.86)", 0.6)})));
  l.setContent(sampleMenu(true));
  // Has to precede the text dump, which takes its name from the last recorded picture: menu.png
  // gives menu.txt. The text file itself is not added to the list.
  g.shoot(*stack, scene, "menu.png");
  // What assistive technology is told about the same screen.
  std::ofstream(std::filesystem::path(g.files().back()).replace_extension(".txt")) << stack->dump();
}

lab::Registrar r("ui-gallery", "ui-gallery --out DIR",
                 [](const lab::Args& args, std::istream&, std::ostream& out) -> int {
                   std::string dir;
                   for (size_t i = 0; i < args.size(); ++i) {
                     // A trailing --out with no value fails this test and is reported as an
                     // unknown argument.
                     if (args[i] == "--out" && i + 1 < args.size()) {
                       dir = args[++i];
                     } else {
                       throw lab::UsageError("unknown argument '" + args[i] + "'");
                     }
                   }
                   if (dir.empty()) throw lab::UsageError("ui-gallery needs --out DIR");
                   std::error_code ec;
                   // A directory that already exists is no error, so the command can be run again
                   // into the same place.
                   std::filesystem::create_directories(dir, ec);
                   if (ec) throw lab::UsageError("cannot create " + dir + ": " + ec.message());
                   Gallery g(dir);
                   buttons(g);
                   toggles(g);
                   fields(g);
                   gridAt(g, 620, "grid-620.png");
                   gridAt(g, 360, "grid-360.png");
                   scrolled(g);
                   toasts(g);
                   modal(g);
                   menu(g);
                   nlohmann::json doc;
                   // Paths appear in the order the scenes ran. The list is printed only after all
                   // of them succeed, so a failed write leaves standard output empty.
                   doc["files"] = g.files();
                   out << doc.dump(2) << "\n";
                   return 0;
                 });

}  // namespace
