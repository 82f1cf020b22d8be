// The template expander on any template over any field slots: the input is the
// template, and repeated it fills the slots, so that short inputs reach both.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "exchange/dicom/dicom_template.h"

namespace {

class Slots : public DicomFieldSource {
 public:
  explicit Slots(std::vector<std::uint8_t> b) : bytes_(std::move(b)) {}
  std::span<const std::uint8_t, kDicomSlotSize> field_slot(int field) const override {
    if (field < 1 || field > kDicomFields) __builtin_trap();
    return std::span<const std::uint8_t, kDicomSlotSize>(bytes_.data() + (field - 1) * kDicomSlotSize,
                                                          kDicomSlotSize);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kSlots = kDicomFields * kDicomSlotSize;
  std::vector<std::uint8_t> slots(kSlots, 0);
  for (std::size_t i = 0; size > 0 && i < kSlots; ++i) slots[i] = data[i % size];
  const Slots fields(std::move(slots));
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string out;
  expand_dicom_template(text, fields, out);
  // A character of the template writes at most one slot's text.
  if (out.size() > text.size() * kDicomSlotSize) __builtin_trap();
  return 0;
}
