#include "site/server.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace caromi::site {

using nlohmann::json;

namespace {

constexpr std::size_t MAX_RELEASE_NAME_CHARS = 128;
constexpr std::size_t ETAG_HEX_CHARS = 32;
constexpr std::size_t MAX_MANIFEST_BYTES = 1 << 20;
constexpr std::size_t PACKAGE_CHUNK_BYTES = 64 * 1024;
constexpr int HELLO_JSON_DEPTH = 1;
constexpr int STATUS_TOO_MANY = 429;
constexpr int STATUS_UNAVAILABLE = 503;
constexpr int STATUS_UNPROCESSABLE = 422;
constexpr const char* RETRY_AFTER_SECONDS = "60";
constexpr const char* JSON_TYPE = "application/json";

// Bodies for the statuses the library answers by itself.
const std::map<int, const char*> STATUS_TEXTS = {
    {400, "bad request"},
    {404, "not found"},
    {405, "method not allowed"},
    {413, "the body is too large"},
    {414, "the address is too long"},
    {416, "range not satisfiable"},
};

thread_local std::optional<std::chrono::steady_clock::time_point> requestStart;

void fail(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(json{{"error", message}}.dump(), JSON_TYPE);
}

// A request's own text in the log: control characters cannot forge lines.
std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

std::string utcDay() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char day[11];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  return day;
}

std::string readSmallFile(int fd, std::size_t limit) {
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return {};
  }
  return out;
}

