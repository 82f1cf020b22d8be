// The .exp lines, the value checks and Patient's Name of the DICOM sender on any
// bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tools/velmdcm/hand_off.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  for (const auto& [tag, value] : velmdcm::parse_exp_lines(in)) {
    if (tag.empty() || tag.size() > velmdcm::kMaxExpLine) __builtin_trap();
    velmdcm::is_valid_uid(value);
    velmdcm::is_valid_sh(value);
  }
  if (velmdcm::comments_from_txt(in).size() > velmdcm::kMaxComments) __builtin_trap();
  const std::string name = velmdcm::header_text(in.first(size < 30 ? size : 30));
  if (name.size() > 30) __builtin_trap();
  // Patient's Name: five components at most, one group, no value separator.
  const std::string pn = velmdcm::person_name(name);
  if (pn.size() > name.size() + 4 || std::count(pn.begin(), pn.end(), '^') > 4 ||
      pn.find_first_of("=\\") != std::string::npos)
    __builtin_trap();
  velmdcm::study_moment({reinterpret_cast<const char*>(data), size < 14 ? size : 14});
  return 0;
}
