/*
 * Expands an export template byte by byte into one or more output files: plain characters are
 * copied, and escapes that start with '~' become field strings, date and time pictures, a change
 * of output file or a loop over waveform samples. DelimTemplate is the state machine; it takes
 * field slots from DelimFields and sends its text to DelimOutputs. That base class tracks which
 * output is open and what has failed, while its two subclasses hold the text, in buffers written
 * to disk at the end or in memory only. Outputs are used in the order start,
 * expand_delim_template, finish.
 */
#include "exchange/delimex/delim_template.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exchange/frame/export_work.h"
#include "platform/crash_points.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/printf_directive.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Slot string for each field letter: none and G the first, then S A C V P.
int string_of_letter(char letter) {
  switch (letter) {
    case 0:
    case 'G': return 1;
    case 'S': return 2;
    case 'A': return 3;
    case 'C': return 4;
    case 'V': return 5;
    case 'P': return 6;
    default: return 0;
  }
}

// Names compare as the host's paths do, without regard to case.
std::string upper_name(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Counters past the slot stop moving: the pictures' end tests look at small
// counts only, and a template of many picture letters must not overflow them.
void advance(int& counter) {
  if (counter < static_cast<int>(kDelimSlotSize)) ++counter;
}

// A loop specifier's directive: its format ("%" and what followed the '\') holds
// nothing but flags, width and precision, for the conversions D, I, d and i.
std::optional<host::PrintfDirective> loop_directive(std::string_view format, char conversion) {
  if (conversion != 'I' && conversion != 'i' && conversion != 'D' && conversion != 'd') return std::nullopt;
  if (format.empty() || format[0] != '%') return std::nullopt;
  std::size_t i = 1;
  host::PrintfDirective d;
  if (host::parse_printf_directive(format, i, d) || i != format.size()) return std::nullopt;
  return d;
}

}  // namespace

std::string_view delim_slot_string(std::span<const std::uint8_t> slot, int k) {
  // The size check also covers a field the record does not have, whose slot is an empty span: it
  // reads as an empty text.
  if (k < 1 || slot.size() != kExportSlotSize) return {};
  return slot_string(ConstExportSlot(slot.data(), kExportSlotSize), k);
}

bool is_delim_step_ref(std::string_view ref) {
  const std::size_t dot = ref.find('.');
  // "12.3" passes; ".3", "12." and "1.2.3" do not. As only digits and one dot get through, the
  // reference can be joined to the data folder without leading out of it.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == ref.size()) return false;
  return std::all_of(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(dot), is_digit) &&
         std::all_of(ref.begin() + static_cast<std::ptrdiff_t>(dot) + 1, ref.end(), is_digit);
}

bool load_delim_capture(std::string_view data_folder, std::string_view ref, TestCapture& out) {
  if (!is_delim_step_ref(ref)) return false;
  if (!read_whole_capture(std::string(data_folder) + std::string(ref), out)) return false;
  sanitize_capture_indices(out);
  return true;
}

std::span<const std::uint8_t> DelimRecordFields::slot(int field) const {
  if (field < 1) return {};
  const std::size_t at = kDelimRecordSlotsAt + kDelimSlotSize * static_cast<std::size_t>(field - 1);
  if (at + kDelimSlotSize > record_.size()) return {};
  return record_.subspan(at, kDelimSlotSize);
}

bool DelimRecordFields::load_capture(std::string_view step_ref, TestCapture& out) const {
  return load_delim_capture(data_folder_, step_ref, out);
}

// --- Outputs -------------------------------------------------------------

bool DelimOutputs::open(std::string_view name) {
  // Cleared first, so a refused name leaves nothing open and write drops the text that follows.
  open_ = false;
  // Names come from templates: one plain component, never a path out of the folder.
  if (!host::is_plain_component(name)) return false;
  const std::string key = upper_name(name);
  // With from_start_ set, only the first opening of a name empties the file; a template that
  // switches away and back goes on after its earlier text. A name is noted only once it has
  // opened.
  const bool truncate = from_start_ && !opened_.contains(key);
  open_ = open_output(std::string(name), truncate);
  if (open_) opened_.insert(key);
  return open_;
}

bool DelimOutputs::start(std::string_view first_name) {
  opened_.clear();
  failed_ = false;
  first_file_ = open(first_name);
  return open_;
}

void DelimOutputs::write(std::string_view bytes) {
  if (open_ && !bytes.empty()) append_output(bytes);
}

