/*
 * Turns the input lines into key ids and drives the row selects and the volume pulses from one
 * shadow byte. read_keypad is a state machine meant to be called again and again: it finds a key's
 * bank, confirms doubtful codes, repeats the id while the key is held, then waits for a quiet
 * release. Its confirm and release phases share one tick timer slot and never overlap. Key reads
 * and row writes go either to ports, after open_dio_driver, or to the SUSI library, which is
 * loaded at first use.
 */
#include "devices/front_panel.h"

#include <cstdio>
#include <string>

#include "platform/debug.h"
#include "platform/dio.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "kit/buttons.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "kit/tick_timers.h"

std::uint8_t dio_out_byte = 0x0C;
int dio_unavailable = 0;
std::int8_t susi_state = -1;

namespace {

constexpr std::int16_t C = kKeypadConfirm;
constexpr std::uint8_t kRowBits = 0x03;
constexpr std::uint8_t kCountLine = 0x04;
constexpr std::uint8_t kResetLine = 0x08;
constexpr int kNoKeyLines = 15;
constexpr int kKeypadSlot = 2;
constexpr std::uint32_t kReleaseQuietMs = 15;
constexpr std::uint32_t kConfirmMs = 60;

// The keypad scan.
int pending_code = 0;
int current_key = 0;
int bank_offset = 0;
bool release_wait = false;

host::DynamicLibrary susi_library;
std::int16_t susi_last_written = -1;

// LoadLibrary's name: without an extension ".dll" is implied.
constexpr const char* kSusiLibrary = "c:\\programs\\Susi.dll";

std::uint16_t in_port() { return setup->dio_in_port; }
std::uint16_t out_port() { return setup->dio_out_port; }

void select_rows(int rows) {
  dio_out_byte = static_cast<std::uint8_t>((dio_out_byte & ~kRowBits) | rows);
  write_dio_out();
}

// A code looked up in the bank of the key being identified.
int look_up(int a) {
  const std::int16_t entry = keypad_map[bank_offset + a];
  if (entry == -1) return -1;
  current_key = entry & 0xFF;
  if (entry & kKeypadConfirm) {
    start_tick_timer(kKeypadSlot, kConfirmMs, kTimerOneShot);
    pending_code = a;
    return -1;
  }
  return current_key;
}

// Dropping the key that waited for confirmation drops it as the current key too:
// kept, it would be reported as held by the next call without ever being confirmed.
void cancel_pending() {
  pending_code = 0;
  current_key = 0;
}

template <class F>
F susi_function(const char* name) {
  F f = susi_library.is_open() ? susi_library.function<F>(name) : nullptr;
  if (!f) {
    const std::string text = std::string(name) + " not found";
    message_box(text, "SUSI Error", kMbOk);
  }
  return f;
}

using SusiBool = int (*)();
using SusiInitial = int (*)(std::uint32_t);
using SusiReadMulti = int (*)(std::uint32_t, std::uint32_t*);
using SusiWriteMulti = int (*)(std::uint32_t, std::uint32_t);

void susi_initialise() {
  if (susi_state != -1) return;
  // Set before the first step, so every early return below leaves the state at failed and later
  // keypad reads do not repeat the message boxes.
  susi_state = 0;
  if (!susi_library.is_open() && !susi_library.open(host::host_path(kSusiLibrary))) {
    host::debug_printf("susi - %s: %s", kSusiLibrary, susi_library.last_error().c_str());
    message_box("No SUSI.DLL found", "SUSI Error", kMbOk);
    return;
  }
  const auto init = susi_function<SusiBool>("SusiInit");
  if (!init || init() == 0) return;
  const auto available = susi_function<SusiBool>("SusiIOAvailable");
  if (!available || available() == 0) return;
  const auto initial = susi_function<SusiInitial>("SusiIOInitial");
  if (!initial || initial(0) == 0) return;
  susi_state = 1;
}

}  // namespace

// clang-format off
const std::int16_t keypad_map[32] = {
    // first bank: row select 1
    -1, -1, -1, 6, -1, -1, -1, 2 | C, -1, -1, -1, 5 | C, 4, 3 | C, 1 | C, -1,
    // second bank: row select 2
    -1, -1, -1, 7, -1, -1, -1, 8 | C, -1, 10, 12, 9 | C, 11, 14 | C, 13 | C, -1,
};
// clang-format on

std::uint8_t inportb(std::uint16_t port) {
  if (port == 0 || !host::dio_ports_open()) return 0xFF;
  const int b = host::dio_read(port);
  if (b < 0) {
    host::debug_out("Error occured during inportb while talking to DIO driver.\n");
    return 0xFF;
  }
  return static_cast<std::uint8_t>(b);
}

