#include "control/server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "control/protocol.h"
#include "control/socket.h"

namespace vntl::control {

namespace {

Deadline after(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

}  // namespace

Result<std::unique_ptr<ControlServer>> ControlServer::Start(toolkit::Menu& menu, std::string_view folder) {
  return Start(menu, folder, Options{});
}

Result<std::unique_ptr<ControlServer>> ControlServer::Start(toolkit::Menu& menu, std::string_view folder, Options options) {
  common::UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  if (!stop.valid()) return Fail(Error::Sys("eventfd", "", errno));
  Result<ControlListener> listener = ControlListener::Listen(folder);
  if (!listener) return Fail(listener.error());
  std::unique_ptr<ControlServer> server(new ControlServer(menu, std::move(*listener), options, std::move(stop)));
  if (!server->tasks_.Go([s = server.get()](std::stop_token token) { s->acceptLoop(token); })) {
    return Fail("control server: cannot start a thread");
  }
  return server;
}

ControlServer::ControlServer(toolkit::Menu& menu, ControlListener listener, Options options, common::UniqueFd stop)
    : menu_(menu), listener_(std::move(listener)), options_(options), uid_(::geteuid()), stop_(std::move(stop)) {}

ControlServer::~ControlServer() {
  const uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof one);
  tasks_.Close();
  listener_.Remove();
}

void ControlServer::acceptLoop(std::stop_token token) {
  pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
  while (!token.stop_requested()) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    common::UniqueFd conn(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.valid()) {
      admit(std::move(conn));
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of descriptors: the pending connection stays queued and poll
      // would report it again at once; pause rather than spin.
      common::SleepFor(token, std::chrono::milliseconds(100));
    }
  }
}

void ControlServer::admit(common::UniqueFd conn) {
  if (PeerUid(conn.get()) != uid_) return;  // another user, or unknown: closed without a word
  if (connections_.fetch_add(1) >= options_.maxConnections) {
    connections_.fetch_sub(1);
    SendAll(conn.get(), EncodeReply(ControlStatus::kTooMany, "too many control connections; try again"),
            after(options_.readTimeout), stop_.get());
    return;
  }
  // std::function wants a copyable task, so the descriptor travels shared.
  auto shared = std::make_shared<common::UniqueFd>(std::move(conn));
  bool started = tasks_.Go([this, shared](std::stop_token) {
    serve(shared->get());
    // The slot is free before the peer can see the close, so a client
    // that saw it may connect again at once.
    connections_.fetch_sub(1);
    shared->Reset();
  });
  if (!started) connections_.fetch_sub(1);
}

void ControlServer::serve(int conn) {
  LineReader reader(conn, kMaxRequestLine, stop_.get());
  const Deadline end = after(options_.maxConnectionTime);
  // Each wait ends at the read time-out or when the connection's time is up.
  auto deadline = [&] { return std::min(after(options_.readTimeout), end); };
  std::string line;
  for (;;) {
    switch (reader.Read(&line, deadline())) {
      case LineReader::Status::kLine:
        if (!SendAll(conn, answer(line), deadline(), stop_.get())) return;
        continue;
      case LineReader::Status::kTooLong:
        // The rest of the line cannot be told from the next request.
        SendAll(conn,
                EncodeReply(ControlStatus::kTooLong,
                            "request line longer than " + std::to_string(kMaxRequestLine) + " bytes"),
                deadline(), stop_.get());
        return;
      default:
        return;  // closed, timed out, stopped or failed
    }
  }
}

std::string ControlServer::answer(std::string_view line) {
  Result<ControlRequest> request = ParseRequest(line);
  if (!request) return EncodeReply(ControlStatus::kBadRequest, request.error().message());
  if (request->kind == ControlRequest::kMenu) return EncodeMenuReply(menu_.View());
  return click(request->path);
}

std::string ControlServer::click(const std::string& path) {
  ControlStatus status = ControlStatus::kClicked;
  if (toolkit::Item* item = menu_.FindByPath(path); item == nullptr) {
    status = menu_.FindByPath(path, /*includeHidden=*/true) != nullptr ? ControlStatus::kHidden
                                                                       : ControlStatus::kNotFound;
  } else if (toolkit::ItemView view = item->View(); view.disabled) {
    status = ControlStatus::kDisabled;
  } else if (!view.children.empty()) {
    status = ControlStatus::kSubmenu;  // a status bar opens the submenu; the entry gets no click
  } else if (!item->clicks().Deliver()) {
    status = ControlStatus::kBusy;
  }
  return EncodeReply(status, ClickRefusal(status, path));
}

}  // namespace vntl::control
