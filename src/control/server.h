#ifndef VNTL_CONTROL_SERVER_H_
#define VNTL_CONTROL_SERVER_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/task_group.h"
#include "common/unique_fd.h"
#include "control/listen.h"
#include "toolkit/menu.h"

namespace vntl::control {

// ControlServer makes one Menu reachable on the agent's control socket,
// folder/control.sock, so that people without a status bar (through
// vntlctl), scripts and end-to-end tests can read the menu and click its
// entries. The protocol is in control/protocol.h.
//
// Only the server's own user gets in: the socket file is 0600 and each
// peer's uid (SO_PEERCRED) must equal the server's effective uid; any
// other peer is closed at once. A broken or hostile client cannot hurt the
// agent: request lines are bounded (kMaxRequestLine), each must arrive
// within the read time-out, a connection is served for at most
// maxConnectionTime in all, and at most maxConnections are served at a
// time, each on a thread of its own; a connection over that number gets a
// too_many reply and is closed.
//
// Threads: one accepts, one serves each connection; all belong to the
// server and are joined by its destructor, which also removes the socket
// file. The Menu must outlive the server.
class ControlServer {
 public:
  struct Options {
    int maxConnections = 8;
    // How long a connection may take to send each complete request line,
    // and to take each reply.
    std::chrono::milliseconds readTimeout = std::chrono::seconds(5);
    // The longest a connection is served in all. vntlctl needs a fraction
    // of a second; a client that keeps its slot with a line now and then
    // is closed when its time is up, so a few such clients cannot hold
    // every slot for good.
    std::chrono::milliseconds maxConnectionTime = std::chrono::seconds(10);
  };

  // Start listens on folder/control.sock (see ControlListener::Listen for
  // the folder, the stale socket and the errors) and begins serving.
  static Result<std::unique_ptr<ControlServer>> Start(toolkit::Menu& menu, std::string_view folder);
  static Result<std::unique_ptr<ControlServer>> Start(toolkit::Menu& menu, std::string_view folder, Options options);

  // Stops accepting, ends every connection, joins the threads and removes
  // the socket file. Must not run on one of the server's threads.
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  const std::string& path() const { return listener_.path(); }

 private:
  ControlServer(toolkit::Menu& menu, ControlListener listener, Options options, common::UniqueFd stop);

  void acceptLoop(std::stop_token token);
  // Checks the peer and hands the connection to a task of its own.
  void admit(common::UniqueFd conn);
  void serve(int conn);
  // The reply line for one request line.
  std::string answer(std::string_view line);
  std::string click(const std::string& path);

  toolkit::Menu& menu_;
  ControlListener listener_;
  const Options options_;
  const uid_t uid_;
  // An eventfd that becomes readable when the server stops, ending every
  // wait of every task at once.
  common::UniqueFd stop_;
  std::atomic<int> connections_{0};
  common::TaskGroup tasks_;  // last, so that it is closed before the rest goes
};

}  // namespace vntl::control

#endif  // VNTL_CONTROL_SERVER_H_
