/*
 * Runs HTTPS requests on one worker thread that drives a libcurl multi handle. A request becomes a
 * heap-allocated Transfer, waits in incoming_, and is taken over by run(), where admit() checks
 * its address and prepares its easy handle. When libcurl reports it done, finish() turns the
 * result into an HttpResponse, which goes to the sink with the callback. mutex_ guards the queue,
 * the state flags, the deadline and the publishing of multi_; the list of active transfers is
 * local to the worker and needs no lock.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <vector>

#include "caromi_version.h"

namespace caromi {

namespace {

const std::string USER_AGENT = std::string("caromi/") + VERSION;

// Global set-up is once per process, however many clients exist. It runs on the worker, before the
// multi handle is created, so loading libcurl does not hold up the caller.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// libcurl keeps raw pointers into this object (the POST body, errorText, and the object itself for
// write), so it must stay at one address until its easy handle is gone; hence the unique_ptr.
struct HttpClient::Transfer {
  HttpRequest request;
  HttpCallback done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  bool tooLarge = false;
  char errorText[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }

  // Returning fewer bytes than offered makes libcurl abort the transfer. With the default limit of
  // 16777216, a body of 16777000 bytes and a chunk of 300 would make 16777300, so the chunk is
  // rejected; a body of exactly the limit passes.
  static size_t write(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    if (!t->done) return n;  // fire-and-forget: nobody reads the reply
    if (t->body.size() + n > t->request.maxBytes) {
      t->tooLarge = true;
      return 0;
    }
    t->body.append(data, n);
    return n;
  }

  // Prepares the easy handle; false when libcurl refuses an option.
  bool prepare(const std::string& url, const std::string& caBundle) {
    easy = curl_easy_init();
    if (!easy) return false;
    // libcurl reads 0 as no timeout, so the least is 1 ms. The connect phase gets at most 10 s of
    // it: 20000 gives 10000, 3000 gives 3000.
    const long timeout = static_cast<long>(std::max<long long>(1, request.timeout.count()));
    bool ok = true;
    auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!caBundle.empty()) set(curl_easy_setopt(easy, CURLOPT_CAINFO, caBundle.c_str()));
    // A proxy would be a party outside the policy.
    set(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout));
    set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout, 10000L)));
    set(curl_easy_setopt(easy, CURLOPT_USERAGENT, USER_AGENT.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText));
    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::write));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(easy, CURLOPT_PRIVATE, this));
    // libcurl does not copy POSTFIELDS, and the explicit size lets a body with zero bytes go out
    // whole.
    if (request.method == "POST") {
      set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
      set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(request.body.size())));
      set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()));
      if (!request.contentType.empty())
        headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).c_str());
      // A header name with nothing after the colon removes libcurl's own Expect header, which
      // could otherwise delay a larger body while waiting for the server's go-ahead.
      headers = curl_slist_append(headers, "Expect:");
    } else {
      set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
      headers = curl_slist_append(headers, "Cache-Control: no-cache, no-store");
      headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    for (const auto& [name, value] : request.headers) {
      // A line break would let one value add further headers; such a header is skipped and the
      // request still goes.
      if ((name + value).find_first_of("\r\n") != std::string::npos) continue;
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
    return ok;
  }

  // An HTTP error status such as 404 is still a reply. An oversized body reaches here only as a
  // write error, so tooLarge supplies the clearer message. The body is moved out, so call this
  // once.
  HttpResponse finish(CURLcode rc) {
    HttpResponse r;
    if (rc == CURLE_OK) {
      r.outcome = HttpOutcome::reply;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r.status);
      r.body = std::move(body);
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      r.outcome = HttpOutcome::timedOut;
      r.error = "timed out";
    } else if (tooLarge) {
      r.error = "reply too large";
    } else {
      r.error = errorText[0] ? errorText : curl_easy_strerror(rc);
    }
    return r;
  }
};

HttpClient::HttpClient(TaskSink& sink, ContentPolicy policy, std::string caBundle)
    : sink_(sink), policy_(std::move(policy)), caBundle_(std::move(caBundle)) {}

HttpClient::HttpClient(TaskSink& sink, const SiteSettings& sites)
    : HttpClient(sink, ContentPolicy::forSites(sites), sites.caBundle) {}

// shutdown() has joined the worker, so multi_ can be read and freed without the lock.
HttpClient::~HttpClient() {
  shutdown(EXIT_GRACE);
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpClient::post(HttpCallback done, HttpResponse r) {
  if (!done) return;
  sink_.post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
}

// Only the method is checked here; the address waits for the worker, as checking it loads libcurl.
// Once stopped or broken, the callback is taken back from the Transfer, because fail posts `done`,
// and the lock is released first.
void HttpClient::send(HttpRequest request, HttpCallback done) {
  auto fail = [&](HttpOutcome outcome, std::string error) {
    HttpResponse r;
    r.outcome = outcome;
    r.error = std::move(error);
    post(std::move(done), std::move(r));
  };
  if (request.method != "GET" && request.method != "POST")
    return fail(HttpOutcome::refused, "refused: unsupported method " + request.method);
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->done = std::move(done);
  {
    std::lock_guard lock(mutex_);
    if (!stopping_ && !broken_) {
      incoming_.push_back(std::move(t));
      startWorker();
      // Null until the worker has published it; its first pass then finds the queue anyway.
      if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
      return;
    }
  }
  done = std::move(t->done);
  fail(HttpOutcome::failed, "the network client has stopped");
}

// Call with mutex_ held. A worker that has returned stays joinable until joined, so a second one
// is not started after a failed set-up.
void HttpClient::startWorker() {
  if (!held_ && !worker_.joinable()) worker_ = std::thread([this] { run(); });
}

// Holds back only the start: a worker already running keeps taking requests.
void HttpClient::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void HttpClient::release() {
  std::lock_guard lock(mutex_);
  if (!held_) return;
  held_ = false;
  if (!incoming_.empty()) startWorker();
}

// The handle is prepared with the verdict's address, not the caller's text, so what was checked is
// what is requested.
bool HttpClient::admit(Transfer& t) {
  auto fail = [&](HttpOutcome outcome, std::string error) {
    HttpResponse r;
    r.outcome = outcome;
    r.error = std::move(error);
    post(std::move(t.done), std::move(r));
    return false;
  };
  PolicyVerdict verdict = policy_.check(t.request.url);
  if (!verdict.allowed) return fail(HttpOutcome::refused, verdict.reason);
  if (!t.prepare(verdict.url, caBundle_))
    return fail(HttpOutcome::failed, "cannot prepare the request");
  return true;
}

void HttpClient::get(std::string url, HttpCallback done) {
  HttpRequest r;
  r.url = std::move(url);
  send(std::move(r), std::move(done));
}

void HttpClient::postJson(std::string url, std::string json, HttpCallback done, bool keepAlive) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(json);
  r.contentType = "application/json";
  r.keepAlive = keepAlive;
  send(std::move(r), std::move(done));
}

void HttpClient::postText(std::string url, std::string text, HttpCallback done, bool keepAlive) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(text);
  r.contentType = "text/plain";
  r.keepAlive = keepAlive;
  send(std::move(r), std::move(done));
}

// Releasing first lets held keep-alive requests start a worker. The first call fixes the deadline,
// so a later one cannot extend it. The join is outside the lock because run() needs the mutex.
void HttpClient::shutdown(std::chrono::milliseconds grace) {
  release();  // what waited goes out under the same rules as the rest
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      stopping_ = true;
      deadline_ = std::chrono::steady_clock::now() + grace;
    }
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
  }
  if (worker_.joinable()) worker_.join();
}

void HttpClient::run() {
  initCurlOnce();
  CURLM* multi = curl_multi_init();
  {
    std::lock_guard lock(mutex_);
    multi_ = multi;
    broken_ = !multi;
    if (broken_) {
      HttpResponse r;
      r.error = "the network library cannot be set up";
      for (auto& t : incoming_)
        post(std::move(t->done), r);
      incoming_.clear();
      return;
    }
  }
  std::vector<std::unique_ptr<Transfer>> active;
  // An easy handle must leave the multi handle before it is cleaned up. The null slot left behind
  // keeps loops over `active` valid until the next erase.
  auto drop = [&](std::unique_ptr<Transfer>& t) {
    curl_multi_remove_handle(multi, t->easy);
    t.reset();
  };
  bool cancelled = false;
  for (;;) {
    bool stopping;
    std::chrono::steady_clock::time_point deadline;
    std::deque<std::unique_ptr<Transfer>> arrived;
    {
      std::lock_guard lock(mutex_);
      arrived.swap(incoming_);
      stopping = stopping_;
      deadline = deadline_;
    }
    for (auto& t : arrived) {
      if (stopping) {
        // Sent just before the shutdown: only keep-alive requests go, unanswered.
        if (!t->request.keepAlive) continue;
        t->done = nullptr;
      }
      if (admit(*t) && curl_multi_add_handle(multi, t->easy) == CURLM_OK)
        active.push_back(std::move(t));
    }
    // Needed once: send() queues nothing after stopping_ is set, and late arrivals were filtered
    // above.
    if (stopping && !cancelled) {
      // Only keep-alive requests may outlive the interface.
      for (auto& t : active)
        if (!t->request.keepAlive) drop(t);
      cancelled = true;
    }
    active.erase(std::remove(active.begin(), active.end(), nullptr), active.end());
    if (stopping && (active.empty() || std::chrono::steady_clock::now() >= deadline)) break;

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = std::find_if(active.begin(), active.end(),
                             [&](const auto& t) { return t && t->easy == msg->easy_handle; });
      if (it == active.end()) continue;
      // finish() needs the live easy handle and drop destroys the Transfer, so result and callback
      // are taken first; `msg` must not be used after the removal.
      HttpResponse r = (*it)->finish(msg->data.result);
      HttpCallback done = std::move((*it)->done);
      drop(*it);
      if (done && !stopping)
        sink_.post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
    }
    active.erase(std::remove(active.begin(), active.end(), nullptr), active.end());
    // Returns early on socket activity or a wakeup. The short wait while stopping keeps the
    // overrun near 50 ms: a grace of 2000 ends by about 2050.
    curl_multi_poll(multi, nullptr, 0, stopping ? 50 : 1000, nullptr);
  }
  // Whatever outlasted the deadline is cut off. The multi handle stays for the destructor, since
  // shutdown() may still wake it.
  for (auto& t : active)
    drop(t);
}

}  // namespace caromi
