#include "testing/dns/kdig.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "common/strings.h"
#include "platform/process.h"

namespace vntl::testing {

std::string Dig(const std::string& name, const std::string& type) {
  platform::RunResult r = platform::Run(
      {"kdig", "@127.0.0.1", "-p", "53", "+short", "+time=1", "+retry=0", name, type}, platform::RunOptions::Output());
  std::vector<std::string> lines = common::Lines(common::TrimSpace(r.out));
  std::sort(lines.begin(), lines.end());
  return common::Join(lines, "\n");
}

std::string DigUntil(const std::string& name, const std::string& type, const std::string& want) {
  std::string got;
  for (int i = 0; i < 100; ++i) {
    got = Dig(name, type);
    if (got == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return got;
}

}  // namespace vntl::testing
