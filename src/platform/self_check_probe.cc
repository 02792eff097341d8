// A minimal stamped program for the self-check tests.
#include <cstdio>

#include "platform/self_check.h"

int main() {
  vntl::platform::RunSelfCheck();
  std::puts("started");
  return 0;
}