void DelimOutputs::switch_to(std::string_view name) {
  if (open_) {
    // Only the first output is removed when nothing went into it, so a template that opens with
    // its own ~F leaves no empty file under the default name.
    const bool remove = first_file_ && output_empty();
    if (!close_output(remove)) failed_ = true;
    open_ = false;
  }
  first_file_ = false;
  open(name);
}

bool DelimOutputs::finish() {
  if (open_ && !close_output(false)) failed_ = true;
  open_ = false;
  first_file_ = false;
  if (!commit_outputs()) failed_ = true;
  return !failed_;
}

DelimFileOutputs::DelimFileOutputs(std::string dos_folder, bool from_start)
    : DelimOutputs(from_start), folder_(std::move(dos_folder)) {}

bool DelimFileOutputs::open_output(const std::string& name, bool truncate) {
  const std::string path = host::host_path(folder_ + name);
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if (outputs_[i].path != path) continue;
    // Opened again in this call: it goes on after what was written to it.
    outputs_[i].remove = false;
    current_ = i;
    return true;
  }
  // The file is only written at the end: the folder must take it now.
  const std::string folder = host::host_path(folder_);
  if (!host::is_dir(folder) || ::access(folder.c_str(), W_OK) != 0) return false;
  outputs_.push_back({path, truncate, false, {}});
  current_ = outputs_.size() - 1;
  return true;
}

void DelimFileOutputs::append_output(std::string_view bytes) { outputs_[current_].bytes += bytes; }

bool DelimFileOutputs::output_empty() {
  const Output& o = outputs_[current_];
  if (!o.bytes.empty()) return false;
  // When the old file is to be replaced its contents do not count; when text is appended, an
  // existing file that already holds bytes is not empty and must stay.
  if (o.replace) return true;
  const auto stamp = host::file_stamp(o.path);
  return !stamp || stamp->size == 0;
}

bool DelimFileOutputs::close_output(bool remove) {
  // The file on disk is touched only in commit_outputs; until then a later ~F with the same name
  // can take the mark back.
  if (remove) outputs_[current_].remove = true;
  return true;
}

bool DelimFileOutputs::commit_outputs() {
  // What a call killed while writing left beside its outputs.
  if (!outputs_.empty()) host::remove_stale_temporaries(host::host_path(folder_), true);
  bool ok = true;
  for (const Output& o : outputs_) {
    if (o.remove) {
      if (host::is_file(o.path) && host::remove_file(o.path) != 0) ok = false;
      continue;
    }
    std::vector<std::uint8_t> whole;
    // Appending also rewrites the whole file: the old bytes go in front of the new ones, so the
    // atomic write puts both in place together.
    if (!o.replace) {
      if (auto old = host::read_file(o.path)) whole = std::move(*old);
    }
    whole.insert(whole.end(), o.bytes.begin(), o.bytes.end());
    if (host::write_private_file_atomic(o.path, whole) != 0) ok = false;
  }
  outputs_.clear();
  return ok;
}

std::string DelimMemoryOutputs::upper(std::string_view name) { return upper_name(name); }

void DelimMemoryOutputs::put_file(const std::string& name, std::string bytes) {
  files_[upper(name)] = File {name, std::move(bytes)};
}

std::optional<std::string> DelimMemoryOutputs::file(const std::string& name) const {
  const auto it = files_.find(upper(name));
  if (it == files_.end()) return std::nullopt;
  return it->second.bytes;
}

std::vector<std::string> DelimMemoryOutputs::names() const {
  std::vector<std::string> out;
  for (const auto& [key, f] : files_) out.push_back(f.name);
  return out;
}

bool DelimMemoryOutputs::open_output(const std::string& name, bool truncate) {
  const std::string key = upper(name);
  if (refused_.contains(key)) return false;
  const auto it = files_.try_emplace(key, File {name, {}}).first;
  if (truncate) it->second.bytes.clear();
  current_ = key;
  opens_.push_back(name);
  return true;
}

// DelimOutputs calls this only while an output is open, so current_ names an entry; otherwise []
// would add one.
void DelimMemoryOutputs::append_output(std::string_view bytes) { files_[current_].bytes += bytes; }

bool DelimMemoryOutputs::output_empty() { return files_[current_].bytes.empty(); }

bool DelimMemoryOutputs::close_output(bool remove) {
  if (remove) {
    removed_.push_back(files_[current_].name);
    files_.erase(current_);
  }
  current_.clear();
  return true;
}

