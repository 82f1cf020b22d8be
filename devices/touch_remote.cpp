/*
 * Turns the bytes of two serial links, each on a COM port or an adapter port, into a touch point
 * and remote key codes. poll_touch drains the touch link into the decoder for the configured
 * controller, which keeps its place in touch_decoder between polls, and then publishes the result
 * for get_touch_state. The remote has no poll of its own: read_ir_key pulls bytes when asked and
 * remembers a half-received key until the next call.
 */
#include "devices/touch_remote.h"

#include "devices/com_ports.h"
#include "devices/multiport_adapter.h"
#include "kit/display.h"
#include "kit/hardware_setup.h"

TouchDecoder touch_decoder;
TouchPoint touch_point;

namespace {

int touch_kind() { return setup->touch_type & 3; }
bool serial_touch() { return touch_kind() == kTouchDynapro || touch_kind() == kTouchElotouch; }
bool touch_on_adapter() { return setup->touch_irq != 0; }

// The adapter's line setting for the DYNAPRO controller's 2400 baud.
constexpr std::uint16_t kDynaproAdapterSetting[5] = {5, 0, 3, 0, 4};
constexpr std::uint32_t kDynaproBaud = 2400;

// An empty link is told by bit 15, which a received byte cannot set. A closed adapter port reads
// as empty, so the pen lifts through the empty-poll count.
std::uint16_t read_touch_byte() {
  if (touch_on_adapter()) {
    if (touch_wcsc_port < 0) return kNoByteWaiting;
    return wcsc_receive_byte(WcscLink::kTouch, touch_wcsc_port);
  }
  return read_com_byte(touch_com);
}

void calibrate(TouchDecoder& d) {
  d.x = calibrate_touch_x(d.raw_x);
  d.y = calibrate_touch_y(d.raw_y);
}

// A byte of 0x80 or more outside a packet: a header, or the pen lifted.
void dynapro_sync(TouchDecoder& d, std::uint8_t b) {
  // A header leaves the index at 1, so the next byte arrives as number 2. Codes 0x80 to 0xBF lift
  // the pen and restart the count.
  if (b >= 0xC0) {
    d.header = b;
    return;
  }
  d.pen = 0;
  d.index = 0;
}

// Drops the packet in progress, but takes the byte as a new start if it is 'U'. The decoder passes
// its unexpected bytes here so that a packet beginning in the middle of a broken one is not lost.
void elotouch_reset(TouchDecoder& d, std::uint8_t b) {
  d.index = 0;
  if (b == 'U') {
    d.data = 0;
    d.index = 2;  // the poll and the decoder each advance it: byte 1 comes at 4
  }
}

constexpr std::uint8_t kIrLead = 0xFF;
// Room for one key given back by unread_ir_key; negative when empty.
std::int16_t ir_pushed_back = -1;
int ir_state = 0;
std::uint8_t ir_first = 0;

bool ir_on_adapter() { return setup->ir_remote_irq != 0; }
bool ir_has_transport() {
  if (!setup->ir_remote_enabled) return false;
  if (ir_on_adapter()) return ir_wcsc_port >= 0;
  return setup->ir_remote_port >= 1 && setup->ir_remote_port <= 9;
}

std::uint16_t read_ir_byte() {
  if (ir_on_adapter()) return wcsc_receive_byte(WcscLink::kIrRemote, ir_wcsc_port);
  return read_com_byte(ir_com);
}

}  // namespace

std::int16_t calibrate_touch_x(std::int16_t raw_x) {
  // Entry 0 is the offset and entry 1 the scale in ten-thousandths: offset 100 and scale 6400 turn
  // raw 1100 into 640. The product needs 32 bits, and the division drops the fraction.
  const std::int32_t v = (std::int32_t {raw_x} - touch_calibration[0]) * std::int32_t {touch_calibration[1]} / 10000;
  return static_cast<std::int16_t>(v);
}

std::int16_t calibrate_touch_y(std::int16_t raw_y) {
  const std::int32_t v = (std::int32_t {raw_y} - touch_calibration[2]) * std::int32_t {touch_calibration[3]} / 10000;
  return static_cast<std::int16_t>(v);
}

