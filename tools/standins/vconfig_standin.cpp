// The study configuration program's stand-in: logs that it ran and exits 0.
#include <string>

#include "tools/standins/standin_log.h"

int main(int argc, char** argv) {
  std::string line = "ran";
  for (int i = 0; i < argc; ++i) line += std::string(" ") + argv[i];
  append_standin_log("vconfig.log", line);
  return 0;
}
