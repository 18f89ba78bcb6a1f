/*
 * Posts a finished daily run or asks for a date's board, and passes either HTTP response through
 * one conversion, so the caller's `done` gets the same kind of answer from both.
 */
#include "meta/daily_board.h"

#include "meta/key.h"
#include "proto/error.h"

namespace caromi {

namespace {

BoardAnswer answerOf(const HttpResponse& r) {
  BoardAnswer answer;
  // Without a reply the status stays 0, which tells a transport failure from a refusal by the
  // site.
  if (r.outcome != HttpOutcome::reply) {
    answer.error = r.error;
    return answer;
  }
  answer.status = r.status;
  if (r.status != 200) {
    // A 503 whose body holds no readable error gives "the site answered 503".
    answer.error =
        proto::readError(r.body).value_or("the site answered " + std::to_string(r.status));
    return answer;
  }
  auto read = proto::readBoardReply(r.body);
  // A malformed body leaves status 200 with no board, so callers must test `board`, not the
  // status.
  if (auto* board = std::get_if<proto::BoardReply>(&read))
    answer.board = std::move(*board);
  else
    answer.error = "the board broke the contract: " + std::get<proto::BadInput>(read).message;
  return answer;
}

}  // namespace

std::optional<std::string> playerName(const Store& store) {
  std::optional<std::string> name = store.get(std::string(PLAYER_NAME_STORE));
  if (name && proto::isPlayerName(*name)) return name;
  return std::nullopt;
}

std::optional<std::string> postRun(HttpClient& http, Store& store, const std::string& gameSite,
                                   const std::string& name, const proto::Replay& run,
                                   BoardDone done) {
  const std::string player = playerKey(store);
  if (player.empty()) return std::nullopt;
  std::string text = proto::runRequestJson({.player = player, .name = name, .run = run}).dump();
  http.postJson(gameSite + "/api/daily", text,
                [done = std::move(done)](HttpResponse r) { done(answerOf(r)); });
  // The returned body shows what was handed over, not that the site accepted it; that comes
  // through `done`.
  return text;
}

void getBoard(HttpClient& http, const std::string& gameSite, const std::string& date,
              BoardDone done) {
  http.get(gameSite + "/api/daily/board?date=" + date,
           [done = std::move(done)](HttpResponse r) { done(answerOf(r)); });
}

}  // namespace caromi
