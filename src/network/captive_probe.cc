#include "network/captive_probe.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "common/quote.h"
#include "platform/curl_handle.h"
#include "safe/url.h"

namespace vntl::network {

namespace {

// Only the first read of the body is looked at, and at most this much of it.
constexpr size_t kFirstReadLimit = 512;

using SteadyClock = std::chrono::steady_clock;
using platform::CurlPtr;

// What one request of the exchange brought back.
struct Hop {
  bool head_done = false;   // the blank line after the response head was seen
  bool body_read = false;   // the first body read happened
  std::string first_read;   // its bytes, cut at kFirstReadLimit
};

// Response heads arrive line by line; a new status line starts a new head
// (after an interim 1xx answer, say), the blank line ends it.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) hop->head_done = false;
  if (line == "\r\n" || line == "\n") hop->head_done = true;
  return size * n;
}

// Keeps the first chunk of the body and then stops the transfer: the probe
// reads once and closes, so a portal that streams a large page costs no
// more than that first read.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  if (!hop->body_read) {
    hop->body_read = true;
    hop->first_read.assign(data, std::min(size * n, kFirstReadLimit));
  }
  return 0;
}

bool IsRedirectStatus(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// The answer to one whole probe exchange.
struct Exchange {
  long code = 0;
  std::string first_read;
  std::optional<std::string> error;  // set when no response arrived
};

std::string ExchangeError(std::string_view url, std::string_view why) {
  return fmt::format("Get {}: {}", common::Quote(url), why);
}

class Prober {
 public:
  Prober(CURL* h, const ProbeOptions& options) : h_(h), options_(options) {}

  Exchange Run(std::string url) {
    SteadyClock::time_point deadline = SteadyClock::now() + options_.timeout;
    for (int redirects = 0;; ++redirects) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return Failed(url, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
      Hop hop;
      CURLcode rc = Perform(url, left, hop);
      long code = 0;
      curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &code);
      // A transfer that ended early still counts once the head is in: the
      // body read was cut by us, or the time ran out while reading it.
      if (!hop.head_done || code < 200) return Failed(url, curl_easy_strerror(rc));
      char* next = nullptr;
      curl_easy_getinfo(h_, CURLINFO_REDIRECT_URL, &next);
      if (!IsRedirectStatus(code) || next == nullptr) return {code, std::move(hop.first_read), std::nullopt};
      if (redirects >= options_.maxRedirects) {
        return Failed(next, fmt::format("stopped after {} redirects", options_.maxRedirects));
      }
      url = next;
    }
  }

 private:
  static Exchange Failed(std::string_view url, std::string_view why) {
    return {0, "", ExchangeError(url, why)};
  }

  CURLcode Perform(const std::string& url, std::chrono::milliseconds left, Hop& hop) {
    curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(h_, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(h_, CURLOPT_WRITEDATA, &hop);
    return curl_easy_perform(h_);
  }

  CURL* h_;
  const ProbeOptions& options_;
};

// Sets what stays the same for every request of one exchange. Redirects
// are followed by hand (see Prober) so that each hop's head is seen and a
// response that arrived is never mistaken for a failed exchange.
bool Configure(CURL* h, curl_slist* connectTo) {
  bool ok = curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(kProbeUserAgent).c_str()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK;
  if (ok && connectTo != nullptr) ok = curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo) == CURLE_OK;
  return ok;
}

// The request can be built when the HTTP client accepts the URL as given.
bool BuildableURL(const std::string& url) {
  CurlPtr<CURLU> u(curl_url());
  return u && curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
}

}  // namespace

std::optional<Status> probeCaptivePortal(const brand::Config& config, const Clock& clock,
                                         const ProbeOptions& options) {
  std::string url = config.network_monitor.captive_probe_url;
  if (url.empty()) url = brand::kDefaultCaptiveProbeURL;
  if (!safe::ValidateHTTPURL(url, options.lookup)) return std::nullopt;

  platform::CurlGlobalInit();
  if (!BuildableURL(url)) return std::nullopt;
  CurlPtr<CURL> h(curl_easy_init());
  if (!h) return std::nullopt;
  CurlPtr<curl_slist> connectTo;
  for (const std::string& entry : options.connectTo) {
    if (!platform::CurlAppend(connectTo, entry)) return std::nullopt;
  }
  if (!Configure(h.get(), connectTo.get())) return std::nullopt;

  Exchange ex = Prober(h.get(), options).Run(url);
  Time now = clock().UTC();
  if (ex.error) return ProbeFailedStatus(now, *ex.error);
  if (ex.code == 204) return std::nullopt;
  if (ex.first_read.find("Success") != std::string::npos) return std::nullopt;
  return CaptivePortalStatus(now);
}

}  // namespace vntl::network
