// A live screen tells the operator when the vascular module stops sending: after
// two seconds without a packet its status line says so, and the next packet puts
// the screen's own status text back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr std::uint32_t kModuleSilenceMs = 2000;
inline constexpr std::string_view kModuleSilentText = "Vascular module not sending";

struct ModuleSilence {
  std::uint32_t last_packet_ms = 0;
  bool shown = false;
};

// The screen has just started listening.
void start_module_silence(ModuleSilence& watch);
// One pass of the screen's loop; `packet` when a packet completed in it. The text
// the screen's status line must show now (kModuleSilentText, or its own text back),
// or nothing when the line stays as it is.
std::optional<std::string_view> watch_module_silence(ModuleSilence& watch, bool packet,
                                                     std::string_view status_text);
