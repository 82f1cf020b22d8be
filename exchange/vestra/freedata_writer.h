// What one patient adds to c:\temp\freedata: a sample run and a header for each
// exported waveform step, and after the steps a block for each group of
// pressure slots that holds a value. The bytes are gathered in memory so that
// the patient goes into the stream whole or not at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/test_capture.h"

inline constexpr int kVestraPressureSlots = 70;
inline constexpr int kVestraFirstSlotByte = 128;

struct VestraPatientStream {
  std::string id;                  // identification text of the patient's pages
  std::vector<std::uint8_t> bytes;
  // Three right-aligned characters per slot; empty until a step stores one.
  std::array<std::string, kVestraPressureSlots> slots;
};

// One data byte, 15 written as 15 0.
void write_freedata_byte(VestraPatientStream& s, std::uint8_t byte);
// A name of the table as it stands (no name holds the escape byte).
void write_vestra_name(VestraPatientStream& s, int index);

// The waveform writers, by test type: 1 DUALPVR and 8 ONEPVR, 5 DUALPPG and 9
// ONEPPG, 6 DOPPLER, 12 VRT. `export_byte` names the location (1 + its index);
// `gain_scale` is the step record's gain-scale byte. False when the step writes
// nothing (flag bit 0, export byte 0 or past the name table, another type).
bool write_vestra_waveform(VestraPatientStream& s, int type, const TestCapture& test, std::uint8_t export_byte,
                           std::uint8_t gain_scale);
bool write_vestra_dualpvr(VestraPatientStream& s, const TestCapture& test, std::uint8_t export_byte, std::uint8_t gain_scale);
bool write_vestra_onepvr(VestraPatientStream& s, const TestCapture& test, std::uint8_t export_byte, std::uint8_t gain_scale);
bool write_vestra_dualppg(VestraPatientStream& s, const TestCapture& test, std::uint8_t export_byte, std::uint8_t gain_scale);
bool write_vestra_oneppg(VestraPatientStream& s, const TestCapture& test, std::uint8_t export_byte, std::uint8_t gain_scale);
bool write_vestra_doppler(VestraPatientStream& s, const TestCapture& test, std::uint8_t export_byte, std::uint8_t gain_scale);
bool write_vestra_vrt(VestraPatientStream& s, const TestCapture& test, std::uint8_t export_byte, std::uint8_t gain_scale);

// The pressure stores of 2 ONEPRES and 11 DUALPRES: export bytes 128..197 name
// slots 0..69. False when the byte names no slot.
bool store_vestra_pressure(VestraPatientStream& s, const TestCapture& test, std::uint8_t export_byte);
bool store_vestra_onepres(VestraPatientStream& s, const TestCapture& test, std::uint8_t export_byte);
bool store_vestra_dualpres(VestraPatientStream& s, const TestCapture& test, std::uint8_t export_byte);

// The text a pressure step stores: its label, else its cuff value ("***" above 999).
std::string vestra_pressure_text(const TestCapture& test);

// After the steps: one block per group of slots that holds a text.
void write_pressure_blocks(VestraPatientStream& s);
