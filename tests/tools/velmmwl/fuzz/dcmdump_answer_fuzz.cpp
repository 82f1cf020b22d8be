// Any text as dcmdump's output: the answer reader must stay within it and make
// result files of their fixed sizes; and as findscu's messages, read for the cause.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/velmmwl/worklist_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const velmmwl::WorklistAnswer a = velmmwl::read_answer(text);
  if (velmmwl::scr_line(a).size() != 80) std::abort();
  if (velmmwl::inf_records(a).size() % 80 != 0) std::abort();
  if (velmmwl::imp_records(a).size() != 8 * 4920) std::abort();
  for (const auto& item : a.items)
    if (item.tag.size() != 9 || item.vr.size() != 2 || item.value.size() > size) std::abort();
  // The same text as the query tool's messages of a failed query.
  // The cause is a short text of its own or one of the lines.
  if (velmmwl::query_failure_cause(text).size() > std::max<std::size_t>(size, 20)) std::abort();
  if (velmmwl::last_error_line(text).size() > size) std::abort();
  return 0;
}