void outportb(std::uint16_t port, std::uint8_t value) {
  if (port == 0 || !host::dio_ports_open()) return;
  if (!host::dio_write(port, value)) host::debug_out("Error occured during outportb while talking to DIO driver\n");
}

// There is no driver service to start here: the grant of the two ports is the
// whole of it, and a refusal does not go away by waiting.
void open_dio_driver() {
  if (host::dio_ports_open()) return;
  std::string why;
  if (host::open_dio_ports(in_port(), out_port(), why)) return;
  std::fprintf(stderr, "q7win: DIO: %s\n", why.c_str());
  host::debug_printf("open_dio_driver - %s", why.c_str());
  message_box("DIO: Couldn't access DIO Driver, Please ensure driver is loaded, or set all 3 DIO parameters to 0.", "",
              kMbOk);
  dio_unavailable = 1;
}

int read_dio_in() {
  if (setup->dio_type == kDioSusi) return susi_read_inputs();
  if (dio_unavailable) return kNoKeyLines;
  int b = inportb(in_port());
  // The printer port's busy input, bit 7, reads inverted, and the four lines sit in bits 4 to 7:
  // 0x7F becomes 0xFF and then 15, no key.
  if (setup->dio_type == kDioLpt) b = (b ^ 0x80) >> 4;
  return b & 15;
}

void write_dio_out() {
  if (setup->dio_type == kDioSusi) {
    susi_write_outputs(dio_out_byte);
    return;
  }
  if (!dio_unavailable) outportb(out_port(), dio_out_byte);
}

int read_keypad() {
  if (setup->auto_cuff_select) return -1;
  int a = read_dio_in();

  // After a release the lines must read no key for 15 ms before a new key counts, and contact
  // bounce starts the time again. The call that sees the time expire still reports nothing.
  if (release_wait) {
    if (tick_timer_expired(kKeypadSlot))
      release_wait = false;
    else if (a != kNoKeyLines)
      start_tick_timer(kKeypadSlot, kReleaseQuietMs, kTimerOneShot);
    return -1;
  }

  // Flagged codes have one line low and plain codes two, so a two-line key whose lines do not drop
  // together first looks like a flagged one. pending_code can double as the state because code 0
  // has no entry.
  if (pending_code != 0) {
    if (!tick_timer_expired(kKeypadSlot)) {
      // Within the 60 ms a code without an entry or another flagged one is ignored, but a plain
      // one wins at once: in the first bank 7 followed by 3 reports key 6.
      const std::int16_t entry = keypad_map[bank_offset + a];
      if (entry == -1 || (entry & kKeypadConfirm)) return -1;
      cancel_pending();
      return look_up(a);
    }
    // The key was never reported, so its end needs no release wait.
    if (a == kNoKeyLines) {
      cancel_pending();
      select_rows(0);
      return -1;
    }
    if (a == pending_code) {
      pending_code = 0;
      return current_key;
    }
    // A different code at the end is judged afresh, with its own 60 ms if it is flagged.
    cancel_pending();
    return look_up(a);
  }

  if (a == kNoKeyLines) {
    select_rows(0);
    if (current_key != 0) {
      current_key = 0;
      release_wait = true;
      start_tick_timer(kKeypadSlot, kReleaseQuietMs, kTimerOneShot);
    }
    return -1;
  }
  // Any code other than 15 counts as the same key still held, so a move to another key is seen
  // only after a release.
  if (current_key != 0) return current_key;

  // A new key: which bank holds it. The rows are set, not added to: a bank left
  // selected by a key that found no entry must not become both rows at once.
  select_rows(1);
  a = read_dio_in();
  bank_offset = 0;
  if (a == kNoKeyLines) {
    select_rows(2);
    a = read_dio_in();
    bank_offset = 16;
    if (a == kNoKeyLines) {
      select_rows(0);
      return -1;
    }
  }
  return look_up(a);
}

// The reset pulse puts the counter at its start, then n low pulses step it. A negative step goes
// the long way round, which relies on a wrap at 64: -1 takes 63 pulses and -15 takes 49. The
// shadow keeps both lines high; only the value written goes low.
void pulse_volume(int n) {
  if (n > 15) n = 15;
  if (n < -15) n = -15;
  if (n < 0) n += 64;
  dio_out_byte |= kCountLine | kResetLine;
  outportb(out_port(), static_cast<std::uint8_t>(dio_out_byte & ~kResetLine));
  delay_100us(1);
  outportb(out_port(), dio_out_byte);
  delay_100us(1);
  for (int i = 0; i < n; ++i) {
    outportb(out_port(), static_cast<std::uint8_t>(dio_out_byte & ~kCountLine));
    delay_100us(1);
    outportb(out_port(), dio_out_byte);
    delay_100us(1);
  }
}

