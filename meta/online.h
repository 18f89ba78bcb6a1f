// Online matches, the game's side of the network calls: entering a match
// under this device's key (invite, join, quick), a seat's requests (shot,
// aim, say, leave, rematch) under its seat token, and the long-poll for the
// match's events. Requests, replies and limits are the contract's
// (proto/online.h), shared with the site.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "platform/store.h"
#include "proto/online.h"

namespace caromi {

// The site's answer: its HTTP status (0: none came), the body as sent, and
// when the status is not 2xx the site's reason (or the transport's).
struct OnlineAnswer {
  long status = 0;
  std::string body;
  std::string error;
};

// Where a seat is: the site and the seat the site gave.
struct OnlineSeat {
  std::string gameSite;
  proto::SeatReply seat;
};

using SeatDone = std::function<void(OnlineAnswer, std::optional<proto::SeatReply>)>;
using AnswerDone = std::function<void(OnlineAnswer)>;
using EventsDone = std::function<void(OnlineAnswer, std::optional<proto::EventsReply>)>;
using RatingsDone = std::function<void(OnlineAnswer, std::optional<proto::RatingBoard>)>;

// How long a poll may take: the site's wait and time for the trip.
inline constexpr std::chrono::seconds POLL_TIMEOUT{proto::LONG_POLL_SECONDS + 10};

// POST <gameSite>/api/online/<route> (route "invite", "join" or "quick")
// under this device's key (made if there is none). False when there is no
// key (nothing is sent; `done` is not called).
bool enterMatch(HttpClient& http, Store& store, const std::string& gameSite, std::string_view route,
                const std::string& name, const std::string& code, SeatDone done);

// POST <gameSite>/api/online/<route> for the seat (shot, aim, say, leave,
// rematch); the match is the seat's.
void seatRequest(HttpClient& http, const OnlineSeat& seat, std::string_view route,
                 proto::SeatRequest request, AnswerDone done);

// GET the seat's match's events after number `after` (waits on the site up
// to proto::LONG_POLL_SECONDS for one).
void pollEvents(HttpClient& http, const OnlineSeat& seat, std::int64_t after, EventsDone done);

// GET <gameSite>/api/online/board: the best players' ratings.
void getRatingBoard(HttpClient& http, const std::string& gameSite, RatingsDone done);

}  // namespace caromi
