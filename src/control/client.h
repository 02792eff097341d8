#ifndef VNTL_CONTROL_CLIENT_H_
#define VNTL_CONTROL_CLIENT_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/unique_fd.h"
#include "control/protocol.h"
#include "control/socket.h"
#include "toolkit/menu.h"

namespace vntl::control {

// ControlClient speaks to a running agent over its control socket (see
// control/protocol.h): vntlctl uses it, and so can tests and scripts. One
// connection, requests one after the other; not for several threads at
// once.
class ControlClient {
 public:
  // Connect reaches the agent's socket and checks that the process serving
  // it runs as this user (SO_PEERCRED), so nothing another account put in
  // its place is ever talked to. Errors: "connect PATH: ..." (no such file
  // or directory, connection refused, permission denied), "connect PATH:
  // served by uid N, not by this user (uid M)", or the path-length error
  // of UnixAddressFor.
  static Result<ControlClient> Connect(const std::string& path,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The status item as the agent shows it now (icon bytes left empty).
  Result<toolkit::MenuView> Menu();

  // Clicks the entry at path. The reply's status is kClicked or the reason
  // the click was not taken (kBusy, kNotFound, kHidden, kDisabled,
  // kSubmenu) with the agent's text in message. Errors: the exchange
  // failed, or the agent refused the request itself.
  Result<ControlReply> Click(std::string_view path);

 private:
  ControlClient(common::UniqueFd fd, std::chrono::milliseconds timeout);
  // Sends one request line and reads its reply.
  Result<ControlReply> exchange(const std::string& request);

  common::UniqueFd fd_;
  std::chrono::milliseconds timeout_;
  LineReader reader_;
};

// ConnectToAgent connects to the first agent found at the candidate socket
// paths, in order. When none answers, fails with "no agent is running: "
// and each attempt's error, joined by "; ".
Result<ControlClient> ConnectToAgent(const std::vector<std::string>& candidates);

}  // namespace vntl::control

#endif  // VNTL_CONTROL_CLIENT_H_
