// The alignment screens on the headless instrument with the module on COM1: the
// simulated one, or a scripted one sending the packets the test gives it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "kit/hardware_setup.h"
#include "trace/module_commands.h"
#include "tests/devices/link_fixture.h"
#include "tests/support/module_config.h"
#include "tests/support/screen.h"
#include "tools/q7sim/sim_peer.h"

namespace q7test {

class AlignmentTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    configure_module_on_com1();
    ASSERT_EQ(save_setup(), 0);
  }
  void TearDown() override {
    close_module_port();
    host::attach_serial_peer(1, nullptr);
    sim.reset();
    ScreenTest::TearDown();
  }

  void start_sim(const q7sim::SimOptions& options = {}) {
    sim = std::make_unique<q7sim::AttachedModule>(1, options);
    ASSERT_EQ(open_module_port(), 0);
  }
  void start_scripted() {
    host::attach_serial_peer(1, &scripted);
    ASSERT_EQ(open_module_port(), 0);
  }
  q7sim::VascularModule& module() { return sim->module(); }

  // Lets the bytes on the line reach the module.
  void settle() {
    host::advance_clock_ms(200);
    module().advance(host::micros());
  }
  // The commands the simulated module received: command and value (-1 none).
  std::vector<std::pair<int, int>> commands() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& c : sim->module().command_log()) out.emplace_back(c.command, c.value);
    return out;
  }

  static std::vector<std::uint8_t> alignment_packets(int count, int value1, int aux1, int value2, int aux2) {
    std::vector<std::uint8_t> bytes;
    const ModulePacket p = encode_module_packet(1, static_cast<std::uint16_t>(aux1), static_cast<std::uint16_t>(aux2),
                                                static_cast<std::uint16_t>(value1), static_cast<std::uint16_t>(value2));
    for (int i = 0; i < count; ++i) {
      const auto b = packet_bytes(p);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
  }

  std::unique_ptr<q7sim::AttachedModule> sim;
  ScriptedPeer scripted;
};

}  // namespace q7test
