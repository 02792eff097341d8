#include "version/update.h"

#include <curl/curl.h>

#include "common/quote.h"
#include "common/strings.h"
#include "platform/curl_handle.h"
#include "safe/url.h"
#include "version/version.h"

namespace vntl::version {

namespace {

constexpr char kVersionHeader[] = "X-Vntl-Agent-Version";

using platform::CurlPtr;

// A header value with a control character (a line break above all) could
// end the header early and smuggle another in; such a value is not sent.
bool HeaderSafe(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// The body as read, cut at kMaxAnswerBytes.
struct Body {
  std::string text;
  bool cut = false;  // the transfer was stopped at the limit
};

// Stops the transfer once the limit is reached: the rest is never read.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* body = static_cast<Body*>(user);
  size_t len = size * n;
  size_t room = kMaxAnswerBytes - body->text.size();
  if (len > room) {
    body->text.append(data, room);
    body->cut = true;
    return 0;
  }
  body->text.append(data, len);
  return len;
}

struct Response {
  long code = 0;
  std::string body;
};

// The lists the request needs: the version header and the connection
// mappings.
struct Lists {
  CurlPtr<curl_slist> headers;
  CurlPtr<curl_slist> connectTo;
};

bool BuildLists(const std::string& version, const CheckOptions& options, Lists& lists) {
  if (HeaderSafe(version) && !platform::CurlAppend(lists.headers, std::string(kVersionHeader) + ": " + version)) return false;
  for (const std::string& entry : options.connectTo) {
    if (!platform::CurlAppend(lists.connectTo, entry)) return false;
  }
  return true;
}

bool Configure(CURL* h, const std::string& url, const CheckOptions& options, const Lists& lists, Body& body) {
  bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout / std::chrono::milliseconds(1))) ==
                CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &body) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, lists.headers.get()) == CURLE_OK;
  if (ok && lists.connectTo) ok = curl_easy_setopt(h, CURLOPT_CONNECT_TO, lists.connectTo.get()) == CURLE_OK;
  if (ok && !options.caFile.empty()) ok = curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str()) == CURLE_OK;
  return ok;
}

std::unexpected<Error> TransportError(const std::string& url, CURLcode rc) {
  return Failf("Get {}: {}", common::Quote(url), curl_easy_strerror(rc));
}

// One GET of url; the body is cut at kMaxAnswerBytes.
Result<Response> Get(const std::string& url, const std::string& version, const CheckOptions& options) {
  platform::CurlGlobalInit();
  CurlPtr<CURL> h(curl_easy_init());
  Lists lists;
  Body body;
  if (!h || !BuildLists(version, options, lists) || !Configure(h.get(), url, options, lists, body)) {
    return TransportError(url, CURLE_FAILED_INIT);
  }
  CURLcode rc = curl_easy_perform(h.get());
  // Stopping at the limit is how the body gets cut, not a failure.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.cut)) return TransportError(url, rc);
  Response r;
  curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &r.code);
  r.body = std::move(body.text);
  return r;
}

}  // namespace

std::string queryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string updateURL(std::string_view base, std::string_view version) {
  if (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/api/version?agent_version=" + queryEscape(version);
}

Result<UpdateInfo> CheckForUpdate(const brand::Config& config, std::string_view current,
                                  const CheckOptions& options) {
  std::string version(current.empty() ? std::string_view(Agent()) : current);
  std::string base = config.StoreBaseURL();
  if (common::TrimSpace(base).empty()) return Fail("store URL not configured");
  std::string url = updateURL(base, version);
  if (Result<void> allowed = safe::ValidateHTTPURL(url, options.lookup); !allowed) {
    return std::unexpected(allowed.error());
  }
  Result<Response> response = Get(url, version, options);
  if (!response) return std::unexpected(response.error());
  if (response->code != 200) return Failf("version check HTTP {}", response->code);
  Result<UpdateInfo> info = parseUpdateAnswer(response->body);
  if (!info) return info;
  // What the store says is shown on the terminal and in the menu.
  if (Result<void> valid = validateUpdateAnswer(*info); !valid) {
    return std::unexpected(valid.error());
  }
  return info;
}

}  // namespace vntl::version
