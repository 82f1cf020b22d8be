#include "app/firmware_check.h"

#include <cstdio>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "kit/buttons.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "kit/tick_timers.h"
#include "app/splash_menu.h"

std::int16_t firmware_state = 0;
std::int16_t module_version = 0;

namespace {

// A link read with this bit set is no byte (0xFFFF when none waits, or an error).
constexpr std::uint16_t kNotAByteBit = 0x8000;

bool is_byte(std::uint16_t value) { return (value & kNotAByteBit) == 0; }

// The step's waits poll the link; the pause between polls keeps a waiting check
// from taking a whole processor (and lets a test's virtual clock move on).
void pause_between_polls() { host::sleep_ms(1); }

void start_timer(std::uint32_t ms) { start_tick_timer(kFirmwareTimerSlot, ms, kTimerOneShot); }
bool timer_expired() { return tick_timer_expired(kFirmwareTimerSlot) != 0; }

// A noisy line can answer a query with the image's version by chance, and can put
// a block request or the end of a download on the line that the module never sent:
// the version counts only when two queries in a row, each after the input was
// flushed, are answered with it, and a download ends only after its last block.
int version_agreements = 0;
int last_block_sent = -1;
int unanswered_queries = 0;
bool module_newer = false;

constexpr int kAgreementsToConfirm = 2;
constexpr int kUnansweredBeforeSaying = 3;

void confirm() {
  switch_guarded_rows(true);
  firmware_state = kFirmwareConfirmed;
  host::debug_printf("firmware check - the module reports version %d: confirmed", module_version);
}

// A request is answered with the block. Nothing waiting is dropped, before the
// block or after it: a module that answers at once has its next request in the
// input by the time the block is sent. Only the block already sent (asked again
// after a damaged copy) or the next one can be the module's request; any other
// byte is noise on the line and is passed over.
bool is_block_request(std::uint16_t b) {
  if (b >= kFirmwareBlocks) return false;
  const int block = static_cast<int>(b);
  return block == last_block_sent || block == last_block_sent + 1;
}

void answer_block_request(int b) {
  send_firmware_block(b);
  last_block_sent = b;
  start_timer(kFirmwareRequestTimeoutMs);
}

// The steps that wait (for an answer, a quiet line, the end of a period) are
// taken in slices, so that the main menu sees a key press within one pass of its
// loop: the first slice does what comes before the wait, each slice reads what
// the line holds, and the slice that ends the wait finishes the step.
std::int16_t waiting_in = -1;  // the state whose wait is under way
int bytes_arrived = 0;         // state 2's count

// The step of `state`, or as much of it as can be done without waiting; true when
// the step is finished.
bool advance(std::int16_t state) {
  const bool begun = waiting_in == state;
  waiting_in = -1;
  switch (state) {
    case 0:
      firmware_state = 1;
      version_agreements = 0;
      start_timer(1000);
      while (is_byte(read_module_byte()) && !timer_expired()) {
      }
      break;
    case 1: {
      if (!begun) {
        flush_module_input();
        send_module_byte(kFirmwareQueryVersion);
        start_timer(200);
      }
      const std::uint16_t b = read_module_byte();
      if (!is_byte(b)) {
        if (!timer_expired()) {
          waiting_in = state;
          return false;
        }
        ++unanswered_queries;
        version_agreements = 0;
        break;
      }
      unanswered_queries = 0;
      module_version = static_cast<std::int16_t>(b);
      if (module_version != image_version) {
        version_agreements = 0;
        firmware_state = 2;
      } else if (++version_agreements >= kAgreementsToConfirm) {
        firmware_state = 4;
      }
      break;
    }
    case 2:
      if (!begun) {
        start_timer(200);
        bytes_arrived = 0;
      }
      while (!timer_expired()) {
        if (!is_byte(read_module_byte())) {
          waiting_in = state;
          return false;
        }
        ++bytes_arrived;
      }
      if (bytes_arrived < 5) firmware_state = 3;
      break;
    case 3: {
      if (!begun) {
        send_module_byte(kFirmwareQueryVersion);
        start_timer(200);
      }
      bool answered = false;
      while (!answered && !timer_expired()) {
        const std::uint16_t b = read_module_byte();
        if (!is_byte(b)) {
          waiting_in = state;
          return false;
        }
        if (b == static_cast<std::uint16_t>(image_version)) {
          // Asked without a flush: the flushed queries of state 1 must say it.
          module_version = static_cast<std::int16_t>(b);
          answered = true;
        } else if (b == static_cast<std::uint16_t>(module_version)) {
          answered = true;
        }
      }
      firmware_state = !answered ? 1 : module_version == image_version ? 1 : 4;
      break;
    }
    case 4:
      module_newer = module_version > image_version;
      if (module_version == image_version) {
        confirm();
      } else {
        host::debug_printf("firmware check - the module reports version %d, the image is version %d%s",
                           module_version, image_version,
                           module_version < image_version ? ": downloading" : ": the module is newer");
        firmware_state = module_version < image_version ? 5 : 0;
      }
      break;
    case 5:
      // As with the blocks, what waits is dropped before the request, not after:
      // a module that answers at once would have its answer dropped too.
      flush_module_input();
      send_module_byte(kFirmwareStartDownload);
      start_timer(kFirmwareRequestTimeoutMs);
      firmware_state = 6;
      break;
    case 6: {
      if (timer_expired()) {
        firmware_state = 5;
        break;
      }
      const std::uint16_t b = read_module_byte();
      if (b == 0) {
        last_block_sent = -1;
        answer_block_request(0);
        firmware_state = 7;
      }
      break;
    }
    case 7: {
      const std::uint16_t b = read_module_byte();
      if (!is_byte(b)) {
        // A request lost on the line would otherwise stop the download for good.
        if (timer_expired()) {
          host::debug_out("firmware check - no block request within 2000 ms: asking for the download again");
          firmware_state = 5;
        }
        break;
      }
      if (is_block_request(b)) {
        answer_block_request(b);
      } else if (b == kFirmwareAllReceived && last_block_sent == kFirmwareBlocks - 1) {
        firmware_state = 8;
      }
      break;
    }
    case 8:
      if (!begun) {
        send_module_byte(kFirmwareAllReceived);
        start_timer(10);
      }
      if (!is_byte(read_module_byte()) && !timer_expired()) {
        waiting_in = state;
        return false;
      }
      firmware_state = 1;
      break;
    default: firmware_state = 0; break;
  }
  return true;
}

// Without a module there is nothing to check.
bool module_absent() {
  if (setup->vascular_module_present != 0) return false;
  switch_guarded_rows(true);
  firmware_state = kFirmwareConfirmed;
  return true;
}

}  // namespace

