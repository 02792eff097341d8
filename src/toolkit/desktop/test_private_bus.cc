#include "toolkit/desktop/test_private_bus.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "toolkit/desktop/bus.h"

namespace vntl::toolkit::desktop {
namespace {

constexpr const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "private bus: {}\n", what);
  std::abort();
}

}  // namespace

PrivateBus::PrivateBus() {
  const std::string socket = dir_.Path("bus");
  address_ = "unix:path=" + socket;
  dir_.WriteFile("bus.conf", fmt::format(kConfig, socket));
  Start();
}

void PrivateBus::Start() {
  const std::string config = dir_.Path("bus.conf");
  ::unlink(dir_.Path("bus").c_str());  // the socket a stopped daemon left
  platform::RunOptions options;
  options.in = platform::Stdio::kNull;
  auto child = platform::Child::Start(
      {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--nosyslog"}, options);
  if (!child) die(child.error().message());
  daemon_ = std::move(*child);
  // The daemon takes a moment to listen; a bounded wait for its socket.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!OpenBus(address_)) {
    if (std::chrono::steady_clock::now() > deadline) die("dbus-daemon did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

PrivateBus::~PrivateBus() { Stop(); }

void PrivateBus::Stop() {
  if (!daemon_) return;
  daemon_->Kill();
  (void)daemon_->Wait();
  daemon_.reset();
}

}  // namespace vntl::toolkit::desktop
