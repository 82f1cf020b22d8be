/*
 * Prints a diagnostic line to stderr, provided Q7_DEBUG is set and not empty at the time of the
 * call.
 */
#include "flashwright/debug_output.h"

#include <cstdio>
#include <cstdlib>

void DebugOutput(std::string_view function, std::string_view text) {
  const char* on = std::getenv("Q7_DEBUG");
  if (!on || !*on) return;
  std::fprintf(stderr, "%.*s - %.*s\n", static_cast<int>(function.size()), function.data(),
               static_cast<int>(text.size()), text.data());
}
