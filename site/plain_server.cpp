#include "site/plain_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace caromi::site {

namespace {

using Clock = std::chrono::steady_clock;

// Input is read in pieces of this size; larger reads go straight to the
// caller's buffer.
constexpr std::size_t READ_BYTES = 16 * 1024;

void setTimeout(int fd, int option, std::chrono::microseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(t.count() % 1'000'000);
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

bool wouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// A numeric address and port from getpeername or getsockname.
void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  auto* at = reinterpret_cast<sockaddr*>(&a);
  if ((peer ? ::getpeername(fd, at, &length) : ::getsockname(fd, at, &length)) != 0) return;
  char host[NI_MAXHOST];
  if (::getnameinfo(at, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return;
  ip = host;
  if (a.ss_family == AF_INET)
    port = ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
  else if (a.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

// One connection's socket with a read buffer and a write buffer. The socket's
// receive timeout is STOP_CHECK_INTERVAL, so a wait for input comes back that
// often to look at the clock and at the server.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int fd, Clock::duration readTimeout)
      : fd_(fd), readTimeout_(readTimeout), in_(READ_BYTES, '\0') {}

  // Waits until the next request starts to arrive: false when the client
  // closed, `deadline` passed or `stopping` says so.
  bool awaitRequest(Clock::time_point deadline, const std::function<bool()>& stopping) {
    while (begin_ == end_) {
      if (!fill(in_.data(), in_.size(), [&] { return stopping() || Clock::now() >= deadline; }))
        return false;
    }
    return true;
  }

  // Sends what was written and not sent yet.
  bool flush() {
    std::size_t done = 0;
    while (done < out_.size()) {
      const ssize_t n = ::send(fd_, out_.data() + done, out_.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        broken_ = true;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    out_.clear();
    return true;
  }

  bool is_readable() const override { return begin_ < end_ || ready(POLLIN, readTimeout_); }
  // Writes are gathered, so the stream takes more as long as sending works.
  bool is_writable() const override { return !broken_; }

  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      // Whatever the client waits for (a "100 Continue") goes out first.
      if (!flush()) return -1;
      const auto deadline = Clock::now() + readTimeout_;
      const auto late = [&] { return Clock::now() >= deadline; };
      char* to = size >= in_.size() ? ptr : in_.data();
      if (!fill(to, to == ptr ? size : in_.size(), late)) return last_ == 0 ? 0 : -1;
      if (to == ptr) return last_;
    }
    const std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, in_.data() + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    if (out_.size() >= PlainServer::FLUSH_BYTES && !flush()) return -1;
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (!peerKnown_) addressOf(fd_, true, peerIp_, peerPort_);
    peerKnown_ = true;
    ip = peerIp_;
    port = peerPort_;
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (!localKnown_) addressOf(fd_, false, localIp_, localPort_);
    localKnown_ = true;
    ip = localIp_;
    port = localPort_;
  }

  socket_t socket() const override { return fd_; }

 private:
  // Receives into `to`; true with `last_` bytes when some came. False when
  // the client closed (`last_` 0), on an error or once `giveUp` says so
  // after a timed-out wait (`last_` -1). Received into the read buffer, it
  // holds them from its start.
  bool fill(char* to, std::size_t size, const std::function<bool()>& giveUp) {
    for (;;) {
      last_ = ::recv(fd_, to, size, 0);
      if (last_ > 0) break;
      if (last_ == 0) return false;
      if (errno == EINTR) continue;
      if (!wouldBlock(errno) || giveUp()) return false;
    }
    if (to == in_.data()) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(last_);
    }
    return true;
  }

  bool ready(short events, Clock::duration wait) const {
    pollfd p{.fd = fd_, .events = events, .revents = 0};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    int n;
    while ((n = ::poll(&p, 1, static_cast<int>(ms))) < 0 && errno == EINTR) {
    }
    return n > 0 && (p.revents & events) != 0;
  }

  int fd_;
  Clock::duration readTimeout_;
  std::string in_;
  std::size_t begin_ = 0, end_ = 0;
  ssize_t last_ = 0;
  std::string out_;
  bool broken_ = false;  // a send failed
  mutable bool peerKnown_ = false, localKnown_ = false;
  mutable std::string peerIp_, localIp_;
  mutable int peerPort_ = 0, localPort_ = 0;
};

}  // namespace

bool PlainServer::process_and_close_socket(socket_t sock) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  setTimeout(sock, SO_RCVTIMEO, STOP_CHECK_INTERVAL);
  setTimeout(sock, SO_SNDTIMEO, seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
  ConnectionStream stream(sock, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_));
  const std::function<bool()> stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
  bool ok = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && !stopping(); --left) {
    if (!stream.awaitRequest(Clock::now() + seconds(keep_alive_timeout_sec_), stopping)) break;
    bool closed = false;
    ok = process_request(stream, left == 1, closed, nullptr);
    ok = stream.flush() && ok;
    if (!ok || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace caromi::site
