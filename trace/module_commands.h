// The vascular module's command bytes, the command sender and the live packet
// reader shared by the acquisition screens.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// A live-data packet on the wire (module to program). Only the header has bit 7
// set. aux values are 9 bits (cuff pressures: aux1 RIGHT or the only cuff, aux2
// LEFT), channel values 14 bits; a channel value above 999 is a status value, not
// a sample.
#pragma pack(push, 1)
struct ModulePacket {
  std::uint8_t header;       // bit 7 set; bits 4..6 type; bits 0..1 aux1 bits 7..8; bits 2..3 aux2 bits 7..8
  std::uint8_t aux1_low;     // aux1 bits 0..6
  std::uint8_t aux2_low;     // aux2 bits 0..6
  std::uint8_t value1_high;  // value1 bits 7..13
  std::uint8_t value1_low;   // value1 bits 0..6
  std::uint8_t value2_high;  // value2 bits 7..13
  std::uint8_t value2_low;   // value2 bits 0..6
};
#pragma pack(pop)
static_assert(sizeof(ModulePacket) == 7);

inline constexpr std::uint16_t kStatusThreshold = 999;
inline constexpr std::uint16_t kStatusValueMask = 0x1FFF;

// Reader state and the decoded values; one per screen, so that no two screens
// share a half-read packet. The values stay valid until the next packet starts.
struct ModulePacketReader {
  std::int16_t state = 0;  // 0 waiting for a header, 1..6 data bytes expected
  std::uint16_t header = 0;
  std::int16_t aux1 = 0;
  std::int16_t aux2 = 0;
  std::int16_t value1 = 0;
  std::int16_t value2 = 0;
};

// Sends the low byte of command and then, when value is not negative, the low
// byte of value (-1: no value).
void send_module_command(std::int16_t command, std::int16_t value = -1);

// Consumes received bytes until a type-0 packet is complete (1; the values hold
// it) or no byte waits (0; the partial packet is kept for the next call).
int read_module_packet(ModulePacketReader& reader);

// The blood-pressure alignment screen's reader: packets start on headers of type 1
// (bits 4..5 = 01), every header resets the reader first, a data byte while no
// packet is under way ends the call, and an interrupted packet's values are kept.
int read_alignment_packet(ModulePacketReader& reader);

// One packet as the module sends it (for peers and tests).
ModulePacket encode_module_packet(unsigned type, std::uint16_t aux1, std::uint16_t aux2, std::uint16_t value1,
                                       std::uint16_t value2);

inline std::span<const std::uint8_t, 7> packet_bytes(const ModulePacket& p) {
  return std::span<const std::uint8_t, 7>(reinterpret_cast<const std::uint8_t*>(&p), 7);
}

// Whether a command byte is followed by a value byte.
constexpr bool module_command_takes_value(std::uint8_t command) {
  return command == 153 || command == 158 || command == 178 || command == 183 || (command >= 194 && command <= 197) ||
         command == 204 || command == 205 || command == 208;
}

// Command bytes. Where a channel has its own command, the LEFT (second) channel's
// is the RIGHT (first) channel's less 25.
namespace module_cmd {
inline constexpr std::uint8_t kStop = 0;
inline constexpr std::uint8_t kGainRight = 31;       // + gain 0..10
inline constexpr std::uint8_t kGainLeft = 6;         // + gain 0..10
inline constexpr std::uint8_t kBaselineRight = 178;  // value: baseline 0..255
inline constexpr std::uint8_t kBaselineLeft = 153;   // value: baseline 0..255
inline constexpr std::array<std::uint8_t, 11> kVolume = {78, 56, 57, 58, 59, 70, 71, 72, 73, 74, 75};
inline constexpr std::uint8_t kVolumeFollow = 21;    // sent by DOPPLER after each volume
inline constexpr std::uint8_t kSweepRate = 61;       // + rate 0..4
inline constexpr std::uint8_t kFilter = 208;         // value: LEFT code x 16 + RIGHT code
inline constexpr std::uint8_t kInvertOff = 48;
inline constexpr std::uint8_t kInvertOn = 49;
inline constexpr std::uint8_t kModePpg = 42;
inline constexpr std::uint8_t kModePvr = 44;
inline constexpr std::uint8_t kModeDoppler = 46;
inline constexpr std::uint8_t kModeBpAlignment = 47;
// Cuffs: inflate to target, inflate while held, stop inflating, deflate to target,
// deflate while held, stop deflating.
inline constexpr std::uint8_t kRightInflate = 90;
inline constexpr std::uint8_t kRightInflateHeld = 92;
inline constexpr std::uint8_t kRightInflateStop = 93;
inline constexpr std::uint8_t kRightDeflate = 91;
inline constexpr std::uint8_t kRightDeflateHeld = 94;
inline constexpr std::uint8_t kRightDeflateStop = 95;
inline constexpr std::uint8_t kLeftInflate = 84;
inline constexpr std::uint8_t kLeftInflateHeld = 86;
inline constexpr std::uint8_t kLeftInflateStop = 87;
inline constexpr std::uint8_t kLeftDeflate = 85;
inline constexpr std::uint8_t kLeftDeflateHeld = 88;
inline constexpr std::uint8_t kLeftDeflateStop = 89;
inline constexpr std::uint8_t kTargetRight = 183;  // value: mmHg
inline constexpr std::uint8_t kTargetLeft = 158;   // value: mmHg
// One cuff's commands for one direction, with the bit a program keeps while that
// cuff moves held: [inflate, deflate][RIGHT, LEFT].
struct Cuff {
  std::uint8_t to_target, held, stop, target;
  std::uint8_t held_bit;
};
inline constexpr Cuff kCuff[2][2] = {
    {{kRightInflate, kRightInflateHeld, kRightInflateStop, kTargetRight, 1},
     {kLeftInflate, kLeftInflateHeld, kLeftInflateStop, kTargetLeft, 2}},
    {{kRightDeflate, kRightDeflateHeld, kRightDeflateStop, kTargetRight, 4},
     {kLeftDeflate, kLeftDeflateHeld, kLeftDeflateStop, kTargetLeft, 8}}};
// Blood-pressure offset and span bytes of the record: right offset, right span,
// left offset, left span.
inline constexpr std::uint8_t kRightBpOffset = 194;
inline constexpr std::uint8_t kRightBpSpan = 195;
inline constexpr std::uint8_t kLeftBpOffset = 196;
inline constexpr std::uint8_t kLeftBpSpan = 197;
inline constexpr std::uint8_t kPressureLimitRight = 204;  // value: mmHg
inline constexpr std::uint8_t kPressureLimitLeft = 205;   // value: mmHg
// Output selection (the module link's select_outputs).
inline constexpr std::uint8_t kOutputLow1 = 20;
inline constexpr std::uint8_t kOutputLow2 = 45;
inline constexpr std::uint8_t kOutputHigh1 = 82;
inline constexpr std::uint8_t kOutputHigh2 = 98;
// Firmware: version query ("S"), download request ("R", the same byte as
// kOutputHigh1), end of download.
inline constexpr std::uint8_t kVersionQuery = 0x53;
inline constexpr std::uint8_t kDownloadRequest = 0x52;
inline constexpr std::uint8_t kDownloadEnd = 0xAA;
}  // namespace module_cmd
