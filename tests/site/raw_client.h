// A raw-socket test client for the site's server tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace caromi::testing {

// One connection of raw bytes to a local server, from a given loopback
// address: what a hostile or an unusual client sends, and what comes back.
class RawClient {
  using Clock = std::chrono::steady_clock;

 public:
  // `receiveBuffer`: the socket's receive buffer in bytes (0: the system's).
  explicit RawClient(int port, const char* from = "127.0.0.1", int receiveBuffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receiveBuffer > 0)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Whether bytes (or the end) can be read within `wait`.
  bool readable(std::chrono::milliseconds wait) {
    if (!in_.empty()) return true;
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }
  // The next reply's status and body (status 0: none came within `wait`
  // or the connection ended first).
  std::pair<int, std::string> reply(
      std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    lastHead_.clear();
    const auto until = Clock::now() + wait;
    std::size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos)
      if (!more(until)) return {0, ""};
    const std::string head = in_.substr(0, end + 4);
    std::size_t length = 0;
    if (const auto at = head.find("Content-Length: "); at != std::string::npos)
      length = std::stoul(head.substr(at + 16));
    while (in_.size() < head.size() + length)
      if (!more(until)) return {0, ""};
    std::string body = in_.substr(head.size(), length);
    in_.erase(0, head.size() + length);
    lastHead_ = head;
    return {std::stoi(head.substr(9, 3)), body};
  }
  // The head of the reply last read whole ("" when the last read found none).
  const std::string& lastHead() const { return lastHead_; }
  // Whether the server closes the connection within `wait` (nothing more
  // arrives first).
  bool closedWithin(std::chrono::milliseconds wait) {
    if (!in_.empty()) return false;
    const auto until = Clock::now() + wait;
    char chunk[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return true;
      in_.append(chunk, static_cast<std::size_t>(n));
      return false;
    }
  }

  // Whether the server has closed the connection already.
  bool closedNow() {
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
  }

  // Reads until the connection ends (true) or `wait` has passed.
  bool readToEnd(std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    char chunk[65536];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return true;
      total_ += static_cast<std::size_t>(n);
    }
  }
  std::size_t received() const { return total_; }

 private:
  bool more(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    in_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  bool connected_ = false;
  std::string in_;
  std::string lastHead_;
  std::size_t total_ = 0;
};

}  // namespace caromi::testing