int susi_read_inputs() {
  if (susi_state != 1) susi_initialise();
  if (susi_state != 1) return kNoKeyLines;
  const auto read = susi_function<SusiReadMulti>("SusiIOReadMulti");
  if (!read) return kNoKeyLines;
  std::uint32_t v = 0;
  read(0x0F, &v);
  return static_cast<int>(v & 15);
}

void susi_write_outputs(std::int16_t value) {
  // The test for -1 is needed because -1 also ends in 0xFF and would swallow a first write of
  // 0xFF.
  if ((value & 0xFF) == (susi_last_written & 0xFF) && susi_last_written != -1) return;
  susi_last_written = value;
  if (susi_state != 1) susi_initialise();
  if (susi_state != 1) return;
  if (const auto write = susi_function<SusiWriteMulti>("SusiIOWriteMulti"))
    write(0x0F, static_cast<std::uint32_t>(value & 0x0F));
}

// SusiUnInit must run before the library is closed, as its code lies there. A failed state of 0 is
// left alone, so no new attempt follows.
void susi_close() {
  if (susi_state == 1) {
    susi_state = -1;
    if (const auto uninit = susi_function<SusiBool>("SusiUnInit")) uninit();
  }
  susi_library.close();
}

void reset_front_panel() {
  pending_code = 0;
  current_key = 0;
  bank_offset = 0;
  release_wait = false;
  dio_out_byte = 0x0C;
  dio_unavailable = 0;
  host::close_dio_ports();
  susi_library.close();
  susi_state = -1;
  susi_last_written = -1;
}

// Codes 101 to 114 must stay in step with kFirstKeyCode and kLastKeyCode. In those rows the last
// number takes each value from 1 to 14 once, the range of read_keypad's ids.
ButtonDef keypad_test_buttons[] = {
    {1, 220, 420, 420, 470, BUTTON_LABEL("EXIT"), kKeyEsc, 100, 17},
    {1, 142, 10, 232, 85, BUTTON_LABEL("BACK"), 0, 101, 9},
    {1, 264, 10, 374, 85, BUTTON_LABEL("PROBE"), 0, 102, 12},
    {1, 407, 10, 497, 85, BUTTON_LABEL("NEXT"), 0, 103, 10},
    {1, 142, 125, 217, 200, BUTTON_LABEL("\x18"), 0, 104, 7},
    {1, 227, 125, 302, 200, BUTTON_LABEL("\x18"), 0, 105, 5},
    {1, 312, 125, 387, 200, BUTTON_LABEL("\x18"), 0, 106, 3},
    {1, 397, 125, 497, 200, BUTTON_LABEL("SIDE"), 0, 107, 14},
    {1, 142, 225, 217, 300, BUTTON_LABEL("\x19"), 0, 108, 8},
    {1, 227, 225, 302, 300, BUTTON_LABEL("\x19"), 0, 109, 6},
    {1, 312, 225, 387, 300, BUTTON_LABEL("\x19"), 0, 110, 4},
    {1, 397, 225, 497, 300, BUTTON_LABEL("INV."), 0, 111, 11},
    {1, 152, 310, 252, 385, BUTTON_LABEL("DEF."), 0, 112, 2},
    {1, 274, 310, 374, 385, BUTTON_LABEL("INF."), 0, 113, 1},
    {1, 397, 310, 497, 410, BUTTON_LABEL("CAP."), 0, 114, 13},
    BUTTON_TABLE_END,
};

namespace {

constexpr int kKeypadExit = 100;
constexpr int kFirstKeyCode = 101;
constexpr int kLastKeyCode = 114;

// The search stops at a row with a negative left edge, so BUTTON_TABLE_END must stay last.
ButtonDef* keypad_test_row(int code) {
  for (ButtonDef* row = keypad_test_buttons; row->left >= 0; ++row)
    if (row->code == code) return row;
  return nullptr;
}

}  // namespace

void run_keypad_test() {
  set_colors(0x10);
  clear_screen();
  draw_buttons(keypad_test_buttons);
  text_colour = 11;
  out_text_xy(320, 105, "Cuff Selector");
  out_text_xy(179, 212, "Volume");
  out_text_xy(264, 212, "Gain");
  out_text_xy(349, 212, "Base");
  for (;;) {
    // A positive code is a press and the same code negated its release: 103 draws that row
    // pressed, -103 draws it normal again.
    const std::int16_t r = wait_button(keypad_test_buttons);
    if (r == kKeypadExit) {
      wait_release(keypad_test_buttons);
      return;
    }
    if (r >= kFirstKeyCode && r <= kLastKeyCode) {
      draw_button_pressed(keypad_test_row(r));
    } else if (r <= -kFirstKeyCode && r >= -kLastKeyCode) {
      draw_button_normal(keypad_test_row(-r));
    }
  }
}
