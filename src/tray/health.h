#ifndef VNTL_TRAY_HEALTH_H_
#define VNTL_TRAY_HEALTH_H_

#include <chrono>

#include "common/time.h"

// What the agent has verified about the DNS the machine uses, judged from
// the watch's probes: whether the local server answers, and whether the
// encrypted upstreams do. The controller turns the decisions into a
// restart or into handing the system's DNS to the network and back.
namespace vntl::tray {

// How the local DNS server answered the watch lately.
enum class ServerHealth {
  kUnverified,  // (re)started by the refresh cycle, not heard from yet
  kAnswering,
  kRestarting,  // fell silent; the watch restarted it and waits for it
  kSilent,      // still silent after a restart: the network's DNS is in use
};

// What the controller does after one probe.
enum class WatchAction {
  kNone,
  kRestart,   // restart the local server
  kHandBack,  // point the system at the network's resolvers
  kTakeBack,  // point the system at the local server again
};

// A started server has this long to answer before silence counts.
inline constexpr Duration kStartGrace = std::chrono::seconds(5);
// While silent after its restart, the server is restarted again this often.
inline constexpr Duration kSilentRetry = std::chrono::seconds(30);
// Misses in a row that make an answering server count as silent.
inline constexpr int kMissesBeforeRestart = 2;

// ServerWatch judges the local server from the watch's probes: silence (or
// a wrong answer) twice in a row restarts it; still silent once the restart
// had its grace, the system's DNS goes to the network, and comes back with
// the first answer. A plain value; the controller guards it with its lock.
class ServerWatch {
 public:
  // The server was (re)started at `now` by someone other than the watch.
  void Started(Time now);
  // One probe: whether the server answered as it must, and whether its
  // supervisor still has a process (a server that is gone is restarted
  // without a second probe).
  WatchAction Probed(bool answered, bool running, Time now);
  // The server is not meant to serve (paused, escape, quitting): forget
  // everything, the system is not ours to hand back.
  void Reset();

  ServerHealth health() const { return health_; }
  bool handedBack() const { return health_ == ServerHealth::kSilent; }

 private:
  WatchAction restart(Time now);

  ServerHealth health_ = ServerHealth::kUnverified;
  int misses_ = 0;
  Time startedAt_;  // the last (re)start, by anyone
};

// UpstreamWatch judges the encrypted upstreams: when none of them answers
// while the network's own resolvers do, the system's DNS goes to the
// network until a probe reaches an upstream again. Without an answer from
// the network's resolvers either, the network itself is down and nothing
// changes (the network monitor speaks then). A plain value, guarded by the
// controller's lock.
class UpstreamWatch {
 public:
  WatchAction Probed(bool reachable, bool networkAnswers);
  void Reset() { handedBack_ = false; }
  bool handedBack() const { return handedBack_; }

 private:
  bool handedBack_ = false;
};

}  // namespace vntl::tray

#endif  // VNTL_TRAY_HEALTH_H_
