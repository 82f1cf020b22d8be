// q7win's entry.
#include <cstdio>

#include "platform/paths.h"
#include "shell/hardware_setup.h"

int main(int, char**) {
  load_setup();
  std::printf("q7win: configuration read from %s\n", host::host_path(kSetupFilePath).c_str());
  return 0;
}
