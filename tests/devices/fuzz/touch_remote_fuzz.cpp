// libFuzzer target: the touch screen's and the remote's byte streams. Byte 0
// picks the controller (bit 0) and the bytes per poll (bits 1..4); the rest is the
// line. Whatever came first, the decoders stay in range and resynchronise: a good
// packet (after bytes that end any packet, for ELOTOUCH) and a good remote triple
// are decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "devices/touch_remote.h"
#include "platform/serial.h"
#include "kit/display.h"
#include "kit/hardware_setup.h"

namespace {

// Plays the device end of a serial line from a queue; -1 tells the reader that nothing is waiting.
// Bytes the program sends are ignored.
class Line : public host::SerialPeer {
 public:
  void receive_byte(std::uint8_t) override {}
  int deliver_byte() override {
    if (bytes.empty()) return -1;
    const int b = bytes.front();
    bytes.pop_front();
    return b;
  }
  std::deque<std::uint8_t> bytes;
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool elotouch = data[0] & 1;
  // Gives 1 to 16 bytes per poll. A first byte of 0x07 means ELOTOUCH with 3 + 1 = 4 bytes.
  const std::size_t per_poll = 1 + ((data[0] >> 1) & 15);
  // The lines are static because they are attached once and their addresses must stay valid for
  // every later run.
  static Line touch_line;
  static Line ir_line;
  static bool attached = false;
  if (!attached) {
    host::attach_serial_peer(3, &touch_line);
    host::attach_serial_peer(4, &ir_line);
    attached = true;
  }
  // Settings, decoder and queues are set afresh on each run, so a result depends on this input
  // alone and can be reproduced.
  hardware_setup = default_setup();
  setup->touch_type = elotouch ? kTouchElotouch : kTouchDynapro;
  setup->touch_irq = 0;
  setup->touch_port = 3;
  setup->ir_remote_enabled = 1;
  setup->ir_remote_irq = 0;
  setup->ir_remote_port = 4;
  touch_calibration[0] = 0;
  touch_calibration[1] = 10000;
  touch_calibration[2] = 0;
  touch_calibration[3] = 10000;
  full_screen = 1;
  touch_decoder = TouchDecoder {};
  touch_line.bytes.clear();
  ir_line.bytes.clear();
  open_touch_port();
  if (open_ir_port() != 0) std::abort();

  for (std::size_t i = 1; i < size; i += per_poll) {
    // Small chunks split packets across polls, so the decoder has to keep its place between calls.
    for (std::size_t k = i; k < size && k < i + per_poll; ++k) touch_line.bytes.push_back(data[k]);
    poll_touch();
    check(touch_point.pen == touch_decoder.pen && touch_point.x == touch_decoder.x && touch_point.y == touch_decoder.y);
    if (elotouch) {
      check(touch_decoder.pen >= 0 && touch_decoder.pen <= 3);
    } else {
      check(touch_decoder.pen == 0 || touch_decoder.pen == 1);
      // Each axis has ten bits, three in the first byte and seven in its own. For the good packet
      // 0xC9 gives 1 to both, so x is 128 + 5 = 133 and y is 128 + 64 = 192.
      check(touch_decoder.raw_x >= 0 && touch_decoder.raw_x <= 1023);
      check(touch_decoder.raw_y >= 0 && touch_decoder.raw_y <= 1023);
    }
  }
  const std::vector<std::uint8_t> good =
      elotouch ? std::vector<std::uint8_t> {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 'U', 'T', 1, 0, 1, 0, 0, 0, 0, 0x55}
               : std::vector<std::uint8_t> {0xC9, 0x05, 0x40};
  touch_line.bytes.insert(touch_line.bytes.end(), good.begin(), good.end());
  poll_touch();
  check(touch_decoder.pen == 1);
  check(touch_decoder.raw_x == (elotouch ? 256 : 133));
  // ELOTOUCH counts y from the other end, so a sent 0 becomes 4095.
  check(touch_decoder.raw_y == (elotouch ? 4095 : 192));

  ir_line.bytes.assign(data + 1, data + size);
  // Reads until 0xFFFF, which means the queue is empty.
  for (std::uint16_t k; (k = read_ir_key()) != 0xFFFF;) check(k <= 31);
  // The leading 0xFF ends any half-read triple, and 0xBF is the complement of 0x40.
  ir_line.bytes = {0xFF, 0x40, 0xBF};
  check(read_ir_key() == 8);
  check(read_ir_key() == 0xFFFF);
  close_touch_port();
  close_ir_port();
  return 0;
}
