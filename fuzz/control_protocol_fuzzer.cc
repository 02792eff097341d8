// The control channel's lines: requests as the agent reads them from a
// client, replies as vntlctl reads them from the agent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "toolkit/control_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vntl;
  std::string_view line(reinterpret_cast<const char*>(data), size);

  auto req = toolkit::ParseRequest(line);
  if (req && req->kind == toolkit::ControlRequest::kClick && !req->path.ends_with('\r')) {
    // A click request written for the parsed path reads back as that path
    // (a path ending in a carriage return cannot be sent: the line's own
    // would be taken for it).
    std::string again = toolkit::ClickRequest(req->path);
    again.pop_back();
    auto back = toolkit::ParseRequest(again);
    if (!back || back->kind != toolkit::ControlRequest::kClick || back->path != req->path) std::abort();
  }

  if (auto reply = toolkit::DecodeReply(line)) {
    // A decoded menu encodes to a reply that decodes again.
    if (reply->status == toolkit::ControlStatus::kMenu) {
      std::string encoded = toolkit::EncodeMenuReply(reply->menu);
      encoded.pop_back();
      if (!toolkit::DecodeReply(encoded)) std::abort();
    } else {
      (void)toolkit::ClickRefusal(reply->status, "a/b");
    }
  }
  return 0;
}
