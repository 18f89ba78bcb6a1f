// The site's connections on Boost.Beast and Boost.Asio (see http_server.h).
//
// Sections:
//   1. Constants and small helpers (reason phrases, the request log, ranges)
//   2. The server's shared state: the acceptor, the connection counts, stop
//   3. Connection<Stream>: one plain or TLS connection, request by request
//   4. Accepting: the connection caps
//   5. HttpServer
//
// A connection's steps run on its own strand, one at a time, in this order:
//   [TLS handshake] → wait for a request's first byte (idle timeout) → read
//   the head (head deadline) → check framing, admit → [100 Continue] → read
//   the body (request deadline) → hand the request to the routes → send the
//   reply (write timeout per piece) → the next request, or close.
// Closing shuts the sending side, then reads and drops what the client still
// sends for at most LINGER_TIME (at most the body limit and LINGER_BYTES), so
// a reply sent before the client's request was read whole is not lost to a
// reset.
#include "site/http_server.h"

#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "site/server.h"

namespace caromi::site {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// 1. Constants and small helpers

namespace {

constexpr int LISTEN_BACKLOG = 4096;
// Bytes asked of the socket per read.
constexpr std::size_t READ_CHUNK_BYTES = 4096;
// Requests on one connection before it is closed.
constexpr std::size_t KEEP_ALIVE_REQUESTS = 1000;
// After a refusal: how long, and how much, a closing connection still reads.
constexpr auto LINGER_TIME = std::chrono::seconds(1);
// The drain's bound is this on top of the body limit, not this alone (see drain()).
constexpr std::size_t LINGER_BYTES = 256 * 1024;
// How long accepting pauses when the process is out of file descriptors.
constexpr auto ACCEPT_RETRY_PAUSE = std::chrono::milliseconds(100);
// A reply's head grows beyond this only with its body; a buffer larger than
// this is given back after the reply.
constexpr std::size_t KEPT_BUFFER_BYTES = 64 * 1024;
constexpr int STATUS_BAD_REQUEST = 400;
constexpr int STATUS_TOO_LARGE = 413;
constexpr int STATUS_RANGE_NOT_SATISFIABLE = 416;
constexpr int STATUS_HEAD_TOO_LARGE = 431;
constexpr int STATUS_UNAVAILABLE = 503;
constexpr int STATUS_PARTIAL = 206;
constexpr int STATUS_NO_CONTENT = 204;
constexpr int STATUS_NOT_MODIFIED = 304;

const char* CONTINUE_LINE = "HTTP/1.1 100 Continue\r\n\r\n";

// A request's own text in the log: control characters cannot forge lines.
std::string printable(std::string text) {
  // A request refused before its head was parsed has neither method nor path, so its log line
  // starts with "- -" and keeps the same number of columns.
  if (text.empty()) return "-";
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

// The line names HTTP/1.1 to HTTP/1.0 clients too; what differs for them is the Connection field
// that send() writes. 206 gives "HTTP/1.1 206 Partial Content" and the CRLF.
std::string statusLine(int status) {
  const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.data(), reason.size()) +
         "\r\n";
}

// Stricter than a number parser: the empty text, "+5" and "5, 5" all fail, so a Content-Length
// that lists several values is refused.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Strips spaces and tabs from both ends. The result is a view into the argument's text, which must
// outlive it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// Whether a head (request line and fields, ending in an empty line) folds a
// field over lines or ends a line without CR.
bool badLineBreaks(std::string_view head) {
  // Each LF is judged by its neighbours: the byte before it must be CR, and the byte after it, if
  // there is one, must not be a space or tab. "A: 1\r\n\tb" is a fold; a bare "A: 1\n" is a broken
  // end. It runs before the parser sees the head, so acceptance does not hang on the parser's own
  // leniency.
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] != '\n') continue;
    if (i == 0 || head[i - 1] != '\r') return true;
    if (i + 1 < head.size() && (head[i + 1] == ' ' || head[i + 1] == '\t')) return true;
  }
  return false;
}

