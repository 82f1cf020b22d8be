// setup.hdw as readable text.
#pragma once

#include <string>
#include <string_view>

#include "kit/hardware_setup.h"

namespace q7gen {

// Every field, one per line, in record order; texts keep any bytes after their
// terminator, so writing the text back gives the same file byte for byte.
std::string setup_to_text(const HardwareSetup& rec);

// Fields not named keep the built-in defaults. False with `error` set on an unknown
// name, a value that does not fit its field, or a malformed line.
bool setup_from_text(std::string_view text, HardwareSetup& rec, std::string& error);

}  // namespace q7gen