void decode_dynapro_byte(std::uint8_t b) {
  TouchDecoder& d = touch_decoder;
  if (d.index == 2) {
    // Data bytes stay below 0x80, so this one belongs to a new packet. The index goes back to 1
    // first, as if the byte had come at the start.
    if (b >= 0x80) {
      d.index = 1;
      dynapro_sync(d, b);
      return;
    }
    d.data = b;
    return;
  }
  if (d.index > 2) {
    if (b >= 0x80) {
      d.index = 1;
      dynapro_sync(d, b);
      return;
    }
    d.pen = 1;
    // The header carries the top three bits of each axis, Y in bits 0 to 2 and X in bits 3 to 5.
    // Header 0xCA, X byte 0x05 and Y byte 0x10 give raw_x 133 and raw_y 272.
    d.raw_y = static_cast<std::int16_t>(((d.header & 7) * 128) | b);
    d.raw_x = static_cast<std::int16_t>((((d.header >> 3) & 7) * 128) | (d.data & 0x7F));
    calibrate(d);
    d.index = 0;
    return;
  }
  if (b < 0x80) {
    d.index = 0;  // a data byte without its header
    return;
  }
  dynapro_sync(d, b);
}

void decode_elotouch_byte(std::uint8_t b) {
  TouchDecoder& d = touch_decoder;
  // Added before the switch, so the sum includes the current byte; a 'U' that starts a packet sets
  // it back to 0.
  d.data = static_cast<std::uint16_t>(d.data + b);
  ++d.index;
  switch (d.index & 0xFE) {
    case 0:
    case 2: elotouch_reset(d, b); return;
    case 4:
      if (b != 'T') elotouch_reset(d, b);
      return;
    case 6: d.status = b; return;
    case 8: d.x_low = b; return;
    case 10: d.x_high = b; return;
    case 12: d.y_low = b; return;
    case 14: d.y_high = b; return;
    case 16: return;
    case 18:
      if (b != 0) {
        elotouch_reset(d, b);
        return;
      }
      // With the checksum added the sum comes to 0 only when the checksum is the
      // sum of bytes 1..8, mod 256, less one; a sum of 0 mod 256 has no such byte.
      d.data = static_cast<std::uint16_t>(~static_cast<std::uint16_t>((d.data & 0xFF) - 2));
      return;
    default:
      // If bytes 1 to 8 add up to 0x50 mod 256, the step before left 0xFFB1, and a checksum of
      // 0x4F wraps it to 0.
      if (d.data != 0) {
        elotouch_reset(d, b);
        return;
      }
      d.pen = static_cast<std::int16_t>(d.status & 3);
      d.raw_x = static_cast<std::int16_t>(d.x_low | (d.x_high << 8));
      // The Y axis is turned over within the 12-bit range: 95 becomes 4000.
      d.raw_y = static_cast<std::int16_t>(4095 - (d.y_low | (d.y_high << 8)));
      calibrate(d);
      d.index = 0;
      return;
  }
}

void open_touch_port() {
  if (!serial_touch()) return;
  touch_decoder.pen = 0;
  if (touch_on_adapter()) {
    touch_wcsc_port = open_wcsc_port(setup->touch_port, setup->touch_irq);
    if (touch_wcsc_port >= 0 && touch_kind() == kTouchDynapro) {
      // In the adapter library's codes: 2400 baud, no parity, 8 data bits, one stop bit, DTR and
      // RTS on.
      const auto& s = kDynaproAdapterSetting;
      if (wcsc_set_port_characteristics(touch_wcsc_port, s[0], s[1], s[2], s[3], s[4]) != 0) {
        wcsc_close_port(WcscLink::kTouch, touch_wcsc_port);
        // The negative handle keeps the poll and close_touch_port away from the port just closed.
        touch_wcsc_port = -1;
      }
    }
  } else {
    const int port = static_cast<std::int8_t>(setup->touch_port & 0xFF);
    // A port that opened but could not be set up stays dead: left in its slot it
    // would be read by the 10 ms poll without its non-blocking set-up.
    if (open_com_port(touch_com, port) != 0) {
      close_com_port(touch_com);
    } else if (touch_kind() == kTouchDynapro && set_com_port_baud(touch_com, kDynaproBaud) != 0) {
      close_com_port(touch_com);
    }
  }
  touch_decoder.empty_polls = 0;
}

