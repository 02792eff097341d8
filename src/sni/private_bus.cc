#include "sni/private_bus.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "sni/bus.h"

namespace vntl::sni {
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
  const std::string config = dir_.WriteFile("bus.conf", fmt::format(kConfig, socket));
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

PrivateBus::~PrivateBus() {
  daemon_->Kill();
  (void)daemon_->Wait();
}

}  // namespace vntl::sni
