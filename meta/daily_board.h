// The daily board, the game's side of the network calls: sending a finished
// daily run under this device's key and the player's name, and asking for a
// date's board. The request, the reply and their limits are the contract's
// (proto/board.h), shared with the site.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "platform/store.h"
#include "proto/board.h"

namespace caromi {

// The player's name on the board (proto::isPlayerName), a setting of the
// brand's games.
inline constexpr std::string_view PLAYER_NAME_STORE = "ludeva.name";

// The stored name, if it is one of the board's form.
std::optional<std::string> playerName(const Store& store);

// The site's answer: its HTTP status (0: none came) and, when it is 200, the
// board it sent (checked against the contract); else the site's reason.
struct BoardAnswer {
  long status = 0;
  std::optional<proto::BoardReply> board;
  std::string error;
};
using BoardDone = std::function<void(BoardAnswer answer)>;

// Sends `run` (a daily replay) to <gameSite>/api/daily under this
// device's key (made if there is none) and `name`. Answers the body sent, or
// none when there is no key (nothing is sent; `done` is not called).
std::optional<std::string> postRun(HttpClient& http, Store& store, const std::string& gameSite,
                                   const std::string& name, const proto::Replay& run,
                                   BoardDone done);

// Asks <gameSite>/api/daily/board for the board of `date`.
void getBoard(HttpClient& http, const std::string& gameSite, const std::string& date,
              BoardDone done);

}  // namespace caromi
