// libFuzzer target: any bytes dump to a text that writes back the same bytes, in
// every format, and any text is either written or refused with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tools/q7gen/capture_text.h"
#include "tools/q7gen/firmware_text.h"
#include "tools/q7gen/menu_text.h"
#include "tools/q7gen/patient_text.h"
#include "tools/q7gen/study_text.h"

namespace {

struct Format {
  bool (*from)(std::string_view, std::vector<std::uint8_t>&, std::string&);
  std::string (*to)(std::span<const std::uint8_t>);
  std::size_t max_size;  // the largest file the text can describe
};

constexpr Format kFormats[] = {
    {q7gen::study_from_text, q7gen::study_to_text, 300 * 1000},
    {q7gen::menu_from_text, q7gen::menu_to_text, SIZE_MAX},
    {q7gen::firmware_from_text, q7gen::firmware_to_text, 65536},
    {q7gen::capture_from_text, q7gen::capture_to_text, 16 * 1024 * 1024},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const Format& f : kFormats) {
    std::vector<std::uint8_t> out;
    std::string error;
    if (size <= f.max_size &&
        (!f.from(f.to(bytes), out, error) || out != std::vector<std::uint8_t>(bytes.begin(), bytes.end())))
      std::abort();
    if (!f.from(text, out, error) && error.empty()) std::abort();
  }
  q7gen::check_study(bytes);
  q7gen::check_menu(bytes);
  // Any bytes as the study file a patient's fields take their labels from.
  std::vector<q7gen::PatientFile> files;
  std::string error;
  const auto study = [&bytes](const std::string&, std::vector<std::uint8_t>& out) {
    out.assign(bytes.begin(), bytes.end());
    return true;
  };
  if (!q7gen::patient_from_text("patient = 1\nstudy = 20\nfield4 = \"X\"\nfield8 = \"Y\"\n", files, error, study) &&
      error.empty())
    std::abort();
  return 0;
}
