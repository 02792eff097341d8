#include <string>
#include <vector>

#include "wrapper.h"

int main(int argc, char** argv) {
  return vntl::dnsserver::Main(std::vector<std::string>(argv + 1, argv + argc), VNTL_KRESD_PATH);
}
