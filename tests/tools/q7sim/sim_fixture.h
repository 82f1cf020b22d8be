// The module link of the program talking to an in-process simulated module on
// COM1, under the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "kit/hardware_setup.h"
#include "trace/module_commands.h"
#include "tests/devices/link_fixture.h"
#include "tools/q7sim/sim_peer.h"
#include "tests/support/module_config.h"

namespace q7test {

struct Packet {
  std::uint64_t time_us;
  int aux1, aux2, value1, value2;
};

class SimLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::install_virtual_clock(1'000'000);
    q7test::configure_module_on_com1();
    setup->auto_cuff_select = 1;
  }
  void TearDown() override {
    close_module_port();
    sim.reset();
    host::remove_virtual_clock();
  }

  // Starts the module (options as given) and opens the link to it.
  void start(const q7sim::SimOptions& options = {}) {
    close_module_port();
    sim.reset();
    sim = std::make_unique<q7sim::AttachedModule>(1, options);
    ASSERT_EQ(open_module_port(), 0);
  }
  q7sim::VascularModule& module() { return sim->module(); }

  void send(std::initializer_list<int> bytes) {
    for (int b : bytes) send_module_byte(static_cast<std::uint8_t>(b));
  }

  // Runs for `ms` milliseconds of virtual time, reading packets as a live screen
  // does once a millisecond.
  std::vector<Packet> collect(int ms) {
    std::vector<Packet> out;
    for (int i = 0; i < ms; ++i) {
      host::advance_clock_ms(1);
      while (read_module_packet(reader) == 1) {
        out.push_back({host::micros(), reader.aux1, reader.aux2, reader.value1, reader.value2});
      }
    }
    return out;
  }

  // The bytes that arrive within `ms` milliseconds.
  std::vector<int> bytes_within(int ms) {
    std::vector<int> out;
    for (int i = 0; i < ms; ++i) {
      host::advance_clock_ms(1);
      for (std::uint16_t b; ((b = read_module_byte()) & 0x8000) == 0;) out.push_back(b);
    }
    return out;
  }

  // The first byte to arrive within `ms` milliseconds, or -1.
  int next_byte(int ms) {
    for (int i = 0; i <= ms; ++i) {
      const std::uint16_t b = read_module_byte();
      if ((b & 0x8000) == 0) return b;
      host::advance_clock_ms(1);
    }
    return -1;
  }

  static int range(const std::vector<Packet>& packets, int Packet::*field) {
    if (packets.empty()) return 0;
    int lo = 1 << 30, hi = -(1 << 30);
    for (const auto& p : packets) {
      lo = std::min(lo, p.*field);
      hi = std::max(hi, p.*field);
    }
    return hi - lo;
  }

  MessageLog messages;
  std::unique_ptr<q7sim::AttachedModule> sim;
  ModulePacketReader reader;
};

}  // namespace q7test
