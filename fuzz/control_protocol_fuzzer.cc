// The control channel's lines: requests as the agent reads them from a
// client, replies as vntlctl reads them from the agent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vntl;
  std::string_view line(reinterpret_cast<const char*>(data), size);

  auto req = control::ParseRequest(line);
  if (req && req->kind == control::ControlRequest::kClick && !req->path.ends_with('\r')) {
    // A click request written for the parsed path reads back as that path
    // (a path ending in a carriage return cannot be sent: the line's own
    // would be taken for it).
    std::string again = control::ClickRequest(req->path);
    again.pop_back();
    auto back = control::ParseRequest(again);
    if (!back || back->kind != control::ControlRequest::kClick || back->path != req->path) std::abort();
  }

  if (auto reply = control::DecodeReply(line)) {
    // A decoded menu encodes to a reply that decodes again.
    if (reply->status == control::ControlStatus::kMenu) {
      std::string encoded = control::EncodeMenuReply(reply->menu);
      encoded.pop_back();
      if (!control::DecodeReply(encoded)) std::abort();
    } else {
      (void)control::ClickRefusal(reply->status, "a/b");
    }
  }
  return 0;
}
