#include "devices/firmware_check.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "devices/module_link.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "shell/buttons.h"
#include "shell/draw.h"
#include "shell/hardware_setup.h"
#include "shell/splash_menu.h"
#include "shell/tick_timers.h"

std::int16_t firmware_state = 0;
std::int16_t module_version = 0;
std::int16_t image_version = 0;
std::uint8_t firmware_image[kFirmwareImageSize] = {};

namespace {

// A link read with this bit set is no byte (0xFFFF when none waits, or an error).
constexpr std::uint16_t kNotAByteBit = 0x8000;

bool is_byte(std::uint16_t value) { return (value & kNotAByteBit) == 0; }

// The step's waits poll the link; the pause between polls keeps a waiting check
// from taking a whole processor (and lets a test's virtual clock move on).
void pause_between_polls() { host::sleep_ms(1); }

void start_timer(std::uint32_t ms) { start_tick_timer(kFirmwareTimerSlot, ms, kTimerOneShot); }
bool timer_expired() { return tick_timer_expired(kFirmwareTimerSlot) != 0; }

// The first byte within the timer's period, or "no byte".
std::uint16_t wait_for_byte() {
  for (;;) {
    const std::uint16_t b = read_module_byte();
    if (is_byte(b) || timer_expired()) return b;
    pause_between_polls();
  }
}

void confirm() {
  switch_guarded_rows(true);
  firmware_state = kFirmwareConfirmed;
  host::debug_printf("firmware check - the module reports version %d: confirmed", module_version);
}

// A request is answered with the block. Whatever is still waiting is dropped
// before the block goes out rather than after it: a module that answers at once
// has its next request in the input by the time the block is sent, and dropping
// that would leave the download waiting for a request that never comes again.
void answer_block_request(int b) {
  flush_module_input();
  send_firmware_block(b);
  start_timer(kFirmwareRequestTimeoutMs);
}

void step(std::int16_t state) {
  switch (state) {
    case 0:
      firmware_state = 1;
      start_timer(1000);
      while (is_byte(read_module_byte()) && !timer_expired()) {
      }
      break;
    case 1: {
      flush_module_input();
      send_module_byte(kFirmwareQueryVersion);
      start_timer(200);
      const std::uint16_t b = wait_for_byte();
      if (!is_byte(b)) break;
      module_version = static_cast<std::int16_t>(b);
      firmware_state = module_version == image_version ? 4 : 2;
      break;
    }
    case 2: {
      start_timer(200);
      int arrived = 0;
      while (!timer_expired()) {
        if (is_byte(read_module_byte()))
          ++arrived;
        else
          pause_between_polls();
      }
      if (arrived < 5) firmware_state = 3;
      break;
    }
    case 3: {
      send_module_byte(kFirmwareQueryVersion);
      start_timer(200);
      bool answered = false;
      while (!answered && !timer_expired()) {
        const std::uint16_t b = read_module_byte();
        if (!is_byte(b)) {
          pause_between_polls();
        } else if (b == static_cast<std::uint16_t>(image_version)) {
          module_version = static_cast<std::int16_t>(b);
          answered = true;
        } else if (b == static_cast<std::uint16_t>(module_version)) {
          answered = true;
        }
      }
      firmware_state = answered ? 4 : 1;
      break;
    }
    case 4:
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
      if (b < kFirmwareBlocks) {
        answer_block_request(b);
      } else if (b == kFirmwareAllReceived) {
        firmware_state = 8;
      }
      break;
    }
    case 8:
      send_module_byte(kFirmwareAllReceived);
      start_timer(10);
      wait_for_byte();
      firmware_state = 1;
      break;
    default: firmware_state = 0; break;
  }
}

}  // namespace

bool load_firmware_image() {
  const std::string path = host::host_path(kFirmwareFilePath);
  const auto bytes = host::read_file(path, kFirmwareFileSize + 1);
  if (!bytes) {
    std::fprintf(stderr, "q7win: cannot read the module firmware image %s (%s); the program ends.\n",
                 kFirmwareFilePath, path.c_str());
    return false;
  }
  if (bytes->size() != kFirmwareFileSize) {
    if (bytes->size() > kFirmwareFileSize)
      std::fprintf(stderr, "q7win: the module firmware image %s (%s) is longer than %zu bytes; the program ends.\n",
                   kFirmwareFilePath, path.c_str(), kFirmwareFileSize);
    else
      std::fprintf(stderr, "q7win: the module firmware image %s (%s) is %zu bytes long, not %zu; the program ends.\n",
                   kFirmwareFilePath, path.c_str(), bytes->size(), kFirmwareFileSize);
    return false;
  }
  FirmwareImage file;
  std::memcpy(&file, bytes->data(), sizeof file);
  image_version = file.version;
  std::memcpy(firmware_image, file.blocks, sizeof firmware_image);
  return true;
}

void start_firmware_check() {
  switch_guarded_rows(false);
  firmware_state = 0;
}

std::uint16_t block_crc16(const std::uint8_t* data, int length, std::uint8_t block) {
  std::uint16_t crc = 0;
  const auto add = [&crc](std::uint8_t byte) {
    std::uint16_t x = static_cast<std::uint16_t>(byte ^ (crc & 0xFF));
    x = static_cast<std::uint16_t>((x ^ (x << 4)) & 0xFF);
    crc = static_cast<std::uint16_t>((crc >> 8) ^ (x << 8) ^ (x << 3) ^ (x >> 4));
  };
  add(block);
  for (int i = 0; i < length; ++i) add(data[i]);
  return crc;
}

FirmwareBlock firmware_block(int b) {
  FirmwareBlock out {};
  out.block = static_cast<std::uint8_t>(b);
  std::memcpy(out.data, firmware_image + static_cast<std::size_t>(b) * kFirmwareBlockSize, kFirmwareBlockSize);
  const std::uint16_t crc = block_crc16(out.data, kFirmwareBlockSize, out.block);
  out.crc_high = static_cast<std::uint8_t>(crc >> 8);
  out.crc_low = static_cast<std::uint8_t>(crc & 0xFF);
  return out;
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
  if (setup->vascular_module_present == 0) {
    switch_guarded_rows(true);
    firmware_state = kFirmwareConfirmed;
    return;
  }
  step(firmware_state);
}

std::int16_t check_module_firmware() {
  switch_guarded_rows(false);
  firmware_state = 1;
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
