// Any template over a record of plausible fields, with part of the record taken
// from the input too: output names must stay plain components of at most 8 + 3
// characters, and nothing may be read outside the record's slots or the
// capture's samples (the sanitizers watch).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "exchange/delimex/delim_template.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kRecordSize = 20695;
constexpr std::string_view kMarker = "\xFF\xFE";

void set_slot(std::vector<std::uint8_t>& record, int field, std::string_view strings) {
  std::memcpy(record.data() + kDelimRecordSlotsAt + kDelimSlotSize * static_cast<std::size_t>(field - 1),
              strings.data(), strings.size());
}

class FuzzFields final : public DelimFields {
 public:
  FuzzFields(std::span<const std::uint8_t> record, const TestCapture& capture) : view_(record, ""), capture_(capture) {}
  std::span<const std::uint8_t> slot(int field) const override {
    if (field < 1 || field > kDelimLastField) std::abort();  // the expander names only fields 1..239
    return view_.slot(field);
  }
  bool load_capture(std::string_view ref, TestCapture& out) const override {
    if (!is_delim_step_ref(ref)) std::abort();
    out = capture_;
    return ref.front() != '9';  // some references name a missing test
  }

 private:
  DelimRecordFields view_;
  TestCapture capture_;
};

}  // namespace

// Input: one options byte, the template, then optionally kMarker, a field number
// byte and bytes laid into the record from that field's slot on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view tmpl = rest, overlay;
  if (const std::size_t at = rest.find(kMarker); at != std::string_view::npos) {
    tmpl = rest.substr(0, at);
    overlay = rest.substr(at + kMarker.size());
  }

  std::vector<std::uint8_t> record(kRecordSize, 0);
  set_slot(record, 5, std::string_view("G5\0S5\0A5\0C5\0V5\0P5\0" "1.3", 21));
  set_slot(record, 201, "DOE, JANE");
  set_slot(record, 203, "05/19/2008");
  set_slot(record, 204, std::string_view("09:05 PM\0\0\0\0\0\0\0\0\0\0\0\0" "21", 22));
  set_slot(record, 77, std::string_view("1\0" "8\0" "25\0\0\0DP8\0" "3.12", 18));
  set_slot(record, 239, std::string(81, 'x'));  // the last slot a template names, with no NUL
  if (!overlay.empty()) {
    const std::size_t from = kDelimRecordSlotsAt + kDelimSlotSize * (static_cast<std::uint8_t>(overlay[0]) % 239);
    overlay.remove_prefix(1);
    std::memcpy(record.data() + from, overlay.data(), std::min(overlay.size(), kRecordSize - from));
  }

  TestCapture capture;
  std::memset(&capture, 0, sizeof capture);
  capture.sample_count = 40;
  capture.window_start = static_cast<std::int16_t>((options & 0x0F) - 8);
  capture.window_end = static_cast<std::int16_t>((options >> 4) * 3);
  capture.mark1 = capture.mark2 = -1;
  for (int i = 0; i < kCaptureSamples; ++i) capture.channel1[i] = static_cast<std::int16_t>(i * 37 - 30000);
  sanitize_capture_indices(capture);

  FuzzFields fields(record, capture);
  DelimMemoryOutputs out(options & 1);
  if (!out.start("VELMORA.ASC")) std::abort();
  expand_delim_template({reinterpret_cast<const std::uint8_t*>(tmpl.data()), tmpl.size()}, fields, out);
  out.finish();
  for (const std::string& name : out.names()) {
    if (!host::is_plain_component(name) || name.size() > kDelimNameLimit) std::abort();
  }
  for (const std::string& name : out.opens()) {
    if (!host::is_plain_component(name) || name.size() > kDelimNameLimit) std::abort();
  }
  return 0;
}
