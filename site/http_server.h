// The site's HTTP(S) server: Boost.Beast on Boost.Asio, event-driven, a few
// threads for every connection (each with an event loop of its own). It reads requests strictly and
// within limits, hands each whole request to the Site's routes, and sends their replies. What it
// refuses:
//   - a head over `maxHeadBytes` (431), a body over `maxBodyBytes` in any
//     framing (413, as soon as the limit is crossed; the connection closes);
//   - duplicate or malformed Content-Length, a Transfer-Encoding other than
//     exactly "chunked", folded header lines (400; the connection closes);
//   - a head not complete `headTimeout` after its first byte, a request not
//     complete `requestTimeout` after it (the connection closes);
//   - more than `maxConnectionsPerAddress` connections from one address
//     (trusted proxies aside) or `maxConnections` in all: a new connection
//     beyond them is closed at once.
// A connection with no request for `idleTimeout` is closed. A body the
// routes never see (a request refused after its head) is never read as a
// request: the connection closes after the reply. Packages go out in
// FILE_CHUNK_BYTES pieces, each within `writeTimeout`; one byte range is
// served (206), several get the whole file.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "proto/sync.h"
#include "site/client_address.h"

namespace caromi::site {

class Site;

// The largest sync request within the contract's limits must fit.
inline constexpr std::size_t DEFAULT_MAX_BODY_BYTES = proto::MAX_REQUEST_BYTES;
inline constexpr std::size_t DEFAULT_MAX_HEAD_BYTES = 8 * 1024;
inline constexpr std::chrono::seconds DEFAULT_HEAD_TIMEOUT{10};
inline constexpr std::chrono::seconds DEFAULT_REQUEST_TIMEOUT{30};
inline constexpr std::chrono::seconds DEFAULT_IDLE_TIMEOUT{60};
inline constexpr std::chrono::seconds DEFAULT_WRITE_TIMEOUT{30};
inline constexpr std::size_t DEFAULT_MAX_CONNECTIONS = 20'000;
inline constexpr std::size_t DEFAULT_MAX_CONNECTIONS_PER_ADDRESS = 64;
inline constexpr std::size_t FILE_CHUNK_BYTES = 64 * 1024;

struct ServerLimits {
  std::size_t maxBodyBytes = DEFAULT_MAX_BODY_BYTES;
  std::size_t maxHeadBytes = DEFAULT_MAX_HEAD_BYTES;
  std::chrono::milliseconds headTimeout = DEFAULT_HEAD_TIMEOUT;
  std::chrono::milliseconds requestTimeout = DEFAULT_REQUEST_TIMEOUT;
  std::chrono::milliseconds idleTimeout = DEFAULT_IDLE_TIMEOUT;
  std::chrono::milliseconds writeTimeout = DEFAULT_WRITE_TIMEOUT;
  std::size_t maxConnections = DEFAULT_MAX_CONNECTIONS;
  std::size_t maxConnectionsPerAddress = DEFAULT_MAX_CONNECTIONS_PER_ADDRESS;
};

struct ServerSettings {
  std::string host;
  int port = 0;           // 0 picks a free one
  std::string cert, key;  // PEM files; both empty: plain HTTP
  int threads = 1;        // event-loop threads
  ServerLimits limits;
  TrustedProxies trustedProxies;
  // One line per request (method, path, status, milliseconds); may be empty.
  std::function<void(const std::string&)> log;
};

// The certificate or key cannot be used, or the address cannot be bound.
struct ServerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HttpServer {
 public:
  // Binds and listens (throws ServerError); serving starts with run().
  HttpServer(ServerSettings settings, Site& site);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  // Serves on the event-loop threads until stop() and the requests in
  // flight are done.
  void run();
  // From any thread: stop accepting, close idle connections, let requests
  // in flight finish.
  void stop();

  // The event loop, the acceptor and the open connections (in the .cpp).
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace caromi::site
