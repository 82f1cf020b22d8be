/*
 * Sends one- and two-byte commands over the module link and rebuilds 7-byte live packets from the
 * bytes that come back. Both readers keep their place in a ModulePacketReader and share
 * take_data_byte, so a packet split over several calls is finished later. They differ in which
 * headers they accept and in what a stray data byte does.
 */
#include "trace/module_commands.h"

#include "devices/module_link.h"

void send_module_command(std::int16_t command, std::int16_t value) {
  send_module_byte(static_cast<std::uint8_t>(command & 0xFF));
  // Zero is a real value and is sent; only a negative one is left out.
  if (value >= 0) send_module_byte(static_cast<std::uint8_t>(value & 0xFF));
}

namespace {

// One data byte into the packet under way; 1 when it completed the packet.
int take_data_byte(ModulePacketReader& p, std::int16_t b) {
  switch (p.state) {
    case 1:
      // The header carries the top two bits: header bits 0..1 = 2 and a data byte of 44 give 44 +
      // 2 * 128 = 300.
      p.aux1 = static_cast<std::int16_t>(b + (p.header & 3) * 128);
      p.state = 2;
      return 0;
    case 2:
      p.aux2 = static_cast<std::int16_t>(b + ((p.header & 0x0C) / 4) * 128);
      p.state = 3;
      return 0;
    case 3:
      p.value1 = static_cast<std::int16_t>(b * 128);
      p.state = 4;
      return 0;
    case 4:
      p.value1 = static_cast<std::int16_t>(p.value1 + b);
      p.state = 5;
      return 0;
    case 5:
      p.value2 = static_cast<std::int16_t>(b * 128);
      p.state = 6;
      return 0;
    case 6:
      p.value2 = static_cast<std::int16_t>(p.value2 + b);
      p.state = 0;
      return 1;
    default:
      p.state = 0;
      return 0;
  }
}

}  // namespace

int read_module_packet(ModulePacketReader& p) {
  for (;;) {
    const std::uint16_t b = read_module_byte();
    if (b & 0x8000) {
      // Woken a packet's worth at a time: the one under way is whole by then,
      // and the setting stays as it is while the stream runs.
      expect_module_bytes(sizeof(ModulePacket));
      return 0;
    }
    if (b & 0x80) {
      if (p.state != 0) {
        // Only an interrupted packet is wiped; after a complete one state is already 0, so its
        // values outlast the next header byte.
        p.aux1 = p.aux2 = p.value1 = p.value2 = 0;
      }
      p.state = 0;
      p.header = b;
      if (((b >> 4) & 7) == 0) p.state = 1;
      continue;
    }
    if (p.state == 0) continue;
    if (take_data_byte(p, static_cast<std::int16_t>(b))) return 1;
  }
}

int read_alignment_packet(ModulePacketReader& p) {
  for (;;) {
    const std::uint16_t b = read_module_byte();
    if (b & 0x8000) return 0;
    if (b & 0x80) {
      p.state = 0;
      p.header = b;
      // Bit 6 is not tested, so type 5 passes as well as type 1.
      if (((b >> 4) & 3) == 1) p.state = 1;
      continue;
    }
    if (p.state == 0) return 0;
    if (take_data_byte(p, static_cast<std::int16_t>(b))) return 1;
  }
}

ModulePacket encode_module_packet(unsigned type, std::uint16_t aux1, std::uint16_t aux2, std::uint16_t value1,
                                       std::uint16_t value2) {
  // Masking keeps oversized values out of neighbouring bits. A value of 999 goes out as 7 and 103.
  aux1 &= 0x1FF;
  aux2 &= 0x1FF;
  value1 &= 0x3FFF;
  value2 &= 0x3FFF;
  return {static_cast<std::uint8_t>(0x80 | ((type & 7) << 4) | ((aux2 >> 7) << 2) | (aux1 >> 7)),
          static_cast<std::uint8_t>(aux1 & 0x7F),
          static_cast<std::uint8_t>(aux2 & 0x7F),
          static_cast<std::uint8_t>(value1 >> 7),
          static_cast<std::uint8_t>(value1 & 0x7F),
          static_cast<std::uint8_t>(value2 >> 7),
          static_cast<std::uint8_t>(value2 & 0x7F)};
}