// --- Template --------------------------------------------------------------

void DelimTemplate::put(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  switch (state_) {
    case State::kCopy: copy(c); break;
    case State::kEscape: escape(c); break;
    case State::kNumber: number(c); break;
    case State::kDate: date(c); break;
    case State::kTime: time(c); break;
    case State::kFileName: file_name(c); break;
    case State::kLoopText:
    case State::kLoopSpecifier: loop_text(c); break;
    case State::kDone: break;
  }
}

void DelimTemplate::copy(char c) {
  if (c == '~') {
    state_ = State::kEscape;
    // Both are reset for every escape: a letter followed by no digit then ends with field 0, which
    // end_number refuses.
    field_ = 0;
    letter_ = 0;
    return;
  }
  out_.write(std::string_view(&c, 1));
}

void DelimTemplate::escape(char c) {
  if (c == '~') {
    out_.write("~");
    state_ = State::kCopy;
  } else if (c == 'F') {
    name_.clear();
    state_ = State::kFileName;
  } else if (std::string_view("GSACVPDTW").find(c) != std::string_view::npos) {
    letter_ = c;
    // No digit has been read yet, so three may follow the letter; an escape that begins with a
    // digit has used one. "~0123" is field 12 followed by the text "3".
    digits_ = 0;
    state_ = State::kNumber;
  } else if (is_digit(c)) {
    digits_ = 1;
    field_ = c - '0';
    state_ = State::kNumber;
  } else {
    out_.write(std::string_view(&c, 1));
    state_ = State::kCopy;
  }
}

void DelimTemplate::number(char c) {
  if (is_digit(c) && digits_ < 3) {
    field_ = std::min(field_ * 10 + (c - '0'), 256);
    ++digits_;
    return;
  }
  end_number(c);
}

void DelimTemplate::end_number(char pending) {
  // `pending` is the character that ended the number and still has to be handled. The state is set
  // before that, because copy may move it on: in "~1~2" the second '~' starts a new escape.
  state_ = State::kCopy;
  if (field_ < 1 || field_ > kDelimLastField) {
    copy(pending);
    return;
  }
  switch (letter_) {
    case 'D':
      // These are the places in the field's own text where each part starts: month 0-1, day 3-4,
      // year 6-9.
      month_ = 0, day_ = 3, year_ = 6;
      state_ = State::kDate;
      date(pending);
      return;
    case 'T':
      hour_ = 0, minute_ = 3, am_pm_ = 6, hour24_ = 20;
      state_ = State::kTime;
      time(pending);
      return;
    case 'W':
      loop_.clear();
      state_ = State::kLoopText;
      loop_text(pending);
      return;
    default:
      write_string(string_of_letter(letter_));
      copy(pending);
      return;
  }
}

void DelimTemplate::write_string(int k) { out_.write(delim_slot_string(fields_.slot(field_), k)); }

void DelimTemplate::write_slot_char(int& counter) {
  const auto slot = fields_.slot(field_);
  // An empty place or one past the slot writes nothing, never a NUL or a byte of
  // the next field.
  if (counter >= 0 && static_cast<std::size_t>(counter) < slot.size() && slot[static_cast<std::size_t>(counter)] != 0) {
    out_.write(std::string_view(reinterpret_cast<const char*>(&slot[static_cast<std::size_t>(counter)]), 1));
  }
  // The counter moves even when nothing was written, so a picture over an empty field still comes
  // to its end.
  advance(counter);
}

void DelimTemplate::date(char c) {
  if (c == '~') {
    copy(c);
    return;
  }
  if (c == 'M') write_slot_char(month_);
  else if (c == 'D') write_slot_char(day_);
  else if (c == 'Y') write_slot_char(year_);
  else out_.write(std::string_view(&c, 1));
  // The picture ends by itself once two M, two D and four Y were seen, in any order and with other
  // characters copied between. A shorter one, such as with two Y, goes on until the next '~'.
  if (month_ > 1 && day_ > 4 && year_ > 9) state_ = State::kCopy;
}

