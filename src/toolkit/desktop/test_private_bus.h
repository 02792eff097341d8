#ifndef VNTL_TOOLKIT_DESKTOP_TEST_PRIVATE_BUS_H_
#define VNTL_TOOLKIT_DESKTOP_TEST_PRIVATE_BUS_H_

#include <memory>
#include <string>

#include "platform/process.h"
#include "testing/temp_dir.h"

namespace vntl::toolkit::desktop {

// PrivateBus is a dbus-daemon of a test's own: a session-type bus on a
// socket in a temporary folder, with no service activation, so nothing on
// it starts programs of the machine and nothing of the machine's own buses
// is touched. Ready when constructed; the daemon is killed on destruction.
// Failures to start end the test binary with a message.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // "unix:path=..."
  const std::string& address() const { return address_; }

  // Ends the daemon, as when the session ends, so every connection on it
  // breaks; Start runs a new one at the same address.
  void Stop();
  void Start();

 private:
  testing::TempDir dir_;
  std::string address_;
  std::unique_ptr<platform::Child> daemon_;
};

}  // namespace vntl::toolkit::desktop

#endif  // VNTL_TOOLKIT_DESKTOP_TEST_PRIVATE_BUS_H_
