// Joins the game and the brand's shared layer: the game's calls into the
// shared layer and the shared layer's places in the game's screens.
#pragma once

#include <functional>

#include "app/game_app.h"
#include "meta/meta.h"

namespace caromi {

// Fills env.meta and env.uiExtensions so that the game drives `meta`. `game`
// answers the running game once it exists (the shared layer starts inside
// the game's start-up, with the game's store and interface).
void joinSharedLayer(AppEnv& env, Meta& meta, std::function<GameApp&()> game);

}  // namespace caromi
