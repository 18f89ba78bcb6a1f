// The program's side of the boundary with real parts: the game's calls reach
// the panels (the menu bar), the network part (the results screens' challenge
// and other games) and the overlay (the window's size), headless.
#include <gtest/gtest.h>

#include <memory>

#include "harness.h"
#include "meta/meta.h"
#include "meta/net_part.h"
#include "meta/panels.h"
#include "program/overlay.h"
#include "program/wiring.h"

namespace caromi {
namespace {

ui::Element* inScreen(test::Harness& h, const char* id) {
  return h.app->stack().layer("screen")->root().find(id);
}

TEST(ProgramSharedLayer, TheGameReachesThePanelsTheNetworkPartAndTheOverlay) {
  OverlayLink link;
  std::unique_ptr<Meta> meta;
  std::unique_ptr<MetaPanels> panels;
  std::unique_ptr<NetPart> net;
  std::unique_ptr<ProgramSharedLayer> shared;
  test::HarnessOptions o;
  o.wire = [&](AppEnv& env) { env.shared = shared.get(); };
  test::Harness h(o);
  MetaEnv env;
  env.loop = &h.loop;
  env.overlay = link.on(h.loop, 7);
  meta = std::make_unique<Meta>(std::move(env));
  panels = std::make_unique<MetaPanels>(*meta);
  net = std::make_unique<NetPart>(*meta, NetPartEnv{});
  shared = std::make_unique<ProgramSharedLayer>(
      *meta, SharedParts{.panels = panels.get(), .net = net.get(), .overlay = &link});
  h.start();

  ui::Element* bar = inScreen(h, MENU_BAR_SLOT);
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->children().empty()) << h.app->stack().dump();

  h.app->ui().showResults(GameResult{.mode = Mode::cpu, .won = true});
  ui::Element* share = inScreen(h, RESULTS_SHARE_SLOT);
  ASSERT_NE(share, nullptr);
  ASSERT_EQ(share->children().size(), 1u);
  EXPECT_EQ(share->children()[0]->action(), "share");
  ui::Element* games = inScreen(h, RESULTS_GAMES_SLOT);
  ASSERT_NE(games, nullptr);
  EXPECT_FALSE(games->children().empty());

  ASSERT_NE(link.overlay, nullptr);
  h.app->resize(360, 520, 1);
  EXPECT_EQ(link.overlay->layer().width(), 360);

  h.app.reset();  // the game calls into the shared layer: it goes first
}

}  // namespace
}  // namespace caromi
