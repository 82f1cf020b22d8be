// libFuzzer target: any text given to the HEX parser must give a result or an
// error, never a crash or a byte outside the flash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "atisp/hex_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static atisp::HexImage image;
  atisp::HexError error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int result = atisp::ParseHexText(text, image, error);
  if (result != error.code) std::abort();
  if (result == 0 && image.has_data && (image.low > image.high || image.high >= ISP_FLASH_SIZE)) std::abort();
  return 0;
}
