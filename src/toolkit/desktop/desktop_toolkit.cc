#include "toolkit/desktop/desktop_toolkit.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "toolkit/desktop/bus.h"
#include "toolkit/desktop/menu_export.h"
#include "toolkit/desktop/registration.h"
#include "toolkit/desktop/status_item.h"
#include "toolkit/termination_signals.h"

namespace vntl::toolkit::desktop {
namespace {

std::string uniqueBusName() {
  static std::atomic<int> instances{0};
  return fmt::format("org.kde.StatusNotifierItem-{}-{}", getpid(), ++instances);
}

}  // namespace

// Session is the bus side while connected: the connection, the two
// exported objects and the registration. It lives on the Run thread only.
// Members are destroyed in reverse order: the objects leave the bus before
// the connection closes.
class DesktopToolkit::Session {
 public:
  // onPanel hears whether a watcher holds the item; onLost that the bus
  // went away (called from inside the bus's dispatch: the session must not
  // be destroyed there).
  Session(DesktopToolkit& toolkit, std::function<void(bool)> onPanel, std::function<void()> onLost)
      : toolkit_(toolkit),
        item_(toolkit.menu(), toolkit.options_.id),
        export_(toolkit.menu()),
        registration_(std::move(onPanel)),
        onLost_(std::move(onLost)) {}

  // Gives the name up with a round trip, so the item is off the bus for
  // everyone by the time Run goes on to onExit; closing follows.
  ~Session() {
    if (bus_ && sd_bus_is_open(bus_.get()) > 0) sd_bus_release_name(bus_.get(), toolkit_.busName_.c_str());
    if (bus_) sd_bus_detach_event(bus_.get());
  }

  Result<void> Open(sd_event* event) {
    Result<BusPtr> bus = OpenBus(toolkit_.options_.busAddress);
    if (!bus) return std::unexpected(bus.error());
    bus_ = std::move(*bus);
    // A bus that goes away ends only this session, never the loop.
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_match_signal(bus_.get(), &slot, nullptr, "/org/freedesktop/DBus/Local",
                                "org.freedesktop.DBus.Local", "Disconnected", onDisconnected, this);
    if (r < 0) return std::unexpected(BusError("watch the bus connection", r));
    disconnected_.reset(slot);
    r = sd_bus_request_name(bus_.get(), toolkit_.busName_.c_str(), 0);
    if (r < 0) return std::unexpected(BusError(fmt::format("take the bus name {}", toolkit_.busName_), r));
    if (Result<void> ok = item_.Attach(bus_.get()); !ok) return ok;
    if (Result<void> ok = export_.Attach(bus_.get()); !ok) return ok;
    if ((r = sd_bus_attach_event(bus_.get(), event, SD_EVENT_PRIORITY_NORMAL)) < 0) {
      return std::unexpected(BusError("attach the bus to the event loop", r));
    }
    return registration_.Start(bus_.get(), toolkit_.busName_);
  }

  // Tells hosts what changed; they read the new values themselves.
  void Publish(const Pending& p) {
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

 private:
  static int onDisconnected(sd_bus_message*, void* self, sd_bus_error*) {
    static_cast<Session*>(self)->onLost_();
    return 0;
  }

  DesktopToolkit& toolkit_;
  BusPtr bus_;
  SlotPtr disconnected_;
  StatusItem item_;
  MenuExport export_;
  Registration registration_;
  const std::function<void()> onLost_;
};

// Loop is one Run's event loop: the wake-up descriptor (changes, Quit),
// the termination signals, the Session while the bus is there, and the
// timer that tries the bus again while it is not. Run thread only.
class DesktopToolkit::Loop {
 public:
  explicit Loop(DesktopToolkit& toolkit) : toolkit_(toolkit) {}

  // Destroyed first: the session leaves the bus before the loop goes.
  ~Loop() { session_.reset(); }

  Result<void> Open() {
    sd_event* event = nullptr;
    int r = sd_event_new(&event);
    if (r < 0) return std::unexpected(BusError("make the event loop", r));
    event_.reset(event);
    sd_event_source* source = nullptr;
    r = sd_event_add_io(event, &source, toolkit_.wakeFd_.get(), EPOLLIN, onWake, this);
    if (r < 0) return std::unexpected(BusError("watch for menu changes", r));
    wake_.reset(source);
    // The loop's signalfd takes the signals, which Run has blocked here.
    for (int sig : toolkit::kTerminationSignals) {
      r = sd_event_add_signal(event, &source, sig, onSignal, this);
      if (r < 0) return std::unexpected(BusError("watch for termination signals", r));
      signals_.emplace_back(source);
    }
    return connect();
  }

  Result<void> Run() {
    int r = sd_event_loop(event_.get());
    if (r < 0) return std::unexpected(BusError("run the event loop", r));
    return {};
  }

