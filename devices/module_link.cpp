/*
 * Sends and receives single bytes over the transport that the hardware record selects, and turns
 * output codes into select bytes. Because each call works out the transport again, the record must
 * stay the same from open_module_port to close_module_port, or the close would go to another
 * transport than the open.
 */
#include "devices/module_link.h"

#include "devices/com_ports.h"
#include "devices/multiport_adapter.h"
#include "kit/hardware_setup.h"
#include "kit/message_box.h"

std::uint16_t output_code = 0;

namespace {

enum class Transport { kNone, kAdapter, kCom };

Transport transport() {
  if (setup->vascular_module_present == 0) return Transport::kNone;
  // A non-zero IRQ wins over the port number, which then goes to the adapter and may lie outside 1
  // to 9.
  if (setup->vascular_irq != 0) return Transport::kAdapter;
  if (setup->vascular_port >= 1 && setup->vascular_port <= 9) return Transport::kCom;
  return Transport::kNone;
}

}  // namespace

std::int16_t open_module_port() {
  switch (transport()) {
    case Transport::kNone: return 0;
    case Transport::kAdapter:
      module_wcsc_port = open_wcsc_port(setup->vascular_port, setup->vascular_irq);
      return module_wcsc_port < 0 ? 1 : 0;
    case Transport::kCom:
      if (open_com_port(module_com, setup->vascular_port) != 0) {
        message_box("Failed to Open Vascular COM port, exiting.", "Error", kMbOk);
        return 1;
      }
      return 0;
  }
  return 0;
}

void close_module_port() {
  switch (transport()) {
    case Transport::kNone: break;
    case Transport::kAdapter:
      wcsc_close_port(WcscLink::kModule, module_wcsc_port);
      module_wcsc_port = -1;
      break;
    case Transport::kCom: close_com_port(module_com); break;
  }
}

void send_module_byte(std::uint8_t byte) {
  switch (transport()) {
    case Transport::kNone: break;
    case Transport::kAdapter: wcsc_send_byte(WcscLink::kModule, module_wcsc_port, byte); break;
    case Transport::kCom:
      module_com.set_wake_threshold(1);
      write_com_byte(module_com, byte);
      break;
  }
}

std::uint16_t read_module_byte() {
  switch (transport()) {
    case Transport::kNone: return kNoByteWaiting;
    case Transport::kAdapter: return wcsc_receive_byte(WcscLink::kModule, module_wcsc_port);
    case Transport::kCom: return read_com_byte(module_com);
  }
  return kNoByteWaiting;
}

void flush_module_input() {
  // A received byte is at most 0xFF, so bit 15 is set only in the no-byte value; without a link
  // the loop ends at its first read.
  while ((read_module_byte() & 0x8000) == 0) {
  }
  expect_module_bytes(1);
}

void expect_module_bytes(int bytes) {
  if (transport() == Transport::kCom) module_com.set_wake_threshold(bytes);
}

// Code 17 holds 1 in its low three bits and 2 in the next three, and sends 20, then 98. A pair
// value of 0 or above 2 sends nothing.
void select_outputs(std::uint16_t code) {
  output_code = code;
  if (setup->auto_cuff_select == 0) return;
  const unsigned first = code & 7;
  const unsigned second = (code >> 3) & 7;
  if (first == 1) send_module_byte(kSelectFirstPair1);
  if (first == 2) send_module_byte(kSelectFirstPair2);
  if (second == 1) send_module_byte(kSelectSecondPair1);
  if (second == 2) send_module_byte(kSelectSecondPair2);
}

// With 17 stored this sends 45. A second call sends 45 again instead of switching back, because
// the stored code still names output 1.
void select_other_output_low() {
  const unsigned first = output_code & 7;
  if (first == 1) send_module_byte(kSelectFirstPair2);
  if (first == 2) send_module_byte(kSelectFirstPair1);
}

void select_other_output_high() {
  const unsigned second = (output_code >> 3) & 7;
  if (second == 1) send_module_byte(kSelectSecondPair2);
  if (second == 2) send_module_byte(kSelectSecondPair1);
}
