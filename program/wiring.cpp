#include "program/wiring.h"

namespace caromi {

void joinSharedLayer(AppEnv& env, Meta& meta, std::function<GameApp&()> game) {
  env.meta.start = [&meta, game](const MetaHost& host) {
    GameApp& app = game();
    meta.attach(app.store(), app.stack());
    meta.init(host);
  };
  env.meta.points = [&meta](int n) { meta.points(n); };
  env.meta.autoDaily = [&meta] { meta.autoDaily(); };
  env.meta.hello = [&meta](const std::string& id) {
    if (meta.hello) meta.hello(id);
  };
  env.uiExtensions.menuBar = [&meta](ui::Stack& stack, const std::string& slotId) {
    if (meta.menuBar) meta.menuBar(stack, slotId);
  };
  env.uiExtensions.results = [&meta](ui::Stack& stack, const std::string& slotId, const GameResult&,
                                     const std::string& shareText) {
    if (meta.results) meta.results(stack, slotId, RESULTS_GAMES_SLOT, shareText);
  };
}

}  // namespace caromi
