#ifndef VNTL_CONTROL_PROTOCOL_H_
#define VNTL_CONTROL_PROTOCOL_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.h"
#include "toolkit/menu.h"

// The control channel's protocol, spoken over the agent's control socket
// (see control/server.h). A client writes requests, one a line, each
// ended by "\n" (a "\r" before it is dropped):
//
//   menu          the status item as it is now
//   click PATH    clicks the entry at PATH: titles from the top level
//                 down, joined by "/", as Menu::FindByPath reads them
//                 ("click Disable VNTL/15 minutes")
//
// A line may hold at most kMaxRequestLine bytes before its "\n". The server
// answers every request, in order, with one line holding one JSON object
// whose "status" says what happened; refusals carry an "error" text for
// people:
//
//   {"status":"menu","menu":MENU}
//   {"status":"clicked"}             handed to the entry's waiting task
//   {"status":"busy","error":...}    the entry's task is still busy with an
//                                    earlier click (or takes no clicks), so
//                                    this click was discarded
//   {"status":"not_found",...}       no entry at that path
//   {"status":"hidden",...}          the entry, or one above it, is hidden
//   {"status":"disabled",...}        the entry is disabled
//   {"status":"submenu",...}         the entry only opens its submenu
//   {"status":"bad_request",...}     not a request; the connection stays
//   {"status":"too_long",...}        the line is over the limit; the server
//                                    closes the connection after this reply
//   {"status":"too_many",...}        the server already serves as many
//                                    connections as it allows; closed
//
// MENU is {"revision":N,"title":T,"tooltip":T,"icon":LABEL,"items":[ITEM]}
// and ITEM is {"id":N,"kind":"item"|"check"|"separator","title":T,
// "tooltip":T,"checked":B,"disabled":B,"hidden":B,"children":[ITEM]}.
// The icon's image bytes are not sent, only its label. A peer of another
// user is closed without a reply, and so is a connection that sends no
// complete line within the server's read time-out.
namespace vntl::control {

inline constexpr size_t kMaxRequestLine = 4096;

enum class ControlStatus {
  kMenu,
  kClicked,
  kBusy,
  kNotFound,
  kHidden,
  kDisabled,
  kSubmenu,
  kBadRequest,
  kTooLong,
  kTooMany,
};

// A parsed request line.
struct ControlRequest {
  enum Kind { kMenu, kClick } kind = kMenu;
  std::string path;  // for kClick
};

// One decoded reply. menu is filled for kMenu (without icon bytes),
// message for every refusal.
struct ControlReply {
  ControlStatus status = ControlStatus::kBadRequest;
  std::string message;
  toolkit::MenuView menu;
};

// ParseRequest reads one request line (without its "\n"). Fails with the
// text of the bad_request reply.
Result<ControlRequest> ParseRequest(std::string_view line);

// The request line for a click, "\n" included.
std::string ClickRequest(std::string_view path);

// The reply lines, "\n" included. EncodeReply is for every status but kMenu.
std::string EncodeMenuReply(const toolkit::MenuView& menu);
std::string EncodeReply(ControlStatus status, std::string_view message);

// DecodeReply reads one reply line (without its "\n"). Fails with
// "control: bad reply: ..." when the line is not a reply.
Result<ControlReply> DecodeReply(std::string_view line);

// The people's text for a click that was not taken, naming the path.
std::string ClickRefusal(ControlStatus status, std::string_view path);

}  // namespace vntl::control

#endif  // VNTL_CONTROL_PROTOCOL_H_