void start_firmware_check() {
  switch_guarded_rows(false);
  firmware_state = 0;
  waiting_in = -1;
  version_agreements = 0;
  unanswered_queries = 0;
  module_newer = false;
}

std::string_view firmware_problem_text() {
  if (firmware_state == kFirmwareConfirmed) return {};
  if (module_newer) return "Vascular module firmware newer than the image";
  if (unanswered_queries >= kUnansweredBeforeSaying) return "Vascular module not answering";
  return {};
}

void send_firmware_block(int b) {
  if (b < 0 || b >= kFirmwareBlocks) return;
  const FirmwareBlock block = firmware_block(b);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
  for (std::size_t i = 0; i < sizeof block; ++i) send_module_byte(bytes[i]);
  set_colors(0x10);
  // Two cells, so that a lower block asked for again does not keep a stale digit.
  char text[4];
  std::snprintf(text, sizeof text, "%-2d", b);
  put_text(text, 0, 78, fill_colour, text_colour);
}

void step_firmware_check() {
  if (module_absent()) return;
  while (!advance(firmware_state)) pause_between_polls();
}

void advance_firmware_check() {
  if (module_absent()) return;
  advance(firmware_state);
}

std::int16_t check_module_firmware() {
  switch_guarded_rows(false);
  firmware_state = 1;
  waiting_in = -1;
  version_agreements = 0;
  for (int i = 0; i < 10; ++i) {
    step_firmware_check();
    if (firmware_state == kFirmwareConfirmed) return 0;
    if (firmware_state == 4) break;
  }
  if (firmware_state != 4) return 1;
  step_firmware_check();
  return firmware_state == kFirmwareConfirmed ? 0 : 1;
}

void switch_guarded_rows(bool on) {
  ButtonDef* rows = main_menu_table();
  for (int i = 0; i < 4; ++i) rows[i].state = on ? kButtonOn : kButtonOff;
}
