/*
 * Helpers for the site's HTTP messages: they split and decode a request target, look up headers
 * and query parameters, and build JSON refusals. A target is cut at its first "?": decodePath
 * takes the part before it, queryOf the raw part after it. Request::param splits the query while
 * it is still encoded, then decodes the one value found.
 */
#include "site/http.h"

#include <unistd.h>

#include <algorithm>

#include "proto/error.h"

namespace caromi::site {

namespace {

constexpr int HEX_BASE = 16;
constexpr int STATUS_UNAVAILABLE = 503;

// ASCII only and independent of the locale; other bytes pass unchanged.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void Response::refuse(int code, std::string_view message) {
  status = code;
  setContent(proto::errorJson(message), "application/json");
}

Response refused(int status, std::string_view message) {
  Response res;
  res.refuse(status, message);
  return res;
}

Response busy() {
  Response res = refused(STATUS_UNAVAILABLE, "the site is busy; try again shortly");
  res.setHeader("Retry-After", BUSY_RETRY_AFTER_SECONDS);
  return res;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string Request::header(std::string_view name) const {
  for (const Header& h : headers)
    if (sameName(h.name, name)) return h.value;
  return {};
}

// Tells an absent header from one with an empty value, which header() returns alike.
bool Request::hasHeader(std::string_view name) const {
  for (const Header& h : headers)
    if (sameName(h.name, name)) return true;
  return false;
}

// The first pair with this name wins, compared undecoded and case-sensitively. None means absent;
// "a" and "a=" both give "".
std::optional<std::string> Request::param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const std::string_view pair = rest.substr(0, rest.find('&'));
    // The last pair has no "&" after it, so the +1 must not run past the end.
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    if (eq == std::string_view::npos) return std::string();
    const std::string_view value = pair.substr(eq + 1);
    // decodePath stops at a "?", which a value may hold.
    return value.find('?') == std::string_view::npos ? decodePath(value) : std::string();
  }
  return std::nullopt;
}

// The body owns its descriptor; a negative one means there is nothing to close.
FileBody::~FileBody() {
  if (fd >= 0) ::close(fd);
}

// Decodes once: "%2F" gives 2 * 16 + 15 = 47, "/". A cut or non-hex escape empties the whole
// result.
std::string decodePath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] != '%') {
      out += target[i];
      continue;
    }
    if (i + 2 >= target.size()) return {};
    const int hi = hexDigit(target[i + 1]);
    const int lo = hexDigit(target[i + 2]);
    if (hi < 0 || lo < 0) return {};
    out += static_cast<char>(hi * HEX_BASE + lo);
    i += 2;
  }
  return out;
}

std::string queryOf(std::string_view target) {
  const auto at = target.find('?');
  return at == std::string_view::npos ? std::string() : std::string(target.substr(at + 1));
}

}  // namespace caromi::site