void DelimTemplate::time(char c) {
  if (c == '~') {
    copy(c);
    return;
  }
  if (c == 'H') write_slot_char(hour_);
  else if (c == 'M') write_slot_char(minute_);
  else if (c == 'P') write_slot_char(am_pm_);
  else if (c == 'G') write_slot_char(hour24_);
  else out_.write(std::string_view(&c, 1));
  // Either hour will do, but minute and P are both required: "HH:MM P" ends at the P, while
  // "GG:MM" stays a time picture until the next '~'.
  if ((hour_ > 1 || hour24_ > 21) && minute_ > 4 && am_pm_ > 6) state_ = State::kCopy;
}

void DelimTemplate::file_name(char c) {
  if (c == '^') {
    out_.switch_to(name_);
    state_ = State::kCopy;
    return;
  }
  // 8 + 3, counted apart: by the name's length alone, a shorter name such as
  // "VELMORA.ASC" would lose its extension at the ninth character.
  const std::size_t dot = name_.find('.');
  if (dot == std::string::npos) {
    if (c == '.' || name_.size() < 8) name_ += c;
  } else if (name_.size() - dot - 1 < 3) {
    name_ += c;
  }
}

void DelimTemplate::loop_text(char c) {
  if (state_ == State::kLoopText && c == '^') {
    end_loop();
    return;
  }
  if (loop_.size() < kDelimLoopTextLimit) loop_ += c;
  if (c == '\\') state_ = state_ == State::kLoopText ? State::kLoopSpecifier : State::kLoopText;
}

void DelimTemplate::end_loop() {
  // Set before the checks, so a loop without a usable reference or capture writes nothing and the
  // template goes on after it.
  state_ = State::kCopy;
  const std::string_view ref = delim_slot_string(fields_.slot(field_), kDelimRefString);
  if (!is_delim_step_ref(ref)) return;
  TestCapture capture;
  if (!fields_.load_capture(ref, capture)) return;
  expand_sample_loop(out_, loop_, capture);
}

void DelimTemplate::finish() {
  // A D, T or W escape whose number ends the template has nothing to work on.
  if (state_ == State::kNumber && field_ >= 1 && field_ <= kDelimLastField && string_of_letter(letter_) != 0) {
    // "~S3" at the very end has had no following character to close the number, so its string is
    // written here.
    write_string(string_of_letter(letter_));
  }
  state_ = State::kDone;
}

void expand_delim_template(std::span<const std::uint8_t> tmpl, const DelimFields& fields, DelimOutputs& out) {
  DelimTemplate machine(fields, out);
  for (std::uint8_t c : tmpl) machine.put(c);
  machine.finish();
}

// --- Sample loop -------------------------------------------------------------

std::optional<std::string> parse_loop_format(std::string_view format, char conversion) {
  const auto d = loop_directive(format, conversion);
  if (!d) return std::nullopt;
  return host::printf_directive_text(*d, conversion == 'I' || conversion == 'i' ? 'i' : 'f');
}

void expand_sample_loop(DelimOutputs& out, std::string_view text, const TestCapture& capture) {
  const int start = capture.window_start;
  // The window excludes its start and includes its end: start 99 and end 102 give samples 100, 101
  // and 102, if the capture holds that many.
  const int first = std::max(start + 1, 0);
  // An empty capture's window (-1..0) holds no sample to write.
  const int last = std::min({static_cast<int>(capture.window_end), capture.sample_count - 1, kCaptureSamples - 1});
  std::string line;
  for (int i = first; i <= last; ++i) {
    line.clear();
    bool inside = false;
    std::string format;
    for (char c : text) {
      if (!inside) {
        if (c == '^') break;
        if (c == '\\') {
          inside = true;
          format = "%";
        } else {
          line += c;
        }
        continue;
      }
      // Right after the '\' these two stand for themselves.
      if (format.size() == 1 && (c == '^' || c == '\\')) {
        line += c;
        inside = false;
        continue;
      }
      if (c == 'D' || c == 'I' || c == 'd' || c == 'i') {
        inside = false;
        const auto d = loop_directive(format, c);
        if (!d) continue;
        const std::int16_t sample = capture.channel1[i];
        if (c == 'D') line += host::printf_real(*d, 'f', static_cast<double>(sample), kDelimValueLimit);
        else if (c == 'd') line += host::printf_real(*d, 'f', sample / 255.0, kDelimValueLimit);
        else if (c == 'I') line += host::printf_signed(*d, 'i', i - start, kDelimValueLimit);
        else line += host::printf_signed(*d, 'i', i - start - 1, kDelimValueLimit);
        continue;
      }
      if (format.size() < kDelimLoopFormatLimit) format += c;
    }
    out.write(line);
  }
}