 private:
  enum class Shown { kUnknown, kPanel, kNoPanel, kNoBus };

  Result<void> connect() {
    auto session = std::make_unique<Session>(
        toolkit_, [this](bool panel) { show(panel ? Shown::kPanel : Shown::kNoPanel); },
        [this] { lost(); });
    if (Result<void> opened = session->Open(event_.get()); !opened) return opened;
    session_ = std::move(session);
    // Hosts read the whole state afresh; what changed while away is in it.
    toolkit_.takePending();
    return {};
  }

  // The bus went away: the session goes once the dispatch that said so
  // has returned, and the timer starts trying the bus again.
  void lost() {
    show(Shown::kNoBus);
    sd_event_source* source = nullptr;
    if (sd_event_add_defer(event_.get(), &source, onDropSession, this) >= 0) dropSession_.reset(source);
    armReconnect();
  }

  void armReconnect() {
    const uint64_t usec = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(toolkit_.options_.reconnectInterval).count());
    sd_event_source* source = nullptr;
    uint64_t now = 0;
    sd_event_now(event_.get(), CLOCK_MONOTONIC, &now);
    if (sd_event_add_time(event_.get(), &source, CLOCK_MONOTONIC, now + usec, 0, onReconnect, this) >= 0) {
      reconnect_.reset(source);
    }
  }

  static int onDropSession(sd_event_source*, void* self) {
    auto& loop = *static_cast<Loop*>(self);
    loop.session_.reset();
    loop.dropSession_.reset();
    return 0;
  }

  static int onReconnect(sd_event_source*, uint64_t, void* self) {
    auto& loop = *static_cast<Loop*>(self);
    loop.reconnect_.reset();
    if (loop.session_) return 0;
    if (Result<void> ok = loop.connect(); !ok) loop.armReconnect();
    return 0;
  }

  static int onWake(sd_event_source*, int fd, uint32_t, void* self) {
    auto& loop = *static_cast<Loop*>(self);
    eventfd_t count = 0;
    eventfd_read(fd, &count);
    if (loop.toolkit_.quitRequested()) {
      sd_event_exit(loop.event_.get(), 0);
      return 0;
    }
    Pending pending = loop.toolkit_.takePending();
    if (loop.session_) loop.session_->Publish(pending);
    return 0;
  }

  static int onSignal(sd_event_source*, const signalfd_siginfo*, void* self) {
    sd_event_exit(static_cast<Loop*>(self)->event_.get(), 0);
    return 0;
  }

  // Says where the item is shown, once per change.
  void show(Shown now) {
    if (now == shown_) return;
    shown_ = now;
    FILE* log = toolkit_.options_.log;
    if (log == nullptr) return;
    switch (now) {
      case Shown::kPanel:
        fmt::print(log, "status item: shown in the desktop panel\n");
        break;
      case Shown::kNoPanel:
        fmt::print(log,
                   "status item: no panel shows it (no StatusNotifierWatcher on the session bus); its menu is on "
                   "the control channel (vntlctl)\n");
        break;
      case Shown::kNoBus:
        fmt::print(log,
                   "status item: the session bus went away; its menu is on the control channel (vntlctl) until "
                   "the bus is back\n");
        break;
      case Shown::kUnknown:
        break;
    }
    std::fflush(log);
  }

  DesktopToolkit& toolkit_;
  EventPtr event_;
  SourcePtr wake_;
  std::vector<SourcePtr> signals_;
  SourcePtr dropSession_;
  SourcePtr reconnect_;
  Shown shown_ = Shown::kUnknown;
  std::unique_ptr<Session> session_;
};

DesktopToolkit::DesktopToolkit(DesktopOptions options)
    : options_(std::move(options)), busName_(uniqueBusName()), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  menu().Subscribe([this](const toolkit::Change& change) { noteChange(change); });
}

DesktopToolkit::~DesktopToolkit() = default;

Result<void> DesktopToolkit::Run(std::function<void()> onReady, std::function<void()> onExit) {
  if (!wakeFd_.valid()) return std::unexpected(Error::Wrap("status item", Error::Sys("eventfd", "", errno)));
  // Before the loop watches them and before onReady's thread starts, which
  // inherits the mask.
  if (Result<void> blocked = toolkit::BlockTerminationSignals(); !blocked) {
    return FailWrap("status item", blocked.error());
  }
  takePending();  // the session reads the whole state as it starts
  Result<void> result;
  std::jthread ready;
  {
    Loop loop(*this);
    if (Result<void> opened = loop.Open(); !opened) return FailWrap("status item", opened.error());
    if (onReady) ready = std::jthread(std::move(onReady));
    result = loop.Run();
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

}  // namespace vntl::toolkit::desktop
