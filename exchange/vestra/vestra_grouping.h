// From free-data entries to tests: codes, the measures taken from runs, one
// group per test of a patient, the order records are filled in, and fitting runs
// to the width a record holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "exchange/vestra/freedata.h"

// The entry's test code from (TEST, LOC, PRBE), or 0xFF.
std::uint8_t lookup_vestra_code(const FreeDataEntry& entry);

// Whether a candidate of code `d` joins a group of code `e`, raising `e` when
// pressures and waveforms combine.
bool vestra_codes_agree(int& e, int d);

// Looks up every code, takes the refill, outflow and carotid measures, and groups
// the entries (stream order) into tests: group_codes[g] is test g's code.
void form_vestra_tests(std::span<const std::uint8_t> stream, std::vector<VestraEntry>& entries,
                       std::vector<int>& group_codes);

// By group, then LOC; equal keys keep their order.
void sort_freedata_entries(std::vector<VestraEntry>& entries);

// On sorted entries: per group and LOC only the last keeps its group.
void keep_latest_entries(std::vector<VestraEntry>& entries);

// Cuts the start of every grouped waveform run longer than its test's code keeps.
void fit_freedata_entries(std::span<const std::uint8_t> stream, std::vector<VestraEntry>& entries,
                          const std::vector<int>& group_codes);
