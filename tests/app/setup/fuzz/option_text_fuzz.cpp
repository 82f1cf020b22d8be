// libFuzzer target: setup.hdw as any bytes, turned into the menu builder's option
// text. The facility name is read within its 30 bytes whether or not it ends, and
// whenever the options screen would send the text (no double quote in the name)
// the menu builder's grammar takes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "kit/hardware_setup.h"
#include "app/setup/options_screen.h"
#include "tools/standins/daxomnu_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static HardwareSetup record;
  setup_from_bytes(record, std::span<const std::uint8_t>(data, size));
  const std::string text = daxomnu_option_text(record.options, record.facility_name);
  const std::string_view name(record.facility_name, strnlen(record.facility_name, sizeof record.facility_name));
  // The name travels whole at the end, between its quotes, and nothing of the
  // record after it comes along.
  const std::string tail = '"' + std::string(name) + '"';
  if (!text.ends_with(tail) || text[text.size() - tail.size() - 1] != ' ') std::abort();
  if (facility_name_acceptable(name) && !check_daxomnu_text(text)) std::abort();
  return 0;
}
