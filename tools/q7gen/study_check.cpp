// The faults of a study file that the program's readers would refuse or trip over.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pages/builder/print_format.h"
#include "dispatch/program_dispatch.h"
#include "kit/fixed_text.h"
#include "records/study_file.h"
#include "tools/q7gen/study_text.h"

namespace q7gen {
namespace {

constexpr std::size_t kRecord = kStudyRecordSize;

// Bytes each step program reads of a record, and where its switch-off byte is.
struct StepLayout {
  std::uint8_t type;
  std::size_t bytes;
  std::size_t switch_off;  // 0: none
  const LegacyFields* legacy;
};

// A step whose layout has a legacy table gets its old fields converted before its settings are
// judged. The timer has no switch-off byte, so it counts as running whatever it holds.
constexpr StepLayout kStepLayouts[] = {
    {kTestDualPvr, 213, 211, nullptr}, {kTestOnePres, 66, 61, &kOnePresLegacyFields},
    {kTestDualPpg, 197, 195, nullptr}, {kTestDoppler, 204, 199, &kDopplerLegacyFields},
    {kTestLineEdit, 206, 203, nullptr}, {kTestDualPres, 61, 56, nullptr},
    {kTestTimer, 288, 0, nullptr},
};
// Types the step list keeps although no program runs them; their switch-off bytes.
constexpr std::pair<std::uint8_t, std::size_t> kProgramlessTypes[] = {{8, 212}, {9, 196}, {12, 200}, {14, 254}};

// Null means that no step program runs the type, which includes the page records.
const StepLayout* step_layout(std::uint8_t type) {
  for (const StepLayout& l : kStepLayouts)
    if (l.type == type) return &l;
  return nullptr;
}

std::int16_t s16(const std::uint8_t* r, std::size_t at) { return static_cast<std::int16_t>(r[at] | r[at + 1] << 8); }

std::string where(std::size_t i) { return "record " + std::to_string(i) + ": "; }

// The print format of a text or THERMO record, as the page builder would take it.
const char* format_fault(const std::uint8_t* r) {
  // The typed views need a whole StudyRecord, so r must point at kRecord readable bytes.
  StudyRecord rec;
  std::memcpy(rec.bytes, r, kRecord);
  if (r[0] == kRecordText) {
    const auto t = record_as<TextPageRecord>(rec);
    return print_format_fault(text_of(t.format), t.mode == 0 ? PrintKind::kText : PrintKind::kValue);
  }
  if (r[0] == kTestThermo) return print_format_fault(text_of(record_as<ThermoPageRecord>(rec).format), PrintKind::kText);
  return nullptr;
}

// The columns taken are first up to, but not including, first + columns.
struct PanelUse {
  std::size_t record;
  int first, columns;
};

// Panel letter, first column and width of the waveform records.
bool panel_of(const std::uint8_t* r, char& letter, int& first, int& columns) {
  // The letter is at byte 32 in each of these layouts, but the column words move with the type.
  // For other types the outputs stay as they were.
  switch (r[0]) {
    case kTestDoppler:
      letter = static_cast<char>(r[32]);
      first = s16(r, 51);
      columns = s16(r, 49);
      return true;
    case kTestDualPpg:
    case kTestOnePpg:
    case kTestVrt:
      letter = static_cast<char>(r[32]);
      first = s16(r, 47);
      columns = s16(r, 45);
      return true;
    case kTestDualPvr:
    case kTestOnePvr:
      letter = static_cast<char>(r[32]);
      first = s16(r, 61);
      columns = s16(r, 59);
      return true;
    default: return false;
  }
}

}  // namespace

// Collects faults instead of stopping at the first one. It returns early only where going on would
// read past the data: no full header, or fewer records than the header counts. A step_mark of 1
// also turns on the checks of panels and pressure entries.
std::vector<std::string> check_study(std::span<const std::uint8_t> bytes, std::uint8_t step_mark) {
  std::vector<std::string> faults;
  if (bytes.size() < kRecord) return {"the file is shorter than its header record"};
  if (bytes.size() % kRecord) faults.push_back("the file is not a whole number of records");
  auto record = [&](std::size_t i) { return bytes.data() + i * kRecord; };
  auto checked = [&](std::size_t i) {
    StudyRecord r;
    std::memcpy(r.bytes, record(i), kRecord);
    return check_study_record(r) == 0;
  };

  const std::uint8_t* h = record(0);
  if (!checked(0)) faults.push_back(where(0) + "checksum");
  if (s16(h, 34) != 0) faults.push_back(where(0) + "format word is not 0");
  if (s16(h, 36) != 300) faults.push_back(where(0) + "record size word is not 300");
  const int count = s16(h, 32);
  if (count < 0 || count > kMaxStudySteps) faults.push_back(where(0) + "step count outside 0..200");
  // A bad count is reported but clamped, so the records that can be checked still are: 250 checks
  // 200 steps and -3 checks none.
  const std::size_t n = static_cast<std::size_t>(std::clamp(count, 0, kMaxStudySteps));
  // The header is record 0 and is not counted, so a count of 2 needs three records, 900 bytes.
  if (bytes.size() < (n + 1) * kRecord) {
    faults.push_back("the file holds fewer records than the header counts");
    return faults;
  }

  // Each map keeps the first record that used a letter, so that a duplicate can name it. Panels
  // and pressure entries have separate maps and may share a letter.
  std::map<char, std::size_t> panel_letters, entry_letters;
  std::vector<PanelUse> columns_used;
  // The step list: runs of consecutive records of one type that a program runs.
  int group_type = -1;
  std::vector<std::size_t> group;
  // Checks the finished group two by two, then empties it. A group of records 3, 4 and 5 reports
  // the odd count and compares 3 with 4; record 5 has no partner and is not compared.
  auto close_group = [&]() {
    if (group_type >= 0 && is_pair_test_type(static_cast<std::uint8_t>(group_type))) {
      if (group.size() % 2) faults.push_back(where(group.front()) + "a pair program's group has an odd step count");
      for (std::size_t k = 0; k + 1 < group.size(); k += 2) {
        const std::uint8_t* right = record(group[k]);
        const std::uint8_t* left = record(group[k + 1]);
        // Bytes 2 to 7 hold the side, padded to six characters, and the site follows at byte 8.
        // The site comparison stops at a terminator, so bytes behind it do not matter.
        if (std::memcmp(right + 2, "RIGHT ", 6) != 0 || std::memcmp(left + 2, " LEFT ", 6) != 0 ||
            std::strncmp(reinterpret_cast<const char*>(right + 8), reinterpret_cast<const char*>(left + 8), 24) != 0)
          faults.push_back(where(group[k]) + "not a RIGHT and LEFT pair of one site");
      }
    }
    group.clear();
    group_type = -1;
  };

  for (std::size_t i = 1; i <= n; ++i) {
    const std::uint8_t* r = record(i);
    if (!checked(i)) faults.push_back(where(i) + "checksum");
    const std::uint8_t type = r[0];
    // Records after the end record are not examined, even if the header counts them. The end
    // record's own checksum has been tested by now.
    if (type == kRecordEnd) break;
    const StepLayout* layout = step_layout(type);
    bool runs = false;
    if (layout) {
      runs = !layout->switch_off || r[layout->switch_off] == 0;
      if (runs) {
        if (r[1] != step_mark) faults.push_back(where(i) + "step mark is not " + std::to_string(step_mark));
        // The legacy conversion edits its input, so it gets a copy and the file's bytes stay as
        // they are.
        std::vector<std::uint8_t> copy(r, r + layout->bytes);
        if (layout->legacy) fix_legacy_step_record(copy, *layout->legacy);
        if (!step_settings_in_range(type, copy)) faults.push_back(where(i) + "a setting is out of range");
      }
    } else if (auto it = std::find_if(std::begin(kProgramlessTypes), std::end(kProgramlessTypes),
                                      [&](auto& p) { return p.first == type; });
               it != std::end(kProgramlessTypes)) {
      // Such a step is accepted only when switched off, that is, with a non-zero byte here.
      if (r[it->second] == 0) faults.push_back(where(i) + "type " + std::to_string(type) + " has no step program");
    } else if (type != kRecordText && type != kRecordGraphic && type != kRecordFormulas && type != kRecordLines) {
      faults.push_back(where(i) + "type " + std::to_string(type) + " ends the page builder");
    }
    // The old group has to be closed before this record joins a new one. A switched-off step or
    // page record between two halves of a pair therefore splits them into two groups of one, each
    // reported as odd.
    if (!runs || type != group_type || group.empty() || group.back() + 1 != i) close_group();
    if (runs) {
      group_type = type;
      group.push_back(i);
    }

    // A service study's records set the module up; they make no page.
    char letter = 0;
    int first = 0, width = 0;
    if (step_mark == 1 && panel_of(r, letter, first, width)) {
      if (letter < 'A' || letter > 'L') faults.push_back(where(i) + "panel letter outside A..L");
      else if (auto [it, fresh] = panel_letters.emplace(letter, i); !fresh)
        faults.push_back(where(i) + "panel " + letter + " is also record " + std::to_string(it->second) + "'s");
      // The end is exclusive: first 2952 with width 8 ends at 2960 and passes.
      if (first < 0 || first % 8 || first + width > 2960)
        faults.push_back(where(i) + "panel columns outside 0..2959 or not starting on a multiple of 8");
      // Panels that only touch do not overlap: with columns 0 to 79 taken, a panel may start at
      // 80, but one starting at 72 is reported.
      for (const PanelUse& u : columns_used)
        if (first < u.first + u.columns && u.first < first + width)
          faults.push_back(where(i) + "panel columns overlap record " + std::to_string(u.record) + "'s");
      columns_used.push_back({i, first, width});
    }
    if (step_mark == 1 && (type == kTestOnePres || type == kTestDualPres)) {
      const char e = static_cast<char>(r[32]);
      if (e < 'A' || e > 'Z') faults.push_back(where(i) + "pressure entry letter outside A..Z");
      else if (auto [it, fresh] = entry_letters.emplace(e, i); !fresh)
        faults.push_back(where(i) + "pressure entry " + e + " is also record " + std::to_string(it->second) + "'s");
    }
    if (type == kRecordText && r[37] == 0) faults.push_back(where(i) + "a text with no condition never shows");
    if (const char* fault = format_fault(r)) faults.push_back(where(i) + "print format refused: " + fault);
    if (type == kRecordGraphic && r[52] != 0) faults.push_back(where(i) + "graphic kind is not 0");
    // Only the low two bits select the mode, so 0x06 also counts as mode 2.
    if (type == kTestLineEdit && (r[36] & 3) == 2) faults.push_back(where(i) + "notes mode 2 stops the page builder");
    // In these four layouts x and y are the words at bytes 32 and 34.
    if (type == kRecordText || type == kRecordGraphic || type == kTestTimer || type == kTestLineEdit) {
      const int x = s16(r, 32), y = s16(r, 34);
      if (x < 0 || x >= 2400 || y < 0 || y >= 3150) faults.push_back(where(i) + "position off the page");
    }
  }
  // No later record follows to close the last group, so its pairs would go unchecked without this
  // call.
  close_group();
  return faults;
}

}  // namespace q7gen
