#include "control/client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/strings.h"

namespace vntl::control {

namespace {

// A whole menu is a few kilobytes; this only stops a runaway peer.
constexpr size_t kMaxReply = 4 << 20;

}  // namespace

ControlClient::ControlClient(common::UniqueFd fd, std::chrono::milliseconds timeout)
    : fd_(std::move(fd)), timeout_(timeout), reader_(fd_.get(), kMaxReply) {}

Result<ControlClient> ControlClient::Connect(const std::string& path, std::chrono::milliseconds timeout) {
  Result<common::UniqueFd> fd = DialUnix(path, timeout);
  if (!fd) return Fail(fd.error());
  std::optional<uid_t> peer = PeerUid(fd->get());
  if (!peer) return Fail(Error::Sys("getsockopt", path, errno));
  const uid_t me = ::geteuid();
  if (*peer != me) return Failf("connect {}: served by uid {}, not by this user (uid {})", path, *peer, me);
  return ControlClient(std::move(*fd), timeout);
}

Result<toolkit::MenuView> ControlClient::Menu() {
  Result<ControlReply> reply = exchange("menu\n");
  if (!reply) return Fail(reply.error());
  if (reply->status != ControlStatus::kMenu) return Fail("control: " + reply->message);
  return std::move(reply->menu);
}

Result<ControlReply> ControlClient::Click(std::string_view path) {
  // A line feed would end the request early and start another one.
  if (path.find('\n') != std::string_view::npos) return Fail("control: an entry path holds no line feed");
  Result<ControlReply> reply = exchange(ClickRequest(path));
  if (!reply) return reply;
  switch (reply->status) {
    case ControlStatus::kClicked:
    case ControlStatus::kBusy:
    case ControlStatus::kNotFound:
    case ControlStatus::kHidden:
    case ControlStatus::kDisabled:
    case ControlStatus::kSubmenu:
      return reply;
    default:
      return Fail("control: " + reply->message);
  }
}

Result<ControlReply> ControlClient::exchange(const std::string& request) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
  if (!SendAll(fd_.get(), request, deadline)) return Fail("control: the agent closed the connection");
  std::string line;
  switch (reader_.Read(&line, deadline)) {
    case LineReader::Status::kLine:
      return DecodeReply(line);
    case LineReader::Status::kTimeout:
      return Failf("control: no reply from the agent within {}s", timeout_.count() / 1000.0);
    case LineReader::Status::kTooLong:
      return Fail("control: the agent's reply is too long");
    case LineReader::Status::kError:
      return Fail(Error::Wrap("control", Error::Sys("read", "", reader_.error())));
    default:
      return Fail("control: the agent closed the connection");
  }
}

Result<ControlClient> ConnectToAgent(const std::vector<std::string>& candidates) {
  std::vector<std::string> tried;
  for (const std::string& path : candidates) {
    Result<ControlClient> client = ControlClient::Connect(path);
    if (client) return client;
    tried.push_back(client.error().message());
  }
  if (tried.empty()) return Fail("no agent is running: no control socket to look for");
  return Fail("no agent is running: " + common::Join(tried, "; "));
}

}  // namespace vntl::control
