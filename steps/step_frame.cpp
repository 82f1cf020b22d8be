/*
 * Runs a step program over a range of fixed-size records in a study file. The arguments are
 * checked and the file opened first; then a loop reads and checks the current record, hands it to
 * the program's parts and lets the returned navigation code move the current step or end the loop.
 * The StepFrame carries the open file, the range, the current step and the record buffers between
 * these stages. Once the file is open, leaving goes through the program's end part and the closing
 * of the frame, whatever the code.
 */
#include "steps/step_frame.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "platform/paths.h"
#include "kit/buttons.h"
#include "kit/dos_services.h"
#include "kit/dos_memory.h"
#include "kit/fixed_text.h"
#include "kit/input.h"
#include "trace/module_commands.h"
#include "trace/stopwatch.h"

namespace {

constexpr std::uint16_t kStepWord = 0x4F0;

// At most 8 characters plus the 4 of ".sty" make 12, so the cleared 13-byte name keeps its NUL:
// "dopalign" becomes "dopalign.sty". A stem with a dot is refused, as it would get a second
// extension.
bool service_study_name(char (&out)[kStudyNameSize], std::string_view stem) {
  std::memset(out, 0, sizeof out);
  if (stem.size() > 8 || !host::is_plain_component(stem) || stem.find('.') != std::string_view::npos) return false;
  std::memcpy(out, stem.data(), stem.size());
  std::memcpy(out + stem.size(), ".sty", 4);
  return true;
}

// The step number is the record's index in the file, so step 3 starts at byte 900. Bytes beyond
// options.record_bytes stay zero, and a failed read or check can leave the buffer partly filled,
// so it is to be used only after true.
bool read_record_at(StepFrame& f, std::int16_t step, StudyRecord& rec) {
  std::memset(rec.bytes, 0, sizeof rec.bytes);
  const std::size_t n = f.options.record_bytes;
  if (step < 0 || std::fseek(f.study.get(), static_cast<long>(step) * kStudyRecordSize, SEEK_SET) != 0) return false;
  if (std::fread(rec.bytes, 1, n, f.study.get()) != n) {
    host::debug_printf("step frame - record %d cannot be read", step);
    refuse_step(step, "the study file ends before it.");
    return false;
  }
  if (rec.bytes[1] != f.options.step_mark) {
    host::debug_printf("step frame - record %d has mark %d", step, rec.bytes[1]);
    refuse_step(step, "it is no step record.");
    return false;
  }
  // The fix-up comes before the range check, so that the values checked are the ones the step will
  // use.
  if (f.options.legacy) fix_legacy_step_record({rec.bytes, n}, *f.options.legacy);
  // Gain, volume, sweep rate, baseline and width become table indices and module
  // command bytes: a record out of range would send the module another command.
  if (const std::string setting = step_setting_problem(f.options.type, {rec.bytes, n}); !setting.empty()) {
    host::debug_printf("step frame - record %d has a setting out of range (%s)", step, setting.c_str());
    refuse_step(step, "its " + setting + " is out of range.");
    return false;
  }
  return true;
}

}  // namespace

void refuse_step(int step, std::string_view why) {
  show_text("Study step " + std::to_string(step) + " cannot be run:\r" + std::string(why));
}

// Null or a text without digits is a valid 0, and reading stops at the first other character:
// "12ab" gives 12.
bool read_step_argument(const char* text, std::int16_t& out) {
  out = 0;
  if (!text) return true;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  long value = 0;
  bool fits = true;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    // Held just beyond the 16-bit range, so the digits that follow change nothing.
    value = std::min(value * 10 + (*text - '0'), 32769L);
  }
  if (negative) value = -value;
  // The cap of 32769 is the smallest that fails on both sides: "-32768" passes, while "-40000" is
  // held at -32769 and refused.
  if (value > 32767 || value < -32768) {
    fits = false;
    value = value > 0 ? 32767 : -32768;
  }
  out = static_cast<std::int16_t>(value);
  return fits;
}

std::int16_t step_argument_number(const char* text) {
  std::int16_t value = 0;
  read_step_argument(text, value);
  return value;
}

// The arguments are study, patient, first step, step count and current step, in argv[1] to
// argv[5]. A failure may leave some of the frame already set, but no study file open.
int open_step_frame(StepFrame& f, int argc, char** argv) {
  const auto args = static_cast<std::int16_t>(argc);
  if (f.options.group_editor ? args != 6 : args < 6) return kNavFailed;
  // A number that does not fit 16 bits would wrap to another, plausible step.
  if (!read_step_argument(argv[2], f.files.patient) || !read_step_argument(argv[3], f.first) ||
      !read_step_argument(argv[4], f.count) || !read_step_argument(argv[5], f.current)) {
    return kNavFailed;
  }
  // With first 5 and count 3, current may be 5 to 8, but only 5 to 7 in the group editor. A count
  // of 0 therefore passes only outside the group editor.
  const int last = f.first + f.count - (f.options.group_editor ? 1 : 0);
  if (f.first < 1 || f.count < 0 || f.current < f.first || f.current > last) return kNavFailed;
  if (f.options.pairs && (f.count & 1)) {
    // A RIGHT record without its LEFT one: nothing of the group can be paired up.
    host::debug_printf("step frame - %d steps from %d: the pairs are not whole", f.count, f.first);
    refuse_step(f.first, "its RIGHT and LEFT steps are not in pairs.");
    return kNavFailed;
  }

  const std::string_view study = argv[1] ? std::string_view(argv[1]) : std::string_view();
  std::string path;
  if (f.options.service_folder) {
    if (!service_study_name(f.files.study_name, study)) return kNavFailed;
    path = f.options.service_folder;
  } else {
    // A longer number would not fit the 13-byte name.
    if (!study_file_name(f.files.study_name, study)) return kNavFailed;
    path = kStudyFolder;
  }
  path += text_of(f.files.study_name);
  f.study.reset(std::fopen(host::host_path(path).c_str(), "rb"));
  if (!f.study) return kNavFailed;
  // First 5 and count 3 need records 0 to 7, that is 2400 bytes. The position left at the end does
  // no harm, because each record read seeks from the start.
  if (std::fseek(f.study.get(), 0, SEEK_END) != 0 ||
      std::ftell(f.study.get()) < static_cast<long>(f.first + f.count) * static_cast<long>(kStudyRecordSize)) {
    f.study.reset();
    return kNavFailed;
  }
  return 0;
}

