#include "dnswrapper/privileges.h"

#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vntl::dnswrapper {

namespace {

std::unexpected<Error> failed(const char* call) {
  return FailWrap("drop privileges", Error::Sys(call, "", errno));
}

// Clears the three sets of this process and reads them back: a set that is
// not empty afterwards is a failure, whatever the calls returned.
Result<void> clearCapabilities() {
  cap_t none = cap_init();
  if (none == nullptr) return failed("cap_init");
  int rc = cap_set_proc(none);
  const int saved = errno;
  cap_t now = rc == 0 ? cap_get_proc() : nullptr;
  const bool empty = now != nullptr && cap_compare(now, none) == 0;
  if (now != nullptr) cap_free(now);
  cap_free(none);
  errno = saved;
  if (rc != 0) return failed("cap_set_proc");
  if (!empty) return FailWrap("drop privileges", Error("capabilities still held"));
  return {};
}

}  // namespace

Result<void> RaiseBindCapability() {
  cap_t caps = cap_get_proc();
  if (caps == nullptr) return FailWrap("raise net_bind_service", Error::Sys("cap_get_proc", "", errno));
  const cap_value_t bind[] = {CAP_NET_BIND_SERVICE};
  cap_flag_value_t held = CAP_CLEAR;
  int rc = cap_get_flag(caps, CAP_NET_BIND_SERVICE, CAP_PERMITTED, &held);
  if (rc == 0 && held == CAP_SET) {
    rc = cap_set_flag(caps, CAP_EFFECTIVE, 1, bind, CAP_SET);
    if (rc == 0) rc = cap_set_proc(caps);
  }
  const int saved = errno;
  cap_free(caps);
  errno = saved;
  if (rc != 0) return FailWrap("raise net_bind_service", Error::Sys("cap_set_proc", "", errno));
  return {};
}

Result<void> DropPrivileges(pid_t parent) {
  // Ambient first: it can only hold what is also permitted and inheritable.
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) return failed("prctl PR_CAP_AMBIENT");
  if (auto cleared = clearCapabilities(); !cleared) return cleared;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failed("prctl PR_SET_NO_NEW_PRIVS");
  // Kept across the exec of the server, which gains no privilege. SIGKILL,
  // as the supervisor's own stop: the server has nothing to save.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) return failed("prctl PR_SET_PDEATHSIG");
  // The agent may have ended before the signal was asked for; the wrapper
  // then belongs to another process already.
  if (::getppid() != parent) return FailWrap("drop privileges", Error("the agent has already exited"));
  return {};
}

}  // namespace vntl::dnswrapper
