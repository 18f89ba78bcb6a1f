// The plain request and reply the site's routes work on, apart from how
// they travel: the connection code (site/http_server.*) fills a Request from
// the wire and sends the Response a route hands back, now or later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace caromi::site {

struct Header {
  std::string name;
  std::string value;
};

// Whether two header names are the same (names ignore case).
bool sameName(std::string_view a, std::string_view b);

struct Request {
  std::string method;  // "GET", "POST", …; HEAD is routed as GET
  std::string path;    // percent-decoded, without the query
  std::string query;   // what follows the "?", as sent
  std::vector<Header> headers;
  std::string body;
  std::string client;  // the client's address (see --trusted-proxy)

  // The first value of a header, or "" when there is none.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // The percent-decoded value of the first query parameter `name` ("" when
  // its %-escape is broken), or none when there is no such parameter.
  std::optional<std::string> param(std::string_view name) const;
};

// A file sent as a reply's body: `length` bytes from `offset`, read with
// pread from `fd` while they go out; the descriptor is closed with the last
// reference.
struct FileBody {
  FileBody(int fd, std::uint64_t size) : fd(fd), size(size) {}
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  int fd;
  std::uint64_t size;
};

struct Response {
  int status = 200;
  std::vector<Header> headers;
  std::string body;
  std::string contentType;
  std::shared_ptr<FileBody> file;  // set: the body is the file instead
  // When the body is a file, the part of it the request's Range asked for.
  std::uint64_t fileOffset = 0;
  std::uint64_t fileLength = 0;

  void setHeader(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
  }
  void setContent(std::string text, std::string type) {
    body = std::move(text);
    contentType = std::move(type);
  }
  void redirect(const std::string& location, int code) {
    status = code;
    setHeader("Location", location);
  }
  // Refuses the request: `code` with the refusal's body, {"error": message}.
  void refuse(int code, std::string_view message);
};

// Seconds a client told the site is busy waits before it comes back.
inline constexpr const char* BUSY_RETRY_AFTER_SECONDS = "1";

// A refusal as a whole reply (see Response::refuse).
Response refused(int status, std::string_view message);
// A queue or a cap is full: 503 with Retry-After, to come back shortly.
Response busy();

// How a route hands its response back: at once on the calling thread, or
// later from another (a store worker); called exactly once.
using Reply = std::function<void(Response)>;

// "/a%20b?x=1" → "/a b" ("" when a %-escape is broken).
std::string decodePath(std::string_view target);
// "/a?x=1&y=2" → "x=1&y=2" ("" without a "?").
std::string queryOf(std::string_view target);

}  // namespace caromi::site