// In a pair program, current is the RIGHT record and current + 1 the LEFT one. The second is read
// only after the first proves to be a RIGHT step.
int read_step_record(StepFrame& f) {
  if (!read_record_at(f, f.current, f.record)) return kNavFailed;
  if (!f.options.pairs) return 0;
  // A pair that is not one would capture a side under the other's step.
  const auto mismatched = [&f](const char* why) {
    host::debug_printf("step frame - steps %d and %d are no pair: %s", f.current, f.current + 1, why);
    refuse_step(f.current, why);
    return kNavExit;
  };
  const auto& right = f.record.bytes;
  // Both side words are padded to six characters, so the site begins at byte 8 in either record.
  if (std::memcmp(right + 2, "RIGHT ", 6) != 0) return mismatched("it is not the RIGHT step of a pair.");
  if (!read_record_at(f, static_cast<std::int16_t>(f.current + 1), f.record_left)) return kNavFailed;
  const auto& left = f.record_left.bytes;
  if (std::memcmp(left + 2, " LEFT ", 6) != 0) return mismatched("the step after it is not its LEFT step.");
  // Compares bytes 8 to 31 but stops at a NUL, so leftovers behind a shorter site name do not
  // matter.
  if (std::strncmp(reinterpret_cast<const char*>(right + 8), reinterpret_cast<const char*>(left + 8), 24) != 0)
    return mismatched("its LEFT step names another site.");
  return 0;
}

// The current step moves even when the walk ends. Pairs with first 5 and count 4 go 5, 7, 9, and 9
// leaves with kNavPastLast; back from 5 leaves with current at 3.
int step_navigation(StepFrame& f, int code) {
  const int stride = f.options.pairs ? 2 : 1;
  switch (code) {
    case kNavNext:
    case kNavPastLast:
      f.current = static_cast<std::int16_t>(f.current + stride);
      return f.current >= f.first + f.count ? kNavPastLast : 0;
    case kNavBack:
      f.current = static_cast<std::int16_t>(f.current - stride);
      return f.current < f.first ? kNavBack : 0;
    case kNavDoOver:
      delete_test_capture(f.files, f.current);
      return 0;
    default:
      return code;
  }
}

void close_step_frame(StepFrame& f) {
  f.study.reset();
  // The cast lets a step before the range through as a 16-bit pattern: a pair program going back
  // from step 1 ends at -1, stored as 65535.
  poke_comm_word(0, kStepWord, static_cast<std::uint16_t>(f.current));
}

// If opening fails, neither begin nor end runs and the step word is not written.
int run_step_frame(int argc, char** argv, const StepProgram& program) {
  StepFrame frame;
  frame.options = program.options;
  if (int r = open_step_frame(frame, argc, argv); r != 0) return r;
  if (program.begin) program.begin(frame);
  int code = 0;
  do {
    code = read_step_record(frame);
    // A refused record skips prepare and step, yet still reaches the end part below, which undoes
    // what begin set up.
    if (code != 0) break;
    if (program.prepare) program.prepare(frame);
    // A code of 0 reads the record again even when the step has not changed, so a do-over gets a
    // fresh record and another prepare. A program without a step core leaves at once with
    // kNavFailed.
    code = step_navigation(frame, program.step ? program.step(frame) : kNavFailed);
  } while (code == 0);
  if (program.end) program.end(frame);
  close_step_frame(frame);
  return code;
}

void begin_live_steps(StepFrame&) {
  get_stopwatch();
  send_module_command(0);
  set_live_input();
  forget_kept_settings(capture_record);
}

// As a program's end part this also runs when the first record is refused, so live input does not
// outlast the program.
void end_live_steps(StepFrame&) {
  restore_default_background();
  set_normal_input();
}

// Searches bytes 2 to 31, side word included, and is case-sensitive: "RIGHT Brachial" matches,
// "RIGHT brachial" does not.
bool site_takes_digits_only(const StudyRecord& record) {
  constexpr std::size_t kFieldAt = 2;
  constexpr std::size_t kFieldBytes = 30;
  const char* field = reinterpret_cast<const char*>(record.bytes + kFieldAt);
  const std::string_view text(field, strnlen(field, kFieldBytes));
  return text.find("Brachial") != std::string_view::npos;
}
