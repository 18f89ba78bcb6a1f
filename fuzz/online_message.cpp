// The online match's bodies, read by the site (invite, join and quick; a
// seat's shot, aim, say, leave and rematch; the daily board's run) and by the
// game (the seat's reply, the events, the ratings' board): any body is refused with a message, or
// reads to what writes back as a body that reads to the same thing again.
// The first byte picks the reader.
#include <nlohmann/json.hpp>
#include <variant>

#include "fuzz_check.h"
#include "proto/board.h"
#include "proto/online.h"

using namespace caromi::proto;

namespace {

// Reads `body`, writes what it read and reads that again: the second writing
// must be the first.
template <class Read, class Write>
void roundTrip(const std::string& body, Read read, Write write) {
  const auto first = read(body);
  if (const auto* bad = std::get_if<BadInput>(&first)) {
    FUZZ_CHECK(!bad->message.empty());
    return;
  }
  const std::string written = write(std::get<0>(first)).dump();
  const auto second = read(written);
  FUZZ_CHECK(second.index() == 0);
  FUZZ_CHECK(write(std::get<0>(second)).dump() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string body = fuzz::text(data + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      roundTrip(
          body, [](const std::string& b) { return readEnter(b, false); }, enterJson);
      break;
    case 1:
      roundTrip(
          body, [](const std::string& b) { return readEnter(b, true); }, enterJson);
      break;
    case 2:
      roundTrip(body, readSeatRequest, seatRequestJson);
      break;
    case 3:
      roundTrip(body, readSeatReply, seatReplyJson);
      break;
    case 4:
      roundTrip(body, readEvents, eventsJson);
      break;
    case 5:
      roundTrip(body, readRunRequest, runRequestJson);
      break;
    default:
      roundTrip(body, readRatingBoard, ratingBoardJson);
      break;
  }
  return 0;
}
