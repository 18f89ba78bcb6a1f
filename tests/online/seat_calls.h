// The online routes spoken to by hand: a request by curl to a test site,
// the seat an entry answers, and long-polling a seat's events until one of
// a kind comes. Shared by the hall's tests and the shared hall's tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/site/test_site.h"
#include "tests/support/command.h"

namespace onlinetest {

using nlohmann::json;

// A reply: the status (0 when curl failed) and the JSON body (null when none).
struct Answer {
  int status = 0;
  json doc;
};

// A seat held in a match: the match's id, the seat's token and number.
struct Seat {
  std::string match, token;
  int seat = -1;
};

// Longer than a long-poll's whole wait.
inline constexpr int CALL_TIMEOUT_SECONDS = 40;

// A request by curl to `site`, under the seat token `token` when given.
inline Answer call(const caromi::testing::TestSite& site, const std::string& method,
                   const std::string& path, const std::string& body = "",
                   const std::string& token = "") {
  std::string cmd = "curl -s -m " + std::to_string(CALL_TIMEOUT_SECONDS) +
                    " -o - -w '\\n%{http_code}' --cacert '" + site.caFile() + "' -X " + method;
  if (!token.empty()) cmd += " -H 'X-Caromi-Seat: " + token + "'";
  if (!body.empty()) cmd += " -H 'Content-Type: application/json' --data '" + body + "'";
  const auto [code, out] = caromi::testing::runCommand(cmd + " '" + site.origin() + path + "'");
  const auto cut = out.rfind('\n');
  if (code != 0 || cut == std::string::npos) return {};
  return {std::stoi(out.substr(cut + 1)), json::parse(out.substr(0, cut), nullptr, false)};
}

// A player key of its own for `who` (a letter).
inline std::string key(char who) {
  return "lk_" + std::string(19, 'a') + who;
}

// The body of an invite, a join (with `code`) or a quick match for `who`.
inline std::string enterBody(char who, const std::string& code = "") {
  json doc = {{"player", key(who)}, {"name", std::string("Player ") + who}};
  if (!code.empty()) doc["code"] = code;
  return doc.dump();
}

// The seat an entry's reply gives (expected to be a 200).
inline Seat seatOf(const Answer& a) {
  EXPECT_EQ(a.status, 200) << a.doc.dump();
  if (a.status != 200) return {};
  return {a.doc["match"], a.doc["token"], a.doc["seat"]};
}

// The path of a poll of `s`'s events after event `after`.
inline std::string eventsPath(const Seat& s, long long after) {
  return "/api/online/events?match=" + s.match + "&after=" + std::to_string(after);
}

// Long-polls through `poll` (given the last event's number) from event
// `after` until an event of `kind` comes, or `most` events passed, or a
// poll failed or brought nothing in its whole wait; every event seen, in order.
inline std::vector<json> until(const std::function<Answer(long long after)>& poll,
                               const std::string& kind, long long after = 0, int most = 50) {
  std::vector<json> seen;
  while (static_cast<int>(seen.size()) < most) {
    const Answer a = poll(after);
    if (a.status != 200 || a.doc["events"].empty()) {
      ADD_FAILURE() << "poll " << a.status << " " << a.doc.dump();
      break;
    }
    for (const json& e : a.doc["events"]) {
      seen.push_back(e);
      after = e["n"];
      if (e["kind"] == kind) return seen;
    }
  }
  ADD_FAILURE() << "no " << kind << " event";
  return seen;
}

}  // namespace onlinetest
