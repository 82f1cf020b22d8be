// The menu builder's stand-in: checks the option text, logs what it got and exits
// 0, 2 for text it cannot take, or the code in daxomnu.exit beside it.
#include <string>
#include <string_view>

#include "tools/standins/daxomnu_text.h"
#include "tools/standins/standin_log.h"

int main(int argc, char** argv) {
  const bool ok = argc == 2 && std::string_view(argv[0]) == "DAXOMNU" && check_daxomnu_text(argv[1]);
  std::string line = "argc=" + std::to_string(argc) + " argv0=" + (argc > 0 ? argv[0] : "");
  if (argc > 1) line += std::string(" argv1=") + argv[1];
  line += ok ? " grammar=ok" : " grammar=bad";
  append_standin_log("daxomnu.log", line);
  if (!ok) return 2;
  return standin_number("daxomnu.exit").value_or(0);
}
