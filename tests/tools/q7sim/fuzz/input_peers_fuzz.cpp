// libFuzzer target: control lines of the simulated touch screen, remote and front
// panel, each line given to all three, with time passing between lines. Every
// line is answered ("ok", a status or "error: ..."); the remote never sends a 0
// (the program takes it for "no key" and lets a held key go), the panel's counter
// stays in its six bits and its idle input lines read high.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/front_panel_sim.h"
#include "tools/q7sim/input_peers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::install_virtual_clock();
  q7sim::TouchScreenPeer dynapro(q7sim::TouchController::kDynapro, {40, 6900, 25, 5100});
  q7sim::TouchScreenPeer elotouch(q7sim::TouchController::kElotouch, {0, 0, -300, 32767});
  q7sim::IrRemotePeer remote;
  host::SimFrontPanel panel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    for (q7sim::InputPeer* peer : {static_cast<q7sim::InputPeer*>(&dynapro), static_cast<q7sim::InputPeer*>(&elotouch),
                                   static_cast<q7sim::InputPeer*>(&remote)}) {
      const std::string reply = peer->apply_line(line);
      if (line.find_first_not_of(" \t\r") != std::string_view::npos && reply.empty()) std::abort();
    }
    const std::string reply = panel.apply_line(line);
    if (line.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos && reply.empty()) std::abort();
    host::advance_clock_ms(static_cast<std::uint32_t>(line.size() * 7));
    const std::uint64_t now = host::micros();
    for (int b; (b = remote.deliver(now)) >= 0;)
      if (b == 0) std::abort();
    while (dynapro.deliver(now) >= 0) {
    }
    while (elotouch.deliver(now) >= 0) {
    }
    panel.write_output(static_cast<std::uint8_t>(line.size()));
    if (panel.volume() < 0 || panel.volume() > 63) std::abort();
    // Port wiring: the unused high lines; parallel-port wiring: the error line.
    const std::uint8_t in = panel.read_input();
    if ((in & 0xF0) != 0xF0 && !(in & 0x08)) std::abort();
    start = end + 1;
  }
  host::remove_virtual_clock();
  return 0;
}
