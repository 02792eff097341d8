#ifndef VNTL_DNSWRAPPER_PRIVILEGES_H_
#define VNTL_DNSWRAPPER_PRIVILEGES_H_

#include <sys/types.h>

#include "common/error.h"

namespace vntl::dnswrapper {

// RaiseBindCapability makes cap_net_bind_service effective when the
// wrapper's file capability put it in the permitted set (the package sets
// it permitted only, so nothing else the wrapper does runs with it); it
// changes nothing without it. Errors: "raise net_bind_service: <cause>".
Result<void> RaiseBindCapability();

// DropPrivileges gives up everything the wrapper's file capability lent
// it, once the sockets are bound, so that the server it execs (whose Lua
// configuration may come from anyone who can run the wrapper) holds no
// capability: the permitted, effective, inheritable and ambient sets are
// cleared, no_new_privs forbids gaining any through a later exec, and the
// process is killed when the thread that started it ends, which is the
// agent's supervisor: a server never outlives its agent. `parent` is the
// parent process id the wrapper started with; when it is gone already, the
// signal could never come, so that fails too. Errors: "drop privileges:
// <cause>"; "drop privileges: the agent has already exited".
Result<void> DropPrivileges(pid_t parent);

}  // namespace vntl::dnswrapper

#endif  // VNTL_DNSWRAPPER_PRIVILEGES_H_
