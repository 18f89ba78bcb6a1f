// The daily hello: once per UTC day, the game tells the game site that it was
// started, with nothing that identifies the player. POST /api/hello, a text
// body holding the JSON {"g": game id, "p": platform word, "n": 1 on the first
// start on this device, else 0}; the reply is never read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "meta/clock.h"
#include "platform/http.h"
#include "platform/store.h"

namespace caromi {

// Store key of the last hello's UTC date: "ludeva.hello." and the game id.
std::string helloKey(std::string_view game);

// "windows" or "linux": the system this build runs on.
const char* platformWord();

// The developer flag: a key of the store ends in ".debug".
bool debugFlag(const Store& store);
// Automation software drives the program: CAROMI_AUTOMATION=1.
bool automationDriven();

// The UTC date of `t` as YYYY-MM-DD.
std::string utcDate(TimePoint t);

// The hello body: {"g", "p", "n"} in that order.
std::string helloBody(std::string_view game, bool first);

// Today's hello body when one is due, after storing today's UTC date (so a
// failed send is not repeated that day); none when a hello was already sent
// today, the store cannot keep the date, the developer flag is set or
// automation drives the program.
std::optional<std::string> takeHello(Store& store, std::string_view game, TimePoint now);

// Sends the day's hello to `gameSite`, fire-and-forget and allowed to outlive
// the program; answers the body sent, or none.
std::optional<std::string> sendHello(Store& store, HttpClient& http, const std::string& gameSite,
                                     std::string_view game, TimePoint now);

}  // namespace caromi
