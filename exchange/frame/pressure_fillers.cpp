// Pressure steps: ONEPRES (type 2) and DUALPRES (11).
#include <algorithm>
#include <cstring>
#include <string>

#include "exchange/frame/step_fillers.h"
#include "pages/builder/text_generators.h"
#include "pages/formula.h"
#include "kit/fixed_text.h"

using namespace export_fill;

namespace {

constexpr std::size_t kLetterAt = 32, kXAt = 33, kYAt = 35, kFlagsAt = 37;
constexpr std::uint8_t kPressureFromResult = 0x20;
constexpr std::size_t kDelimexResultChars = 4;

// Shifts the text to the start of its field, so "  120" becomes "120". The remainder is zeroed and
// one byte is kept for the terminator.
void drop_leading_blanks(char* field, std::size_t size) {
  // The text is copied out first because a view would still point into the field that is cleared
  // next.
  const std::string kept(trim_leading_blanks({field, strnlen(field, size)}));
  std::memset(field, 0, size);
  std::memcpy(field, kept.data(), std::min(kept.size(), size - 1));
}

// Letter B with prefix "pm" and mark 40 sets pmB to 40 and pmBv to sample 40 of channel 1. A mark
// outside the samples still sets pmB but leaves pmBv as it was.
void set_mark(const ExportWork& work, const char* prefix, char letter, int mark) {
  set_letter_variable(prefix, letter, mark);
  if (mark >= 0 && mark < work.test.sample_count && mark < kCaptureSamples)
    set_letter_variable(prefix, letter, work.test.channel1[mark], "v");
}

int fill_pressure(ExportWork& work, int loaded, ExportFamily family, bool dual) {
  if (!loaded) return 0;
  const char letter = static_cast<char>(u8(work, kLetterAt));
  const std::uint8_t flags = u8(work, kFlagsAt);
  // Taken before the DUALPRES branch below may replace the result with the label.
  const std::string value = pressure_entry_value(work.test);
  // The letter picks the page entry, C being entry 2. The entry is reset first so that nothing
  // from an earlier step with the same letter remains. Another letter skips the entry and the
  // variables, yet the export field is still filled.
  if (letter >= 'A' && letter <= 'Z') {
    PagePressureEntry& e = work.header.pressures[letter - 'A'];
    e = PagePressureEntry {};
    e.x = s16(work, kXAt);
    e.y = s16(work, kYAt);
    e.flags = flags;
    set_text(e.value, value);
  }
  const int f = export_byte(work);
  char* result = reinterpret_cast<char*>(work.test.result);
  if (!dual) {
    set_letter_variable("p", letter, formula_value(label_text(work)));
    set_letter_variable("tp", letter, seconds_since_exam(work));
    drop_leading_blanks(work.test.output_label, sizeof work.test.output_label);
    if (export_field_in_range(family, f)) set_slot_strings(work.record_out.slot(f), {label_text(work)});
    return 0;
  }
  // With bit 0x20 clear the output label is the pressure, and it replaces the result so that the
  // field below shows the label. With the bit set the result stands.
  if (!(flags & kPressureFromResult)) {
    set_letter_variable("p", letter, formula_value(label_text(work)));
    const std::string label(label_text(work));
    std::memset(result, 0, sizeof work.test.result);
    std::memcpy(result, label.data(), label.size());
  } else {
    set_letter_variable("p", letter, formula_value(result_text(work)));
  }
  set_mark(work, "pm", letter, work.test.mark1);
  set_mark(work, "pn", letter, work.test.mark2);
  set_letter_variable("tp", letter, seconds_since_exam(work));
  drop_leading_blanks(result, sizeof work.test.result);
  if (export_field_in_range(family, f)) {
    std::string_view r = result_text(work);
    // The cut comes after the blanks are dropped, so they do not use up the four characters: "
    // 120/80" is exported as "120/".
    if (family == ExportFamily::kDelimex) r = r.substr(0, std::min(r.size(), kDelimexResultChars));
    set_slot_strings(work.record_out.slot(f), {r});
  }
  return 0;
}

}  // namespace

int fill_delimex_onepres(ExportWork& work, int loaded) {
  return fill_pressure(work, loaded, ExportFamily::kDelimex, false);
}
int fill_delimex_dualpres(ExportWork& work, int loaded) {
  return fill_pressure(work, loaded, ExportFamily::kDelimex, true);
}
int fill_dicom_onepres(ExportWork& work, int loaded) { return fill_pressure(work, loaded, ExportFamily::kDicom, false); }
int fill_dicom_dualpres(ExportWork& work, int loaded) { return fill_pressure(work, loaded, ExportFamily::kDicom, true); }
