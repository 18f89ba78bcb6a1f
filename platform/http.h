// HTTPS client: requests run on a worker thread, results come back through a
// TaskSink on the interface thread. Every address passes the content policy
// before anything is sent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/content_policy.h"
#include "platform/task_sink.h"

namespace caromi {

struct HttpRequest {
  std::string method = "GET";  // GET or POST
  std::string url;
  std::string body;         // POST only
  std::string contentType;  // POST only, e.g. "application/json"
  std::chrono::milliseconds timeout{20000};
  std::size_t maxBytes = 16u << 20;  // a longer reply is a failure
  // May finish after the interface has gone: at shutdown the client waits a
  // bounded time for it instead of dropping it.
  bool keepAlive = false;
  // Further request headers, name and value (neither with a line break).
  std::vector<std::pair<std::string, std::string>> headers;
};

enum class HttpOutcome {
  reply,     // the server answered; see status
  refused,   // the content policy stopped it before any connection
  failed,    // no usable answer: connection, TLS, size or protocol failure
  timedOut,  // no complete answer within the timeout
};

struct HttpResponse {
  HttpOutcome outcome = HttpOutcome::failed;
  long status = 0;
  std::string body;
  std::string error;  // set for every outcome but reply

  bool ok() const { return outcome == HttpOutcome::reply && status >= 200 && status < 300; }
};

using HttpCallback = std::function<void(HttpResponse)>;

class HttpClient {
 public:
  static constexpr std::chrono::milliseconds EXIT_GRACE{2000};

  // `sink` must outlive the client. An empty `caBundle` uses the system's.
  HttpClient(TaskSink& sink, ContentPolicy policy, std::string caBundle);
  // The game site and home site of the settings, with their CA bundle.
  HttpClient(TaskSink& sink, const SiteSettings& sites);
  // Shuts down with EXIT_GRACE.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // `done` runs on the sink; an empty `done` makes the request
  // fire-and-forget: its reply is never read.
  void send(HttpRequest request, HttpCallback done);

  // GET that bypasses every cache.
  void get(std::string url, HttpCallback done);
  void postJson(std::string url, std::string json, HttpCallback done, bool keepAlive = false);
  void postText(std::string url, std::string text, HttpCallback done, bool keepAlive = false);

  // While held, requests wait and the worker (and libcurl with it) is not
  // started: a program holds it until its window shows its first frame.
  void hold();
  void release();

  // Drops ordinary requests, gives keep-alive ones up to `grace` to finish,
  // then stops the worker. No result is delivered once this has begun.
  void shutdown(std::chrono::milliseconds grace);

 private:
  struct Transfer;
  // The worker starts with the first request: it loads and sets up libcurl,
  // checks each request against the policy and runs the transfers.
  void startWorker();
  void run();
  // Checks and prepares a request on the worker; false when it was refused
  // or failed (its callback is then on its way).
  bool admit(Transfer& t);
  void post(HttpCallback done, HttpResponse r);

  TaskSink& sink_;
  ContentPolicy policy_;
  std::string caBundle_;

  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> incoming_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point deadline_;
  bool broken_ = false;  // libcurl could not be set up
  bool held_ = false;
  void* multi_ = nullptr;
  std::thread worker_;
};

}  // namespace caromi
