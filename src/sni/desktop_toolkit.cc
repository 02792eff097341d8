#include "sni/desktop_toolkit.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "sni/bus.h"
#include "sni/menu_export.h"
#include "sni/registration.h"
#include "sni/status_item.h"

namespace vntl::sni {
namespace {

// The signal handler reaches the loop only through these: a handler may
// touch nothing but lock-free atomics and write(2).
std::atomic<int> signalWakeFd{-1};
std::atomic<bool> signalled{false};

void onSignal(int) {
  const int saved = errno;
  signalled.store(true);
  const int fd = signalWakeFd.load();
  if (fd >= 0) {
    const uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  }
  errno = saved;
}

// SIGINT and SIGTERM end the loop while it runs, whichever thread they
// reach; the handlers found before are put back on destruction.
class SignalsEndLoop {
 public:
  explicit SignalsEndLoop(int wakeFd) {
    signalled.store(false);
    signalWakeFd.store(wakeFd);
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~SignalsEndLoop() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    signalWakeFd.store(-1);
  }
  SignalsEndLoop(const SignalsEndLoop&) = delete;
  SignalsEndLoop& operator=(const SignalsEndLoop&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

std::string uniqueBusName() {
  static std::atomic<int> instances{0};
  return fmt::format("org.kde.StatusNotifierItem-{}-{}", getpid(), ++instances);
}

}  // namespace

// Session is the bus side of one Run: the connection, the two exported
// objects, the registration and the event loop. It lives on the Run thread
// only. Members are destroyed in reverse order: the objects leave the bus
// before the connection closes, and the connection before its loop.
class DesktopToolkit::Session {
 public:
  explicit Session(DesktopToolkit& toolkit)
      : toolkit_(toolkit), item_(toolkit.menu(), toolkit.options_.id), export_(toolkit.menu()) {}

  // Gives the name up with a round trip, so the item is off the bus for
  // everyone by the time Run goes on to onExit; closing follows.
  ~Session() {
    if (bus_ && sd_bus_is_open(bus_.get()) > 0) sd_bus_release_name(bus_.get(), toolkit_.busName_.c_str());
  }

  Result<void> Open() {
    Result<BusPtr> bus = OpenBus(toolkit_.options_.busAddress);
    if (!bus) return std::unexpected(bus.error());
    bus_ = std::move(*bus);
    // The session bus going away means the session is over: end the loop.
    int r = sd_bus_set_exit_on_disconnect(bus_.get(), 1);
    if (r < 0) return std::unexpected(BusError("watch the bus connection", r));
    r = sd_bus_request_name(bus_.get(), toolkit_.busName_.c_str(), 0);
    if (r < 0) return std::unexpected(BusError(fmt::format("take the bus name {}", toolkit_.busName_), r));
    if (Result<void> ok = item_.Attach(bus_.get()); !ok) return ok;
    if (Result<void> ok = export_.Attach(bus_.get()); !ok) return ok;
    if (Result<void> ok = openLoop(); !ok) return ok;
    return registration_.Start(bus_.get(), toolkit_.busName_);
  }

  Result<void> Loop() {
    int r = sd_event_loop(event_.get());
    if (r < 0) return std::unexpected(BusError("run the event loop", r));
    return {};
  }

 private:
  Result<void> openLoop() {
    sd_event* event = nullptr;
    int r = sd_event_new(&event);
    if (r < 0) return std::unexpected(BusError("make the event loop", r));
    event_.reset(event);
    if ((r = sd_bus_attach_event(bus_.get(), event, SD_EVENT_PRIORITY_NORMAL)) < 0) {
      return std::unexpected(BusError("attach the bus to the event loop", r));
    }
    sd_event_source* source = nullptr;
    r = sd_event_add_io(event, &source, toolkit_.wakeFd_.get(), EPOLLIN, onWake, this);
    if (r < 0) return std::unexpected(BusError("watch for menu changes", r));
    wake_.reset(source);
    return {};
  }

  static int onWake(sd_event_source*, int fd, uint32_t, void* self) {
    auto& session = *static_cast<Session*>(self);
    eventfd_t count = 0;
    eventfd_read(fd, &count);
    if (signalled.load() || session.toolkit_.quitRequested()) {
      sd_event_exit(session.event_.get(), 0);
      return 0;
    }
    session.publish(session.toolkit_.takePending());
    return 0;
  }

  // Tells hosts what changed; they read the new values themselves.
  void publish(const Pending& p) {
    if (p.icon) item_.IconChanged();
    if (p.title) item_.TitleChanged();
    if (p.tooltip) item_.TooltipChanged();
    if (!p.parents.empty()) {
      // Changes under several parents at once: hosts read the whole menu.
      const int parent = p.parents.size() == 1 ? *p.parents.begin() : 0;
      export_.EmitLayoutUpdated(p.layoutRevision, parent);
    }
    if (!p.items.empty()) {
      const std::vector<int> ids(p.items.begin(), p.items.end());
      export_.EmitItemsUpdated(ids);
    }
  }

  DesktopToolkit& toolkit_;
  EventPtr event_;
  SourcePtr wake_;
  BusPtr bus_;
  StatusItem item_;
  MenuExport export_;
  Registration registration_;
};

DesktopToolkit::DesktopToolkit(DesktopOptions options)
    : options_(std::move(options)), busName_(uniqueBusName()), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  menu().Subscribe([this](const toolkit::Change& change) { noteChange(change); });
}

DesktopToolkit::~DesktopToolkit() = default;

Result<void> DesktopToolkit::Run(std::function<void()> onReady, std::function<void()> onExit) {
  if (!wakeFd_.valid()) return std::unexpected(Error::Wrap("status item", Error::Sys("eventfd", "", errno)));
  takePending();  // the session reads the whole state as it starts
  Result<void> result;
  std::jthread ready;
  {
    SignalsEndLoop signals(wakeFd_.get());
    Session session(*this);
    if (Result<void> opened = session.Open(); !opened) return FailWrap("status item", opened.error());
    if (onReady) ready = std::jthread(std::move(onReady));
    result = session.Loop();
  }
  if (onExit) onExit();
  if (ready.joinable()) ready.join();
  if (!result) return FailWrap("status item", result.error());
  return {};
}

void DesktopToolkit::Quit() {
  {
    common::MutexLock lock(mu_);
    if (quit_) return;
    quit_ = true;
  }
  wake();
}

bool DesktopToolkit::quitRequested() const {
  common::MutexLock lock(mu_);
  return quit_;
}

void DesktopToolkit::noteChange(const toolkit::Change& change) {
  {
    common::MutexLock lock(mu_);
    switch (change.what) {
      case toolkit::Change::kIcon:
        pending_.icon = true;
        break;
      case toolkit::Change::kTitle:
        pending_.title = true;
        break;
      case toolkit::Change::kTooltip:
        pending_.tooltip = true;
        break;
      case toolkit::Change::kItem:
        pending_.items.insert(change.item);
        break;
      case toolkit::Change::kLayout:
        pending_.parents.insert(change.item);
        pending_.layoutRevision = std::max(pending_.layoutRevision, change.revision);
        break;
    }
  }
  wake();
}

DesktopToolkit::Pending DesktopToolkit::takePending() {
  common::MutexLock lock(mu_);
  return std::exchange(pending_, Pending{});
}

void DesktopToolkit::wake() {
  if (wakeFd_.valid()) eventfd_write(wakeFd_.get(), 1);
}

}  // namespace vntl::sni