// Whatever the open left open is closed, even when the record has changed since.
void close_touch_port() {
  if (touch_wcsc_port >= 0) wcsc_close_port(WcscLink::kTouch, touch_wcsc_port);
  touch_wcsc_port = -1;
  close_com_port(touch_com);
}

void poll_touch() {
  if (!serial_touch()) return;
  TouchDecoder& d = touch_decoder;
  if (!touch_on_adapter() && !touch_com.is_open()) {
    touch_point.pen = 0;
    return;
  }
  bool any = false;
  for (std::uint16_t b; ((b = read_touch_byte()) & 0x8000) == 0;) {
    any = true;
    // Both decoders count on this step: DYNAPRO sees its bytes as 1, 2 and 3, while ELOTOUCH adds
    // a second step of its own.
    ++d.index;
    if (touch_kind() == kTouchDynapro)
      decode_dynapro_byte(static_cast<std::uint8_t>(b));
    else
      decode_elotouch_byte(static_cast<std::uint8_t>(b));
  }
  if (any) {
    d.empty_polls = 0;
  } else if (++d.empty_polls >= kTouchEmptyPollsToLift) {
    d.pen = 0;
    d.empty_polls = 0;
  }
  // Runs in the middle of a packet too; x and y then still hold the last complete one. Of several
  // packets drained in one poll, only the last is seen.
  touch_point = TouchPoint {d.x, d.y, d.pen};
}

std::int16_t get_touch_state(std::int16_t* x, std::int16_t* y) {
  *x = 0;
  *y = 0;
  if (!serial_touch() || !full_screen) return 0;
  *x = touch_point.x;
  *y = touch_point.y;
  return touch_point.pen;
}

std::int16_t open_ir_port() {
  if (!setup->ir_remote_enabled) return 0;
  ir_pushed_back = -1;
  ir_state = 0;
  if (ir_on_adapter()) {
    ir_wcsc_port = open_wcsc_port(setup->ir_remote_port, setup->ir_remote_irq);
    return ir_wcsc_port < 0 ? 1 : 0;
  }
  // Reported as ready, while ir_has_transport makes later reads return 0xFFFF.
  if (setup->ir_remote_port < 1 || setup->ir_remote_port > 9) return 0;  // a silent link
  if (open_com_port(ir_com, setup->ir_remote_port) != 0) {
    close_com_port(ir_com);
    return 1;
  }
  return 0;
}

void close_ir_port() {
  if (ir_wcsc_port >= 0) wcsc_close_port(WcscLink::kIrRemote, ir_wcsc_port);
  ir_wcsc_port = -1;
  close_com_port(ir_com);
}

// A key is a triple: 0xFF, a byte, and that byte's complement to 255. After 0xFF, the bytes 0x28
// and 0xD7 add up to 255 and give key 0x28 >> 3 = 5. A triple that does not add up is dropped and
// the search goes on.
std::uint16_t read_ir_key() {
  if (!ir_has_transport()) return 0xFFFF;
  if (ir_pushed_back >= 0) {
    const auto k = static_cast<std::uint16_t>(ir_pushed_back);
    ir_pushed_back = -1;
    return k;
  }
  for (;;) {
    const std::uint16_t r = read_ir_byte();
    if (r & 0x8000) return 0xFFFF;
    const auto b = static_cast<std::uint8_t>(r);
    // A zero byte is handed over at once and leaves the triple's state as it was.
    if (b == 0) return 0;
    switch (ir_state) {
      case 0:
        if (b == kIrLead) ir_state = 1;
        break;
      case 1:
        // Repeated lead bytes are absorbed here, so the first other byte becomes the key byte.
        if (b != kIrLead) {
          ir_first = b;
          ir_state = 2;
        }
        break;
      default:
        if (b == kIrLead) {
          ir_state = 1;
          break;
        }
        ir_state = 0;
        if (ir_first + b == 255) return static_cast<std::uint16_t>(ir_first >> 3);
        break;
    }
  }
}

void unread_ir_key(std::int16_t code) {
  // A second code given back before the next read replaces the first.
  if (ir_has_transport()) ir_pushed_back = code;
}
