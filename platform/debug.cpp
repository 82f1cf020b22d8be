/*
 * Hands a message to the main sink, then to the listeners in order of their handles, then to
 * stderr if Q7_DEBUG asks for it. One lock guards the sinks and keeps messages from mixing.
 */
#include "platform/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace host {
namespace {

std::mutex g_lock;
DebugSink g_sink;
std::map<int, DebugSink> g_listeners;
int g_next_listener = 1;

bool to_stderr() {
  // The environment is read once, at the first message; unset, empty and "0" all mean off.
  static const bool on = [] {
    const char* v = std::getenv("Q7_DEBUG");
    return v && *v && std::string_view(v) != "0";
  }();
  return on;
}

}  // namespace

void debug_out(std::string_view text) {
  // Held while the sinks run, so a sink must not log or add or remove sinks: the mutex is not
  // recursive.
  std::lock_guard guard(g_lock);
  if (g_sink) g_sink(text);
  for (auto& [id, listener] : g_listeners) listener(text);
  if (to_stderr()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  }
}

void debug_printf(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  debug_out(buf);
}

void set_debug_sink(DebugSink sink) {
  std::lock_guard guard(g_lock);
  g_sink = std::move(sink);
}

}  // namespace host

namespace host {

int add_debug_listener(DebugSink sink) {
  std::lock_guard guard(g_lock);
  const int id = g_next_listener++;
  g_listeners[id] = std::move(sink);
  return id;
}

void remove_debug_listener(int handle) {
  std::lock_guard guard(g_lock);
  g_listeners.erase(handle);
}

}  // namespace host