// The whole text must be one unsigned decimal number. "12x", "-1", the empty text and a value
// beyond 64 bits give nullopt, which applyRange() treats as a range out of form.
std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Applies a Range header to a file reply of status 200: one satisfiable
// range gives 206 with that part; one that is not, 416; several ranges, or
// one out of form, leave the whole file.
void applyRange(const std::string& range, Response& res) {
  const std::uint64_t size = res.file->size;
  res.setHeader("Accept-Ranges", "bytes");
  constexpr std::string_view UNIT = "bytes=";
  if (range.empty() || !range.starts_with(UNIT)) return;
  const std::string_view wanted = trimmed(std::string_view(range).substr(UNIT.size()));
  if (wanted.find(',') != std::string_view::npos) return;
  const auto dash = wanted.find('-');
  if (dash == std::string_view::npos) return;
  const std::string_view first = trimmed(wanted.substr(0, dash));
  const std::string_view last = trimmed(wanted.substr(dash + 1));
  std::uint64_t from = 0, to = 0;
  if (first.empty()) {  // the last N bytes
    const auto n = number(last);
    if (!n) return;
    if (*n == 0 || size == 0) {
      res = refused(STATUS_RANGE_NOT_SATISFIABLE, "range not satisfiable");
      res.setHeader("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    from = size - std::min(*n, size);
    to = size - 1;
  } else {
    const auto a = number(first);
    if (!a) return;
    const auto b = last.empty() ? std::optional<std::uint64_t>(*a) : number(last);
    if (!b || *b < *a) return;
    if (*a >= size) {
      res = refused(STATUS_RANGE_NOT_SATISFIABLE, "range not satisfiable");
      res.setHeader("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    if (last.empty()) to = size - 1;
    from = *a;
    if (!last.empty()) to = std::min(*b, size - 1);
  }
  res.status = STATUS_PARTIAL;
  res.fileOffset = from;
  res.fileLength = to - from + 1;
  res.setHeader("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                                     std::to_string(size));
}

// An IPv4 client on an IPv6 socket appears in the mapped form. Turning it back into plain IPv4
// gives one client one text, so the per-address count and the proxy check see the same name
// whichever socket family listens.
std::string addressText(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

}  // namespace

// ---------------------------------------------------------------------------
// 2. The server's shared state

class ConnectionBase {
 public:
  // Connections are held through this base, so plain and TLS ones fit in one `live` map; the
  // virtual destructor lets them be released through it.
  virtual ~ConnectionBase() = default;
  // From any thread: close when idle, else after the reply in flight.
  virtual void stopSoon() = 0;
};

namespace {

// The waits a loop offers its store: a descriptor watched for as long as one
// wait lasts, then let go again (never closed: it is the store's).
class LoopWaitsOf final : public LoopWaits {
 public:
  explicit LoopWaitsOf(asio::io_context& loop) : loop_(loop) {}

  void whenReadable(int fd, std::function<void(bool ok)> ready) override {
    auto watch = std::make_shared<Watch>(loop_, fd);
    watch->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                 [watch, ready = std::move(ready)](boost::system::error_code ec) {
                                   watch->descriptor.release();
                                   ready(!ec);
                                 });
  }

 private:
  struct Watch {
    Watch(asio::io_context& loop, int fd) : descriptor(loop, fd) {}
    ~Watch() {
      if (descriptor.is_open()) descriptor.release();
    }
    asio::posix::stream_descriptor descriptor;
  };
  asio::io_context& loop_;
};

// Runs `loop` on this thread, offering its waits to the store meanwhile.
void runLoop(asio::io_context& loop) {
  LoopWaitsOf waits(loop);
  LoopWaits::setCurrent(&waits);
  loop.run();
  LoopWaits::setCurrent(nullptr);
}

}  // namespace

// One event loop per thread, each run by that thread alone: a connection
// lives on the loop it was given when accepted (in turn), so its steps never
// hand over between threads. (One loop run by every thread made each ready
// socket wake a second thread: on 15 cores, two to three times the processor
// time a sync.)
std::vector<std::unique_ptr<asio::io_context>> makeLoops(int threads) {
  std::vector<std::unique_ptr<asio::io_context>> loops;
  for (int i = 0; i < std::max(1, threads); ++i)
    loops.push_back(std::make_unique<asio::io_context>(1));
  return loops;
}

struct HttpServer::State : std::enable_shared_from_this<State> {
  State(ServerSettings s, Site& site)
      : settings(std::move(s)),
        site(site),
        loops(makeLoops(settings.threads)),
        ioc(*loops.front()),
        acceptor(ioc) {}

  ServerSettings settings;
  Site& site;
  std::vector<std::unique_ptr<asio::io_context>> loops;
  asio::io_context& ioc;  // the first loop: the acceptor's and stop's
  // Keeps every loop running while it has no connection, until stop.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  std::size_t nextLoop = 0;  // the loop the next connection goes to (the acceptor's loop only)
  std::optional<asio::ssl::context> tls;
  tcp::acceptor acceptor;
  std::unique_ptr<asio::steady_timer> acceptPause;
  std::atomic<bool> stopping{false};

  std::mutex mutex;  // guards the counts and `live`
  std::size_t connections = 0;
  std::unordered_map<std::string, std::size_t> perAddress;
  // Weak, so that being listed here does not keep a connection open: its pending handlers and its
  // unanswered Reply own it, and it goes when the last of them does.
  std::unordered_map<std::uint64_t, std::weak_ptr<ConnectionBase>> live;
  std::uint64_t nextId = 0;

  void log(const std::string& line) const {
    if (settings.log) settings.log(line);
  }

  void accept();
  void onAccept(boost::system::error_code ec, tcp::socket socket);
  // Undoes what onAccept() counted. `counted` must be the value used there, or the address's count
  // would drift. An address whose count reaches zero is erased, so the map holds only addresses
  // with open connections.
  void forget(std::uint64_t id, const std::string& peer, bool counted) {
    std::lock_guard lock(mutex);
    live.erase(id);
    --connections;
    if (counted) {
      auto it = perAddress.find(peer);
      if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
    }
  }
};

// ---------------------------------------------------------------------------
// 3. Connection<Stream>

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

template <class Stream>
class Connection : public ConnectionBase, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  // `limits_` is taken through `server_` because the parameter has already been moved from. That
  // works since `server_` is declared first, and members are built in the order of their
  // declaration.
  Connection(std::shared_ptr<HttpServer::State> server, Stream stream, std::string peer,
             bool counted, std::uint64_t id)
      : server_(std::move(server)),
        limits_(server_->settings.limits),
        stream_(std::move(stream)),
        peer_(std::move(peer)),
        counted_(counted),
        id_(id) {}

  // The place in the counts is given back here rather than in close(), so it is returned on
  // whatever path the connection ends, and not while a handler or a Reply still holds the
  // connection.
  ~Connection() override { server_->forget(id_, peer_, counted_); }

  void start() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      // The handshake gets the head timeout as its own allowance; waitRequest() then sets a new
      // deadline for the first request.
      lowest().expires_after(limits_.headTimeout);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](boost::system::error_code ec) {
                                if (ec) return self->close();
                                self->waitRequest();
                              });
    } else {
      waitRequest();
    }
  }

  void stopSoon() override {
    // The flags have no lock, so the change is posted to the connection's strand. Only a
    // connection resting between requests has its read cancelled, which ends in close(); a busy
    // one goes on, and send() sees the flag and closes after the reply.
    asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
      self->stopping_ = true;
      if (self->idle_) self->lowest().cancel();
    });
  }

 private:
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }
  // The server's own flag covers a connection that stop() did not find in `live` because it was
  // still being set up: it sees the flag at its next check.
  bool stopping() const { return stopping_ || server_->stopping.load(); }

  // -- reading a request ----------------------------------------------------

  void waitRequest() {
    // Each turn of the loop comes through here, after the handshake and after a reply, so a stop
    // that came meanwhile takes effect before another request is read.
    if (stopping()) return close();
    // A client may send its next request without waiting for the reply. Those bytes came in with
    // an earlier read, and waiting for more could last until the idle timeout.
    if (buffer_.size() > 0) return beginRequest();
    idle_ = true;
    // A new connection sends its first request at once; between requests
    // a connection may rest for the idle timeout.
    lowest().expires_after(served_ == 0 ? limits_.headTimeout : limits_.idleTimeout);
    stream_.async_read_some(
        buffer_.prepare(READ_CHUNK_BYTES),
        [self = this->shared_from_this()](boost::system::error_code ec, std::size_t n) {
          self->idle_ = false;
          if (ec) return self->close();
          self->buffer_.commit(n);
          self->beginRequest();
        });
  }

  void beginRequest() {
    // Both deadlines are fixed points counted from here, and later reads do not renew them, so
    // sending a byte now and then gains a client no time. With the default 30 seconds, a head that
    // took 4 leaves 26 for the body.
    const auto now = Clock::now();
    // The log's time runs from the request's first byte.
    requestStart_ = now;
    logMethod_.clear();
    logPath_.clear();
    range_.clear();
    headOnly_ = false;
    requestDeadline_ = now + limits_.requestTimeout;
    lowest().expires_at(now + limits_.headTimeout);
    readHead();
  }

  void readHead() {
    // Empty lines before a request line are skipped.
    while (buffer_.size() >= 2 && std::string_view(data(), 2) == "\r\n")
      buffer_.consume(2);
    // A view into the buffer, good only until the next prepare() or consume(). The buffer is
    // searched from its start again after a read, so an end mark split between two reads is still
    // found.
    const std::string_view seen(data(), buffer_.size());
    const auto end = seen.find("\r\n\r\n");
    if (end != std::string_view::npos) {
      // The head's own length is compared, not the buffer's, since body bytes may already follow
      // it. With a limit of 8192, a head of exactly 8192 bytes passes here, while 8192 bytes
      // without an end are refused below.
      if (end + 4 > limits_.maxHeadBytes)
        return refuse(STATUS_HEAD_TOO_LARGE, "the request head is too large");
      return parseHead(end + 4);
    }
    if (seen.size() >= limits_.maxHeadBytes)
      return refuse(STATUS_HEAD_TOO_LARGE, "the request head is too large");
    stream_.async_read_some(
        buffer_.prepare(READ_CHUNK_BYTES),
        [self = this->shared_from_this()](boost::system::error_code ec, std::size_t n) {
          if (ec) return self->close();
          self->buffer_.commit(n);
          self->readHead();
        });
  }

  // A flat_buffer keeps its bytes in one contiguous block, so a single pointer and size() cover
  // everything read.
  const char* data() const { return static_cast<const char*>(buffer_.data().data()); }

  void parseHead(std::size_t headBytes) {
    if (badLineBreaks(std::string_view(data(), headBytes)))
      return refuse(STATUS_BAD_REQUEST, "folded or broken header lines");
    // A Beast parser serves one message, so each request gets a new one. Both limits are set
    // before put(), because a Content-Length over the body limit is reported while the head is
    // parsed: that 413 goes out before any body is read.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.maxHeadBytes));
    parser_->body_limit(limits_.maxBodyBytes);
    boost::system::error_code ec;
    // The parser is given the head's bytes exactly, and must use them all. What follows in the
    // buffer stays there for readBody(), or is the next request.
    const std::size_t used = parser_->put(asio::buffer(data(), headBytes), ec);
    if (ec == http::error::body_limit) return refuse(STATUS_TOO_LARGE, "the body is too large");
    if (ec || !parser_->is_header_done() || used != headBytes)
      return refuse(STATUS_BAD_REQUEST, "bad request");
    buffer_.consume(used);

    const auto& head = parser_->get();
    // The fields are walked once, to copy them for the routes and to judge the body's framing.
    // Several X-Forwarded-For fields are joined with commas in their order, as one list.
    std::size_t lengths = 0, codings = 0;
    std::string forwardedFor;
    Request& req = request_;
    req = Request{};
    for (const auto& field : head) {
      std::string name(field.name_string());
      std::string value(field.value());
      if (field.name() == http::field::content_length) {
        ++lengths;
        if (!allDigits(trimmed(value))) return refuse(STATUS_BAD_REQUEST, "bad Content-Length");
      } else if (field.name() == http::field::transfer_encoding) {
        ++codings;
        if (!sameName(trimmed(value), "chunked"))
          return refuse(STATUS_BAD_REQUEST, "only the chunked transfer coding is accepted");
      } else if (sameName(name, "X-Forwarded-For")) {
        if (!forwardedFor.empty()) forwardedFor += ',';
        forwardedFor += value;
      }
      req.headers.push_back({std::move(name), std::move(value)});
    }
    // Even two equal lengths are refused. A proxy in front and this server must agree on where the
    // body ends, or the rest of it could be taken for another request.
    if (lengths > 1 || codings > 1 || (lengths && codings))
      return refuse(STATUS_BAD_REQUEST, "the body's length is given twice");
    req.method = std::string(head.method_string());
    req.path = decodePath(std::string_view(head.target().data(), head.target().size()));
    req.query = queryOf(std::string_view(head.target().data(), head.target().size()));
    if (req.path.empty()) return refuse(STATUS_BAD_REQUEST, "bad request target");
    // The routes see HEAD as GET, and send() leaves the body out, so a HEAD reply has the
    // Content-Length of the matching GET.
    headOnly_ = req.method == "HEAD";
    if (headOnly_) req.method = "GET";
    keepAlive_ = head.keep_alive();
    http10_ = head.version() < 11;
    req.client = server_->settings.trustedProxies.client(peer_, forwardedFor);
    // Copied because dispatch() gives `request_` away before the log line is written. The method
    // is the one the client sent, so HEAD is logged as HEAD. The path is the decoded one, which
    // may hold control characters; printable() replaces them.
    logMethod_ = std::string(head.method_string());
    logPath_ = req.path;
    range_ = req.header("Range");

    Response refusal;
    // Asked before the body is read, so a refused request costs no body memory. If its body is
    // still to come, the connection must close after the reply, or those bytes would be parsed as
    // a request; without one it may stay open.
    if (!server_->site.admit(req, refusal)) {
      if (!parser_->is_done()) closeAfter_ = true;  // its body is never read
      return send(std::move(refusal));
    }
    if (parser_->is_done()) return dispatch();
    // Such a client holds its body back until it gets this line. It goes out after admit(), so a
    // refused client gets its final reply instead and need not send the body.
    if (head.version() >= 11 && sameName(trimmed(req.header("Expect")), "100-continue")) {
      lowest().expires_at(requestDeadline_);
      return asio::async_write(
          stream_, asio::buffer(CONTINUE_LINE, std::strlen(CONTINUE_LINE)),
          [self = this->shared_from_this()](boost::system::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->readBody();
          });
    }
    readBody();
  }

  void readBody() {
    lowest().expires_at(requestDeadline_);
    // Starts with what `buffer_` still holds and leaves bytes after the body there for the next
    // request. A chunked body has no length up front, so its size is found too large here, not in
    // parseHead().
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](boost::system::error_code ec, std::size_t) {
                       if (ec == http::error::body_limit)
                         return self->refuse(STATUS_TOO_LARGE, "the body is too large");
                       // On these errors the time is up or the stream is gone, so there is no one
                       // to answer. Other errors, such as a malformed chunk, still get a 400.
                       if (ec == beast::error::timeout || ec == http::error::end_of_stream ||
                           ec == asio::error::eof || ec == asio::error::connection_reset ||
                           ec == asio::error::operation_aborted)
                         return self->close();
                       if (ec) return self->refuse(STATUS_BAD_REQUEST, "bad request body");
                       self->request_.body = std::move(self->parser_->get().body());
                       self->dispatch();
                     });
  }

  // A request refused before its routes: the reply, then the connection
  // closes (what the client sent after it is never read as a request).
  void refuse(int status, const std::string& message) {
    closeAfter_ = true;
    send(refused(status, message));
  }

  // -- answering ------------------------------------------------------------

  void dispatch() {
    parser_.reset();
    lowest().expires_never();
    auto self = this->shared_from_this();
    Reply reply = [self,
                   guard = asio::make_work_guard(stream_.get_executor())](Response res) mutable {
      asio::dispatch(self->stream_.get_executor(),
                     [self, res = std::move(res)]() mutable { self->send(std::move(res)); });
    };
    try {
      server_->site.handle(std::move(request_), std::move(reply));
    } catch (const std::exception& e) {
      server_->log(std::string("error: ") + e.what());
      send(refused(STATUS_UNAVAILABLE, "the site cannot answer right now"));
    }
  }

  void send(Response res) {
    if (res.file && res.status == 200) applyRange(range_, res);
    if (!res.file) res.fileLength = 0;
    // `++served_` comes last, so it counts only when nothing else closes the connection. The 999th
    // reply still keeps it open; the 1000th makes the test 1000 < 1000 and says "Connection:
    // close". waitRequest() also reads the count, to tell a new connection from a resting one.
    const bool keepAlive =
        keepAlive_ && !closeAfter_ && !stopping() && ++served_ < KEEP_ALIVE_REQUESTS;
    keepAlive_ = keepAlive;
    const bool bodyless = res.status == STATUS_NO_CONTENT || res.status == STATUS_NOT_MODIFIED;
    // Taken before the body is left out for HEAD, and after applyRange() has set the part's
    // length.
    const std::uint64_t length = res.file ? res.fileLength : res.body.size();

    std::string& out = out_;
    out = statusLine(res.status);
    for (const Header& h : res.headers) {
      out += h.name;
      out += ": ";
      out += h.value;
      out += "\r\n";
    }
    if (!res.contentType.empty()) out += "Content-Type: " + res.contentType + "\r\n";
    if (!bodyless) out += "Content-Length: " + std::to_string(length) + "\r\n";
    // HTTP/1.1 keeps a connection open unless told otherwise, so only an HTTP/1.0 client needs to
    // be told that it stays.
    if (!keepAlive)
      out += "Connection: close\r\n";
    else if (http10_)
      out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!headOnly_ && !bodyless) out += res.body;
    // From here the connection owns the file until its last piece is sent. HEAD, 204 and 304
    // replies let it go unread.
    file_ = headOnly_ || bodyless ? nullptr : std::move(res.file);
    fileAt_ = res.fileOffset;
    fileLeft_ = file_ ? res.fileLength : 0;

    // The time ends when the reply is ready, before it is sent, so a slow download does not show
    // in it.
    if (server_->settings.log) {
      const double ms =
          std::chrono::duration<double, std::milli>(Clock::now() - requestStart_).count();
      char tail[64];
      std::snprintf(tail, sizeof tail, " %d %.1fms", res.status, ms);
      server_->log(printable(logMethod_) + " " + printable(logPath_) + tail);
    }
    // The first piece joins the head in `out_`, so a small file goes out in one write. Nothing has
    // been sent yet if this read fails.
    if (fileLeft_ > 0 && !appendFilePiece()) return close();
    write();
  }

  // Reads the file's next piece onto the end of `out_`.
  bool appendFilePiece() {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileLeft_, FILE_CHUNK_BYTES));
    const std::size_t at = out_.size();
    out_.resize(at + want);
    // pread() takes its own offset and leaves the descriptor's position alone, so connections that
    // share an open file do not disturb each other. A short read is fine: `out_` is cut to what
    // came and the rest follows in the next piece.
    const ssize_t n = ::pread(file_->fd, out_.data() + at, want, static_cast<off_t>(fileAt_));
    if (n <= 0) return false;
    out_.resize(at + static_cast<std::size_t>(n));
    fileAt_ += static_cast<std::uint64_t>(n);
    fileLeft_ -= static_cast<std::uint64_t>(n);
    return true;
  }

  void write() {
    // Renewed for each piece, so a large file may take long in all while each piece keeps moving.
    // A file of 150000 bytes goes out as 65536, 65536 and 18928. The write refers to `out_`
    // without copying, so `out_` must not change until written() runs.
    lowest().expires_after(limits_.writeTimeout);
    asio::async_write(stream_, asio::buffer(out_),
                      [self = this->shared_from_this()](boost::system::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        self->written();
                      });
  }

  void written() {
    out_.clear();
    if (fileLeft_ > 0) {
      // The head has already promised the full length, so a file that cannot be read further
      // leaves only closing: the client sees the body end short.
      if (!appendFilePiece()) return close();
      return write();
    }
    file_.reset();
    if (!keepAlive_) return close();
    // A resting connection should hold little memory. Replies with a full file piece grow `out_`
    // past the limit, so it is freed; smaller ones keep it for the next reply. The read buffer is
    // shrunk only when no early request waits in it.
    if (out_.capacity() > KEPT_BUFFER_BYTES) std::string().swap(out_);
    if (buffer_.size() == 0) buffer_.shrink_to_fit();
    waitRequest();
  }

  // -- closing --------------------------------------------------------------

  void close() {
    // Several paths can end a connection; the first one wins, so the drain is started once.
    if (closing_) return;
    closing_ = true;
    idle_ = false;
    boost::system::error_code ec;
    auto& socket = lowest().socket();
    // After a timeout Beast has already closed the socket, and there is nothing left to shut or
    // drain.
    if (!socket.is_open()) return;
    socket.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return lowest().close();
    buffer_.clear();
    // Set once for the whole drain, not per read, so a client that keeps sending cannot stretch
    // it.
    lowest().expires_after(LINGER_TIME);
    drain();
  }

  void drain() {
    // Reads below TLS, straight from the TCP stream: the bytes are dropped, so there is no need to
    // decrypt them. Each read reuses the same space, as nothing is committed to the buffer. When
    // the last handler lets go, the destructor gives back the connection's place.
    lowest().async_read_some(
        buffer_.prepare(READ_CHUNK_BYTES),
        [self = this->shared_from_this()](boost::system::error_code ec, std::size_t n) {
          self->lingered_ += n;
          // A client refused for its body's size may still be sending a body
          // up to the limit and a little over: drained, it reads its 413
          // instead of a reset.
          if (ec || self->lingered_ > self->limits_.maxBodyBytes + LINGER_BYTES)
            return self->lowest().close();
          self->drain();
        });
  }

  std::shared_ptr<HttpServer::State> server_;
  const ServerLimits& limits_;
  Stream stream_;
  std::string peer_;
  bool counted_;
  std::uint64_t id_;

  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Request request_;
  Clock::time_point requestStart_;
  Clock::time_point requestDeadline_;
  std::string logMethod_, logPath_, range_;
  bool idle_ = false, stopping_ = false, closing_ = false, closeAfter_ = false;
  bool keepAlive_ = false, headOnly_ = false, http10_ = false;
  std::size_t served_ = 0;
  std::size_t lingered_ = 0;

  std::string out_;
  std::shared_ptr<FileBody> file_;
  std::uint64_t fileAt_ = 0, fileLeft_ = 0;
};

