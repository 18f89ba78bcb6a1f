/*
 * Sends the online match requests and hands back typed replies. Each call builds a request under
 * one path prefix, and its callback first reduces the HTTP result to a status, body and error
 * text, then parses the body where a typed reply is expected. Entering a match yields the seat
 * whose match and token the later seat requests and event polls carry. A reply that cannot be
 * parsed reports an error and leaves the typed value empty.
 */
#include "meta/online.h"

#include "meta/key.h"
#include "proto/error.h"

namespace caromi {

namespace {

constexpr std::string_view PREFIX = "/api/online/";

OnlineAnswer answerOf(HttpResponse r) {
  OnlineAnswer answer;
  // With no reply at all, only the transport's error is filled in; status and body keep their
  // defaults.
  if (r.outcome != HttpOutcome::reply) {
    answer.error = r.error;
    return answer;
  }
  answer.status = r.status;
  answer.body = std::move(r.body);
  // The site's own error text is preferred. A 404 whose body holds no readable error gives "the
  // site answered 404".
  if (r.status < 200 || r.status >= 300)
    answer.error =
        proto::readError(answer.body).value_or("the site answered " + std::to_string(r.status));
  return answer;
}

HttpRequest post(const std::string& url, std::string body) {
  HttpRequest req;
  req.method = "POST";
  req.url = url;
  req.body = std::move(body);
  req.contentType = "application/json";
  // Entering and seat requests share the size limit of the events reply.
  req.maxBytes = proto::MAX_EVENTS_REPLY_BYTES;
  return req;
}

}  // namespace

bool enterMatch(HttpClient& http, Store& store, const std::string& gameSite, std::string_view route,
                const std::string& name, const std::string& code, SeatDone done) {
  const std::string player = playerKey(store);
  // Without a player key nothing is sent and `done` is not called, so the caller must act on the
  // false result.
  if (player.empty()) return false;
  const proto::EnterRequest request{.player = player, .name = name, .code = code};
  http.send(
      post(gameSite + std::string(PREFIX) + std::string(route), proto::enterJson(request).dump()),
      [done = std::move(done)](HttpResponse r) {
        OnlineAnswer answer = answerOf(std::move(r));
        std::optional<proto::SeatReply> seat;
        // Only a 200 is parsed. A 204 would leave both the error and the seat empty, so callers
        // must test the seat itself rather than take an empty error for success.
        if (answer.status == 200) {
          auto read = proto::readSeatReply(answer.body);
          if (auto* s = std::get_if<proto::SeatReply>(&read))
            seat = std::move(*s);
          else
            answer.error =
                "the seat broke the contract: " + std::get<proto::BadInput>(read).message;
        }
        done(std::move(answer), std::move(seat));
      });
  return true;
}

void seatRequest(HttpClient& http, const OnlineSeat& seat, std::string_view route,
                 proto::SeatRequest request, AnswerDone done) {
  // The match comes from the seat, replacing whatever the caller put in the request, so it agrees
  // with the token in the header.
  request.match = seat.seat.match;
  HttpRequest req = post(seat.gameSite + std::string(PREFIX) + std::string(route),
                         proto::seatRequestJson(request).dump());
  req.headers.emplace_back(std::string(proto::SEAT_HEADER), seat.seat.token);
  http.send(std::move(req),
            [done = std::move(done)](HttpResponse r) { done(answerOf(std::move(r))); });
}

void pollEvents(HttpClient& http, const OnlineSeat& seat, std::int64_t after, EventsDone done) {
  HttpRequest req;
  // For match M and `after` 7 the path ends in "events?match=M&after=7".
  req.url = seat.gameSite + std::string(PREFIX) + "events?match=" + seat.seat.match +
            "&after=" + std::to_string(after);
  // Polls have their own timeout instead of the request's default.
  req.timeout = POLL_TIMEOUT;
  req.maxBytes = proto::MAX_EVENTS_REPLY_BYTES;
  req.headers.emplace_back(std::string(proto::SEAT_HEADER), seat.seat.token);
  http.send(std::move(req), [done = std::move(done)](HttpResponse r) {
    OnlineAnswer answer = answerOf(std::move(r));
    std::optional<proto::EventsReply> events;
    if (answer.status == 200) {
      auto read = proto::readEvents(answer.body);
      if (auto* e = std::get_if<proto::EventsReply>(&read))
        events = std::move(*e);
      else
        answer.error = "the events broke the contract: " + std::get<proto::BadInput>(read).message;
    }
    done(std::move(answer), std::move(events));
  });
}

// The board needs neither a seat nor a player key, so it can be read before entering a match.
void getRatingBoard(HttpClient& http, const std::string& gameSite, RatingsDone done) {
  HttpRequest req;
  req.url = gameSite + std::string(PREFIX) + "board";
  req.maxBytes = proto::MAX_RATING_BOARD_BYTES;
  http.send(std::move(req), [done = std::move(done)](HttpResponse r) {
    OnlineAnswer answer = answerOf(std::move(r));
    std::optional<proto::RatingBoard> board;
    if (answer.status == 200) {
      auto read = proto::readRatingBoard(answer.body);
      if (auto* b = std::get_if<proto::RatingBoard>(&read))
        board = std::move(*b);
      else
        answer.error = "the board broke the contract: " + std::get<proto::BadInput>(read).message;
    }
    done(std::move(answer), std::move(board));
  });
}

}  // namespace caromi
