// libFuzzer target: the module firmware check and download with any bytes as the
// module's answers. However the line behaves, the check confirms the module only
// when its last two version queries, each sent after the input was flushed, were
// answered first with the image's version; it ends a download only after block 31
// went out whole; it never leaves its states, and the guarded main-menu rows are
// on exactly while it has confirmed.
//
// The input: the image's version, then the line in bursts (a length byte, its low
// five bits, and that many answer bytes, after which the line is quiet for one
// read). The check runs under the virtual clock, a step at a time as the main
// menu runs it, until the line has said everything and some steps more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/serial.h"
#include "app/firmware_check.h"
#include "kit/buttons.h"
#include "kit/hardware_setup.h"
#include "app/splash_menu.h"

namespace {

class Module : public host::SerialPeer {
 public:
  void receive_byte(std::uint8_t byte) override {
    received.push_back(byte);
    if (byte == kFirmwareQueryVersion) answer_to_query = -1;
  }
  int deliver_byte() override {
    if (line.empty()) return -1;
    const int b = line.front();
    line.pop_front();
    if (b >= 0 && answer_to_query == -1) answer_to_query = b;
    return b;
  }
  std::deque<int> line;              // -1: a read that finds nothing
  std::vector<std::uint8_t> received;
  int answer_to_query = -2;          // the first byte after the last query; -1 none yet
};

Module g_module;

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  host::install_virtual_clock(1'000'000);
  hardware_setup = default_setup();
  hardware_setup.vascular_module_present = 1;
  hardware_setup.vascular_irq = 0;
  hardware_setup.vascular_port = 1;
  host::attach_serial_peer(1, &g_module);
  if (open_module_port() != 0) std::abort();
  for (std::size_t i = 0; i < kFirmwareImageSize; ++i) firmware_image[i] = static_cast<std::uint8_t>(i * 37 + 11);
}

bool rows_are(std::uint8_t state) {
  const ButtonDef* rows = main_menu_table();
  for (int i = 0; i < 4; ++i)
    if (rows[i].state != state) return false;
  return true;
}

bool ends_with_last_block(const std::vector<std::uint8_t>& sent) {
  const FirmwareBlock last = firmware_block(kFirmwareBlocks - 1);
  if (sent.size() < sizeof last) return false;
  return std::memcmp(sent.data() + sent.size() - sizeof last, &last, sizeof last) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  set_up_once();
  image_version = data[0];
  g_module.line.clear();
  for (std::size_t i = 1; i < size;) {
    const std::size_t burst = data[i++] & 0x1F;
    for (std::size_t k = 0; k < burst && i < size; ++k) g_module.line.push_back(data[i++]);
    g_module.line.push_back(-1);
  }
  g_module.received.clear();
  g_module.answer_to_query = -2;
  start_firmware_check();

  std::vector<int> flushed_answers;  // the first answer to each query of state 1
  int quiet_steps = 0;
  for (int step = 0; step < 20000 && quiet_steps < 40; ++step) {
    const std::int16_t before = firmware_state;
    step_firmware_check();
    host::advance_clock_ms(1);
    if (g_module.line.empty()) ++quiet_steps;
    if (firmware_state < 0 || firmware_state > kFirmwareConfirmed) std::abort();
    if (before == 1) flushed_answers.push_back(g_module.answer_to_query);
    if (before != kFirmwareConfirmed && firmware_state == kFirmwareConfirmed) {
      const std::size_t n = flushed_answers.size();
      if (n < 2 || flushed_answers[n - 1] != image_version || flushed_answers[n - 2] != image_version) std::abort();
    }
    if (before == 7 && firmware_state == 8 && !ends_with_last_block(g_module.received)) std::abort();
    if (!rows_are(firmware_state == kFirmwareConfirmed ? kButtonOn : kButtonOff)) std::abort();
    (void)firmware_problem_text();
    if (firmware_state == kFirmwareConfirmed) break;
  }
  return 0;
}
