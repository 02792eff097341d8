#ifndef VNTL_VERSION_UPDATE_H_
#define VNTL_VERSION_UPDATE_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "brand/config.h"
#include "common/error.h"
#include "common/time.h"
#include "platform/host_lookup.h"

// The update check: one question to the product's store server, whether a
// newer agent exists. Nothing is downloaded.
namespace vntl::version {

// The store's answer.
struct UpdateInfo {
  std::string latest;       // the newest agent version
  bool available = false;   // the asking agent should update
  std::string downloadURL;  // where to get it; may be empty

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// How the check reaches the store. The defaults are the real ones; tests
// swap the lookup, map the connection to a loopback server and trust a
// test CA.
struct CheckOptions {
  // Resolves the store host for the URL check before the request.
  platform::HostLookup lookup = platform::SystemHostLookup();
  // Connection mappings "HOST:PORT:CONNECT-HOST:CONNECT-PORT" for the HTTP
  // client, as in network::ProbeOptions.
  std::vector<std::string> connectTo;
  // A CA bundle to trust instead of the system's; empty keeps the system's.
  std::string caFile;
  // The whole exchange: connection, request, response head and body.
  Duration timeout = std::chrono::seconds(8);
};

// The most of the answer's body that is read; the rest is cut off.
inline constexpr size_t kMaxAnswerBytes = 1 << 20;

// CheckForUpdate asks the store (config.StoreBaseURL()) with
//   GET <base>/api/version?agent_version=<version, percent-encoded>
//   X-Vntl-Agent-Version: <version>   (left out when it holds control characters)
// where the version is `current`, or Agent() when that is empty. The URL
// passes safe::ValidateHTTPURL with options.lookup first. Redirects are not
// followed; certificates are checked. Blocks for at most the lookup plus
// options.timeout; any thread.
//
// Errors: "store URL not configured"; the URL check's error; `Get "URL":
// <transport error>` (time-outs included); "version check HTTP %d" for any
// status but 200; the answer's parse error (parseUpdateAnswer); an answer
// validateUpdateAnswer refuses (a version or URL that is not one, escape
// sequences included).
Result<UpdateInfo> CheckForUpdate(const brand::Config& config, std::string_view current,
                                  const CheckOptions& options = {});

// ValidVersion accepts a version as the store may name one: one to four
// dot-separated decimal numbers without leading zeros ("1.15.0"),
// optionally followed by "-" and dot-separated letters and digits
// ("2.0.0-beta.1"), 64 bytes at most. Nothing else reaches the terminal or
// the menu.
bool ValidVersion(std::string_view version);

// validateUpdateAnswer accepts an answer whose agent_version is empty or
// a ValidVersion, and whose download_url is empty or an https URL of
// printable ASCII that passes safe::ValidateHTTPURLStatic. Errors:
// "invalid agent_version %q"; "invalid download_url %q: <cause>", the
// cause "url holds a byte that is not printable ASCII", the URL check's
// error or "not an https url".
Result<void> validateUpdateAnswer(const UpdateInfo& info);

// parseUpdateAnswer reads the store's JSON object: "agent_version" (text),
// "update_available" (flag), "download_url" (text), names matched in any
// case; other members are ignored, missing or null ones keep their zero
// value. Errors: the JSON parser's; for an answer that is no object,
// "json: cannot unmarshal TYPE into value of type object"; for a member of
// the wrong type, which makes the whole answer invalid,
// `json: cannot unmarshal TYPE into member "KEY" of type string|boolean`.
Result<UpdateInfo> parseUpdateAnswer(std::string_view body);

// "Update available: v<latest> (current v<current>)", followed by " — " and
// the download URL when there is one; control characters in any of them
// escaped (common::EscapeControl), so the line is one line of plain text.
std::string UpdateMessage(const UpdateInfo& info, std::string_view current);

// The request URL for `base` (one trailing slash dropped) and `version`.
std::string updateURL(std::string_view base, std::string_view version);

// Percent-encodes every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~),
// so that a server decoding the query sees the same text.
std::string queryEscape(std::string_view text);

}  // namespace vntl::version

#endif  // VNTL_VERSION_UPDATE_H_
