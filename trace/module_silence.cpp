/*
 * Remembers when the last packet came, reports once when two seconds pass without one and once
 * when packets return, and arms a wake time for the moment the silence falls due.
 */
#include "trace/module_silence.h"

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/wake_sources.h"

namespace {

// A screen that waits for its line still gets its pass when the silence is due.
constexpr int kSilenceWakeId = 0x7200;

void wake_at_silence(const ModuleSilence& watch) {
  host::set_wake_time(kSilenceWakeId, watch.last_packet_ms + kModuleSilenceMs);
}

}  // namespace

void start_module_silence(ModuleSilence& watch) {
  watch.last_packet_ms = host::tick_ms();
  watch.shown = false;
  wake_at_silence(watch);
}

std::optional<std::string_view> watch_module_silence(ModuleSilence& watch, bool packet,
                                                     std::string_view status_text) {
  const std::uint32_t now = host::tick_ms();
  if (packet) {
    watch.last_packet_ms = now;
    wake_at_silence(watch);
    if (watch.shown) {
      watch.shown = false;
      host::debug_out("live screen - the vascular module is sending again");
      return status_text;
    }
    return std::nullopt;
  }
  // The unsigned difference survives a wrap of the tick: from 0xFFFFFF00 to 0x6D0 is 2000 ms, just
  // enough. The shown flag keeps later passes from returning the text again.
  if (!watch.shown && now - watch.last_packet_ms >= kModuleSilenceMs) {
    watch.shown = true;
    host::debug_out("live screen - the vascular module has sent nothing for 2 s");
    return kModuleSilentText;
  }
  return std::nullopt;
}
