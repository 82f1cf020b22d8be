// The date and time program's stand-in: logs its argument vector, one entry per
// tab-separated field, and exits 0.
#include <string>

#include "tools/standins/standin_log.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) line += (i ? "\t" : "") + std::string(argv[i]);
  append_standin_log("date_time.log", line);
  return 0;
}