// Opens a regular file of the releases folder, never following a link.
int openRelease(const std::filesystem::path& dir, const std::string& name, struct stat& st) {
  const int fd = ::open((dir / name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

const char* PAGE_HEAD = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>caromi - a ludeva game</title>
<style>
body { margin: 0; font-family: sans-serif; background: #131824; color: #eef2ff; }
main { max-width: 38rem; margin: 0 auto; padding: 3rem 1.5rem; line-height: 1.5; }
h1 { font-size: 2.6rem; margin: 0 0 .2rem; }
.tag { color: #aab4d8; margin-top: 0; }
a.get { display: inline-block; margin-top: 1rem; padding: .8rem 1.4rem; border-radius: 16px;
        background: #ffd166; color: #131824; font-weight: bold; text-decoration: none; }
small { color: #aab4d8; }
</style>
</head>
<body>
<main>
<h1>caromi</h1>
<p class="tag">Free eight-ball pool &middot; a ludeva game</p>
<p>Play the computer at three levels, play a friend on the same device, practise clearing
the table alone, or take on the daily challenge: one table for every player each day,
scored by the number of shots. Someone sent you a result? Play today's table and beat it.</p>
<p>Gems, season rewards and table and cue looks come along with your free ludeva key, on
every device you play on. No account, e-mail or password.</p>
)html";

const char* PAGE_FOOT = R"html(</main>
</body>
</html>
)html";

}  // namespace

std::string entityTag(const std::string& body) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return "\"" + std::string(hex, ETAG_HEX_CHARS) + "\"";
}

bool noneMatchHits(const std::string& header, const std::string& etag) {
  std::stringstream in(header);
  std::string tag;
  while (std::getline(in, tag, ',')) {
    const auto first = tag.find_first_not_of(" \t");
    const auto last = tag.find_last_not_of(" \t");
    if (first == std::string::npos) continue;
    tag = tag.substr(first, last - first + 1);
    if (tag == "*") return true;
    if (tag.starts_with("W/")) tag = tag.substr(2);
    if (tag == etag) return true;
  }
  return false;
}

bool isReleaseFileName(const std::string& name) {
  if (name.empty() || name.size() > MAX_RELEASE_NAME_CHARS || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return name.find("..") == std::string::npos;
}

Site::Site(SiteSettings settings, std::unique_ptr<Store> store)
    : settings_(std::move(settings)),
      store_(std::move(store)),
      seasonsTag_(entityTag(settings_.seasonsText)),
      keyLimit_(settings_.keyRatePerMinute),
      addressLimit_(settings_.addressRatePerMinute) {}

void Site::mount(httplib::Server& server) {
  server.set_payload_max_length(settings_.maxBodyBytes);
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    requestStart = std::chrono::steady_clock::now();
    if (!addressLimit_.allow(req.remote_addr)) {
      res.set_header("Retry-After", RETRY_AFTER_SECONDS);
      fail(res, STATUS_TOO_MANY, "too many requests from this address");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (!settings_.log) return;
    double ms = 0;
    if (requestStart)
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                     *requestStart)
               .count();
    requestStart.reset();
    char line[64];
    std::snprintf(line, sizeof line, " %d %.1fms", res.status, ms);
    settings_.log(printable(req.method) + " " + printable(req.path) + line);
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    auto it = STATUS_TEXTS.find(res.status);
    fail(res, res.status, it != STATUS_TEXTS.end() ? it->second : "request refused");
  });
  server.set_exception_handler(
      [this](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        std::string what = "unknown";
        try {
          if (e) std::rethrow_exception(e);
        } catch (const std::exception& x) {
          what = x.what();
        } catch (...) {
        }
        if (settings_.log) settings_.log("error: " + what);
        fail(res, STATUS_UNAVAILABLE, "the site cannot answer right now");
      });

  server.Get("/seasons.json", [this](auto& req, auto& res) { seasons(req, res); });
  server.Post("/api/sync", [this](auto& req, auto& res) { sync(req, res); });
  server.Post("/api/hello", [this](auto& req, auto& res) { hello(req, res); });
  server.Get(R"(/updates/caromi/([^/]+))", [this](auto& req, auto& res) { release(req, res); });
  server.Get("/caromi/", [this](auto& req, auto& res) { page(req, res); });
  server.Get("/caromi", [](auto&, auto& res) { res.set_redirect("/caromi/", 301); });
  server.Get("/", [](auto&, auto& res) { res.set_redirect("/caromi/", 302); });
}

void Site::seasons(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-cache");
  res.set_header("ETag", seasonsTag_);
  if (req.has_header("If-None-Match") &&
      noneMatchHits(req.get_header_value("If-None-Match"), seasonsTag_)) {
    res.status = 304;
    return;
  }
  res.set_content(settings_.seasonsText, JSON_TYPE);
}

void Site::sync(const httplib::Request& req, httplib::Response& res) {
  auto parsed = parseSyncRequest(req.body);
  if (auto* bad = std::get_if<BadInput>(&parsed)) return fail(res, 400, bad->message);
  const SyncRequest& request = std::get<SyncRequest>(parsed);
  const std::string hash = keyHash(request.player);
  if (!keyLimit_.allow(hash)) {
    res.set_header("Retry-After", RETRY_AFTER_SECONDS);
    return fail(res, STATUS_TOO_MANY, "too many syncs for this key");
  }
  SyncResult result;
  try {
    result = store_->sync(hash, request);
  } catch (const StoreError& e) {
    if (settings_.log) settings_.log(std::string("store error: ") + e.what());
    return fail(res, STATUS_UNAVAILABLE, "the profile store cannot answer right now");
  }
  switch (result.status) {
    case SyncStatus::unknown:
      return fail(res, 404, "this key is not known");
    case SyncStatus::refused:
      return fail(res, STATUS_UNPROCESSABLE, result.reply);
    case SyncStatus::ok:
      break;
  }
  res.set_header("Cache-Control", "no-store");
  res.set_content(result.reply, JSON_TYPE);
}

void Site::hello(const httplib::Request& req, httplib::Response& res) {
  if (nestsDeeperThan(req.body, HELLO_JSON_DEPTH)) return fail(res, 400, "the body nests");
  const json doc = json::parse(req.body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return fail(res, 400, "the body is not a JSON object");
  auto text = [&](const char* name) -> std::optional<std::string> {
    auto it = doc.find(name);
    if (it == doc.end() || !it->is_string() || !isGameId(it->get<std::string>()))
      return std::nullopt;
    return it->get<std::string>();
  };
  const auto game = text("g");
  const auto platform = text("p");
  if (!game) return fail(res, 400, "`g` must be a game id");
  if (!platform) return fail(res, 400, "`p` must be a platform word");
  auto n = doc.find("n");
  if (n == doc.end() || !n->is_number_integer() || (*n != 0 && *n != 1))
    return fail(res, 400, "`n` must be 0 or 1");
  try {
    store_->hello({.day = utcDay(), .game = *game, .platform = *platform, .n = n->get<int>()});
  } catch (const StoreError& e) {
    if (settings_.log) settings_.log(std::string("store error: ") + e.what());
    return fail(res, STATUS_UNAVAILABLE, "the site cannot count this right now");
  }
  res.status = 204;
}

void Site::release(const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches[1];
  if (settings_.releases.empty() || !isReleaseFileName(name))
    return fail(res, 404, "no such release file");
  struct stat st {};
  const int fd = openRelease(settings_.releases, name, st);
  if (fd < 0) return fail(res, 404, "no such release file");
  if (name.ends_with(".json")) {
    const std::string body = readSmallFile(fd, MAX_MANIFEST_BYTES);
    ::close(fd);
    if (body.empty()) return fail(res, 404, "no such release file");
    res.set_header("Cache-Control", "no-cache");
    res.set_content(body, JSON_TYPE);
    return;
  }
  // Packages are streamed from the open file: a release written meanwhile
  // replaces the name, not these bytes.
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  res.set_content_provider(static_cast<std::size_t>(st.st_size), "application/octet-stream",
                           [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             char buf[PACKAGE_CHUNK_BYTES];
                             const std::size_t want = std::min(length, sizeof buf);
                             const ssize_t n =
                                 ::pread(*file, buf, want, static_cast<off_t>(offset));
                             if (n <= 0) return false;
                             return sink.write(buf, static_cast<std::size_t>(n));
                           });
}

void Site::page(const httplib::Request&, httplib::Response& res) {
  std::string body = PAGE_HEAD;
  if (!settings_.releases.empty()) {
    struct stat st {};
    const int fd = openRelease(settings_.releases, "linux.json", st);
    if (fd >= 0) {
      const json manifest = json::parse(readSmallFile(fd, MAX_MANIFEST_BYTES), nullptr, false);
      ::close(fd);
      const json* entry = nullptr;
      if (manifest.is_object() && manifest.contains("platforms") &&
          manifest["platforms"].is_object() && manifest["platforms"].contains("linux-x86_64"))
        entry = &manifest["platforms"]["linux-x86_64"];
      if (entry && entry->is_object() && entry->contains("url") && (*entry)["url"].is_string() &&
          manifest.contains("version") && manifest["version"].is_string())
        body += "<p><a class=\"get\" href=\"" + htmlEscape((*entry)["url"].get<std::string>()) +
                "\">Get caromi " + htmlEscape(manifest["version"].get<std::string>()) +
                " for Linux</a></p>\n<p><small>Unpack it and run bin/caromi; it keeps itself "
                "up to date.</small></p>\n";
    }
  }
  body += PAGE_FOOT;
  res.set_content(body, "text/html; charset=utf-8");
}

}  // namespace caromi::site
