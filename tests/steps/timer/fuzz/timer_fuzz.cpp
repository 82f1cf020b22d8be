// libFuzzer target: a TIMER record's symptom texts and a capture's choice words
// from any bytes, through the text read, the line layout and the name lookups.
// A text never reaches past its 31 bytes, a line never starts left of the
// screen, and the names are those of the tables or empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "records/symptom_names.h"
#include "steps/timer/timer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TimerStepRecord r {};
  std::memcpy(&r, data, std::min(size, sizeof r));
  TestCapture c {};
  if (size > sizeof r) std::memcpy(c.channel2, data + sizeof r, std::min<std::size_t>(size - sizeof r, 8));
  for (int i = 0; i < kTimerSymptoms; ++i) {
    const std::string_view text = symptom_text(r, i);
    if (text.size() > sizeof r.symptoms[i].text) std::abort();
    if (text.data() < r.symptoms[i].text || text.data() + text.size() > r.symptoms[i].text + 31) std::abort();
    const SymptomLayout l = layout_symptom_line(text);
    if (l.start < 0 || l.start > kSymptomEndColumn) std::abort();
    if (l.side >= 0 && l.side < l.start) std::abort();
    if (l.site >= 0 && l.site < l.start) std::abort();
    const int side = symptom_side(c, i);
    const int site = symptom_site(c, i);
    if (side < 0 || side > 3 || site < 0 || site > 7) std::abort();
    if (symptom_side_name(side).size() > 8 || symptom_site_name(side, site).size() > 8) std::abort();
  }
  return 0;
}
