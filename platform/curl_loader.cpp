// libcurl's functions that the network client uses, loaded from the library
// the first time one is called rather than when the program starts: libcurl
// and the two dozen libraries under it (TLS, HTTP/2, IDN, Kerberos, LDAP…)
// would otherwise be loaded and relocated before the first frame.
//
// Each function here stands for libcurl's own of the same name; without
// libcurl (a broken install) they answer as libcurl does for a failed set-up.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

#include "platform/lazy_libraries.h"

namespace {

void* library() {
  static void* const handle = caromi::openLazyLibrary(caromi::CURL_LIBRARY);
  return handle;
}

template <typename F>
F* symbol(const char* name) {
  void* lib = library();
  return lib ? reinterpret_cast<F*>(dlsym(lib, name)) : nullptr;
}

// The real function, found once.
#define CAROMI_CURL(name) static auto* const real = symbol<decltype(name)>(#name)

// curl_easy_setopt's one argument, by the kind of value the option takes.
CURLcode setOption(CURL* easy, CURLoption option, va_list args) {
  CAROMI_CURL(curl_easy_setopt);
  if (!real) return CURLE_FAILED_INIT;
  const int kind = int(option) / 10000 * 10000;
  switch (kind) {
    case CURLOPTTYPE_LONG:
      return real(easy, option, va_arg(args, long));
    case CURLOPTTYPE_OFF_T:
      return real(easy, option, va_arg(args, curl_off_t));
    case CURLOPTTYPE_FUNCTIONPOINT:
      return real(easy, option, va_arg(args, void (*)()));
    default:  // objects, strings, lists and blobs: pointers
      return real(easy, option, va_arg(args, void*));
  }
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  CAROMI_CURL(curl_global_init);
  return real ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  CAROMI_CURL(curl_easy_init);
  return real ? real() : nullptr;
}

CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  const CURLcode rc = setOption(easy, option, args);
  va_end(args);
  return rc;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  CAROMI_CURL(curl_easy_getinfo);
  if (!real) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return real(easy, info, out);
}

void curl_easy_cleanup(CURL* easy) {
  CAROMI_CURL(curl_easy_cleanup);
  if (real) real(easy);
}

const char* curl_easy_strerror(CURLcode code) {
  CAROMI_CURL(curl_easy_strerror);
  return real ? real(code) : "the network library cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  CAROMI_CURL(curl_slist_append);
  return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  CAROMI_CURL(curl_slist_free_all);
  if (real) real(list);
}

CURLM* curl_multi_init(void) {
  CAROMI_CURL(curl_multi_init);
  return real ? real() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  CAROMI_CURL(curl_multi_cleanup);
  return real ? real(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
  CAROMI_CURL(curl_multi_wakeup);
  return real ? real(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  CAROMI_CURL(curl_multi_add_handle);
  return real ? real(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  CAROMI_CURL(curl_multi_remove_handle);
  return real ? real(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  CAROMI_CURL(curl_multi_perform);
  return real ? real(multi, running) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  CAROMI_CURL(curl_multi_info_read);
  return real ? real(multi, left) : nullptr;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs,
                          int* ready) {
  CAROMI_CURL(curl_multi_poll);
  return real ? real(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLU* curl_url(void) {
  CAROMI_CURL(curl_url);
  return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
  CAROMI_CURL(curl_url_cleanup);
  if (real) real(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags) {
  CAROMI_CURL(curl_url_get);
  return real ? real(url, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags) {
  CAROMI_CURL(curl_url_set);
  return real ? real(url, what, part, flags) : CURLUE_BAD_HANDLE;
}

void curl_free(void* p) {
  CAROMI_CURL(curl_free);
  if (real) real(p);
}

}  // extern "C"
