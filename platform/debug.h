// Developer diagnostics ("winButton - ERROR: unknown pressed button state"), the
// program's debugger output. They go to stderr when Q7_DEBUG is set, and to the
// sinks that tests install to read them.
#pragma once

#include <functional>
#include <string_view>

namespace host {

void debug_out(std::string_view text);
// printf-style; the text is cut at 1024 characters.
void debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

using DebugSink = std::function<void(std::string_view)>;
// Installs a sink (an empty one removes it); it receives every message, whether
// or not Q7_DEBUG is set.
void set_debug_sink(DebugSink sink);
// Further sinks that listen beside the main one; returns a handle for removal.
int add_debug_listener(DebugSink sink);
void remove_debug_listener(int handle);

}  // namespace host
