// The alignment screens on the headless instrument with the module on COM1: the
// simulated one, or a scripted one sending the packets the test gives it.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/step_program.h"

namespace q7test {

class AlignmentTest : public StepProgramTest {
 protected:
  void SetUp() override {
    StepProgramTest::SetUp();
    ASSERT_EQ(save_setup(), 0);
  }

  // Lets the bytes on the line reach the module.
  void settle() {
    host::advance_clock_ms(200);
    module().advance(host::micros());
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
};

}  // namespace q7test
