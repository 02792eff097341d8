#include <string>
#include <vector>

#include "dnswrapper/wrapper.h"

int main(int argc, char** argv) {
  return vntl::dnswrapper::Main(std::vector<std::string>(argv + 1, argv + argc), VNTL_KRESD_PATH);
}