// ---------------------------------------------------------------------------
// 4. Accepting

void HttpServer::State::accept() {
  asio::io_context& loop = *loops[nextLoop++ % loops.size()];
  acceptor.async_accept(
      asio::make_strand(loop),
      [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
        self->onAccept(ec, std::move(socket));
      });
}

void HttpServer::State::onAccept(boost::system::error_code ec, tcp::socket socket) {
  // Closing the acceptor in stop() ends the pending accept with an error; it returns here and does
  // not start another.
  if (stopping || !acceptor.is_open()) return;
  if (ec) {
    // Out of descriptors (or a passing error): wait a little, not spin.
    acceptPause->expires_after(ACCEPT_RETRY_PAUSE);
    // The timer's error is ignored because stop() cancels the pause and so runs this early; the
    // flag decides whether accepting goes on.
    acceptPause->async_wait([self = shared_from_this()](boost::system::error_code) {
      if (!self->stopping) self->accept();
    });
    return;
  }
  // The next accept starts before this connection is set up, so another thread can take it
  // meanwhile. One accept is pending at a time.
  accept();
  boost::system::error_code peerError;
  const auto endpoint = socket.remote_endpoint(peerError);
  if (peerError) return;
  std::string peer = addressText(endpoint.address());
  // Many clients share a trusted proxy's address, so its connections are left out of the
  // per-address cap; they still count towards the total.
  const bool counted = !settings.trustedProxies.trusts(peer);
  std::uint64_t id;
  {
    std::lock_guard lock(mutex);
    // Both caps are checked and both counts raised under one lock, so two threads cannot take the
    // last place together. Returning drops the socket, which closes it, and no count has been
    // raised by then.
    if (connections >= settings.limits.maxConnections) return;  // closed at once
    if (counted) {
      std::size_t& n = perAddress[peer];
      if (n >= settings.limits.maxConnectionsPerAddress) return;
      ++n;
    }
    ++connections;
    id = nextId++;
  }
  socket.set_option(tcp::no_delay(true), peerError);
  std::shared_ptr<ConnectionBase> made;
  if (tls) {
    auto c = std::make_shared<Connection<TlsStream>>(
        shared_from_this(), TlsStream(std::move(socket), *tls), std::move(peer), counted, id);
    made = c;
    std::lock_guard lock(mutex);
    live.emplace(id, made);
  } else {
    auto c = std::make_shared<Connection<PlainStream>>(
        shared_from_this(), PlainStream(std::move(socket)), std::move(peer), counted, id);
    made = c;
    std::lock_guard lock(mutex);
    live.emplace(id, made);
  }
  // Started only after it is listed in `live`, so that stop() can find it while it waits for its
  // first request.
  if (tls)
    std::static_pointer_cast<Connection<TlsStream>>(made)->start();
  else
    std::static_pointer_cast<Connection<PlainStream>>(made)->start();
}

