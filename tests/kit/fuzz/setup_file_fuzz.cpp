// libFuzzer target: any bytes load as setup.hdw: what was read is kept (but for
// the older layout's export path), the rest is the defaults, the record dumps to
// q7gen's text and back byte for byte, and once its texts are ended none runs
// past its field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "kit/hardware_setup.h"
#include "tools/q7gen/setup_text.h"

namespace {

constexpr std::size_t kExportPath1 = offsetof(HardwareSetup, export_path_1);
constexpr std::size_t kFormerPath = offsetof(HardwareSetup, former_export_path);
constexpr std::size_t kFormerPathSize = sizeof(HardwareSetup::former_export_path);

// The byte at `i` of a record loaded from the first `n` bytes of `file`.
std::uint8_t expected_byte(const std::uint8_t* file, std::size_t n, std::size_t i) {
  const auto* defaults = reinterpret_cast<const std::uint8_t*>(&default_setup());
  if (n <= kOldSetupLayoutSize && i >= kExportPath1 && i < kExportPath1 + kFormerPathSize) {
    const std::size_t from = kFormerPath + (i - kExportPath1);
    return from < n ? file[from] : defaults[from];
  }
  return i < n ? file[i] : defaults[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HardwareSetup rec;
  std::memset(&rec, 0xA5, sizeof rec);  // whatever the record held before
  const std::size_t n = setup_from_bytes(rec, std::span(data, size));
  if (n != std::min(size, sizeof rec)) std::abort();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&rec);
  for (std::size_t i = 0; i < sizeof rec; ++i)
    if (bytes[i] != expected_byte(data, n, i)) std::abort();

  HardwareSetup again;
  std::string error;
  if (!q7gen::setup_from_text(q7gen::setup_to_text(rec), again, error)) std::abort();
  if (std::memcmp(&again, &rec, sizeof rec) != 0) std::abort();

  terminate_setup_texts(rec);
  for (const SetupField& f : setup_fields())
    if (f.type == SetupFieldType::Text && strnlen(reinterpret_cast<const char*>(bytes + f.offset), f.width) >= f.width)
      std::abort();
  return 0;
}
