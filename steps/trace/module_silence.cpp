/*
 * Reports once when packets have stopped for kModuleSilenceMs and once more when they resume.
 * start_module_silence must run first; the watch then carries the last packet's time and the shown
 * flag from call to call.
 */
#include "steps/trace/module_silence.h"

#include "platform/clock.h"
#include "platform/debug.h"

void start_module_silence(ModuleSilence& watch) {
  watch.last_packet_ms = host::tick_ms();
  watch.shown = false;
}

std::optional<std::string_view> watch_module_silence(ModuleSilence& watch, bool packet,
                                                     std::string_view status_text) {
  const std::uint32_t now = host::tick_ms();
  if (packet) {
    watch.last_packet_ms = now;
    if (watch.shown) {
      watch.shown = false;
      host::debug_out("live screen - the vascular module is sending again");
      return status_text;
    }
    return std::nullopt;
  }
  // The shown flag keeps later calls in the same silence quiet.
  if (!watch.shown && now - watch.last_packet_ms >= kModuleSilenceMs) {
    watch.shown = true;
    host::debug_out("live screen - the vascular module has sent nothing for 2 s");
    return kModuleSilentText;
  }
  return std::nullopt;
}
