// Plain HTTP serving (loopback, behind a reverse proxy) with few system calls
// per request. The library's own connection loop waits for readiness before
// every read and write, asks the kernel for both addresses on every request
// and sends a reply's head and body in two writes, which wakes the client
// twice. Here a connection reads into a buffer with a receive timeout,
// gathers a whole reply and sends it in one write (large bodies in pieces of
// FLUSH_BYTES), and asks for its addresses once. Requests are still parsed,
// routed and answered by the library; HTTPS keeps the library's own loop.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace caromi::site {

class PlainServer : public httplib::Server {
 public:
  // Replies are sent once this many bytes are gathered, and when complete.
  static constexpr std::size_t FLUSH_BYTES = 64 * 1024;
  // How often a connection waiting for its next request looks whether the
  // server is stopping.
  static constexpr std::chrono::milliseconds STOP_CHECK_INTERVAL{250};

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace caromi::site