// ---------------------------------------------------------------------------
// 5. HttpServer

HttpServer::HttpServer(ServerSettings settings, Site& site)
    : state_(std::make_shared<State>(std::move(settings), site)) {
  State& s = *state_;
  s.acceptPause = std::make_unique<asio::steady_timer>(s.ioc);
  // The certificate is loaded here, so a bad file fails at startup rather than at the first
  // handshake. TLS 1.2 is the oldest version left on.
  if (!s.settings.cert.empty()) {
    try {
      s.tls.emplace(asio::ssl::context::tls_server);
      s.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1);
      s.tls->use_certificate_chain_file(s.settings.cert);
      s.tls->use_private_key_file(s.settings.key, asio::ssl::context::pem);
    } catch (const boost::system::system_error&) {
      // main.cpp tells this error from a failed bind by its opening words "cannot use" and then
      // prints the usage text, so the wording must stay.
      throw ServerError("cannot use the certificate " + s.settings.cert + " with the key " +
                        s.settings.key);
    }
  }
  try {
    tcp::resolver resolver(s.ioc);
    const auto found = resolver.resolve(s.settings.host, std::to_string(s.settings.port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service);
    // Only the first address found is used: a host name with several addresses listens on one of
    // them.
    const tcp::endpoint endpoint = found.begin()->endpoint();
    s.acceptor.open(endpoint.protocol());
    s.acceptor.set_option(tcp::acceptor::reuse_address(true));
    s.acceptor.bind(endpoint);
    s.acceptor.listen(LISTEN_BACKLOG);
  } catch (const boost::system::system_error& e) {
    throw ServerError(std::string("cannot listen on ") + s.settings.host + ":" +
                      std::to_string(s.settings.port) + ": " + e.code().message());
  }
}

HttpServer::~HttpServer() = default;

// Asks the socket rather than the settings, so it gives the real port when 0 was asked for. It
// needs the acceptor open, and so throws after stop() has closed it.
int HttpServer::port() const {
  return state_->acceptor.local_endpoint().port();
}

void HttpServer::run() {
  State& s = *state_;
  for (auto& loop : s.loops)
    s.keepRunning.push_back(asio::make_work_guard(*loop));
  s.accept();
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < s.loops.size(); ++i)
    others.emplace_back([&s, i] { runLoop(*s.loops[i]); });
  runLoop(s.ioc);
  for (auto& t : others)
    t.join();
}

void HttpServer::stop() {
  asio::post(state_->ioc, [s = state_] {
    s->stopping = true;
    for (auto& keep : s->keepRunning)
      keep.reset();
    boost::system::error_code ec;
    s->acceptor.close(ec);
    s->acceptPause->cancel();
    std::vector<std::shared_ptr<ConnectionBase>> open;
    {
      std::lock_guard lock(s->mutex);
      for (auto& [id, weak] : s->live)
        if (auto c = weak.lock()) open.push_back(std::move(c));
    }
    for (auto& c : open)
      c->stopSoon();
  });
}

}  // namespace caromi::site
