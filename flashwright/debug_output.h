// Developer diagnostics: "<function> - <text>" on stderr when Q7_DEBUG is set.
#pragma once

#include <string_view>

void DebugOutput(std::string_view function, std::string_view text);
