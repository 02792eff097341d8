#include "tray/health.h"

namespace vntl::tray {

void ServerWatch::Started(Time now) {
  // A restart the watch has already spent, or a server it has given up on,
  // stays so until the new one answers.
  if (health_ == ServerHealth::kAnswering) health_ = ServerHealth::kUnverified;
  misses_ = 0;
  startedAt_ = now;
}

void ServerWatch::Reset() {
  health_ = ServerHealth::kUnverified;
  misses_ = 0;
  startedAt_ = Time();
}

WatchAction ServerWatch::restart(Time now) {
  if (health_ != ServerHealth::kSilent) health_ = ServerHealth::kRestarting;
  misses_ = 0;
  startedAt_ = now;
  return WatchAction::kRestart;
}

WatchAction ServerWatch::Probed(bool answered, bool running, Time now) {
  if (answered) {
    const bool wasHandedBack = handedBack();
    health_ = ServerHealth::kAnswering;
    misses_ = 0;
    return wasHandedBack ? WatchAction::kTakeBack : WatchAction::kNone;
  }
  ++misses_;
  // A starting server may take its time; a silent one past its grace may not.
  const bool inGrace = !startedAt_.IsZero() && now.Sub(startedAt_) < kStartGrace;
  switch (health_) {
    case ServerHealth::kAnswering:
      if (!running || misses_ >= kMissesBeforeRestart) return restart(now);
      return WatchAction::kNone;
    case ServerHealth::kUnverified:
      if (inGrace) return WatchAction::kNone;
      return restart(now);
    case ServerHealth::kRestarting:
      if (inGrace) return WatchAction::kNone;
      health_ = ServerHealth::kSilent;
      return WatchAction::kHandBack;
    case ServerHealth::kSilent:
      if (now.Sub(startedAt_) < kSilentRetry) return WatchAction::kNone;
      return restart(now);
  }
  return WatchAction::kNone;
}

WatchAction UpstreamWatch::Probed(bool reachable, bool networkAnswers) {
  if (reachable) {
    if (!handedBack_) return WatchAction::kNone;
    handedBack_ = false;
    return WatchAction::kTakeBack;
  }
  if (handedBack_ || !networkAnswers) return WatchAction::kNone;
  handedBack_ = true;
  return WatchAction::kHandBack;
}

}  // namespace vntl::tray
