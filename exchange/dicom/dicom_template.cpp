/*
 * Expands template text as a state machine fed one character at a time, taking field texts from a
 * DicomFieldSource. put collects an escape's letter and number; the character after the number
 * triggers the output and is then handled itself, as text, as a new escape or as the first picture
 * character. expand_selected_templates runs the chosen template files over one record and appends
 * them to a single text.
 */
#include "exchange/dicom/dicom_template.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Has to stay above kDicomFields: a long run of digits stops here, without overflow, and is still
// refused as a field number.
constexpr int kNumberCap = 256;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void DicomTemplate::slot_char(std::size_t position, std::string& out) const {
  // A slot text shorter than the picture ends in NUL bytes: those stay out of the
  // text file.
  const std::uint8_t b = fields_.field_slot(number_)[position];
  if (b != 0) out.push_back(static_cast<char>(b));
}

void DicomTemplate::end_escape(char pending, std::string& out) {
  // A tilde right after a number opens the next escape, so "~1~2" writes both fields.
  if (pending == '~') {
    state_ = State::kEscape;
  } else {
    out.push_back(pending);
    state_ = State::kText;
  }
}

void DicomTemplate::picture_char(char c, std::string& out) {
  if (c == '~') {
    state_ = State::kEscape;
    return;
  }
  // Positions of MM/DD/YYYY, and of "hh:mm AM" with the 24-hour hour at 20-21.
  struct Pick {
    char letter;
    std::size_t first;
    int count;
  };
  static constexpr Pick kDate[] = {{'M', 0, 2}, {'D', 3, 2}, {'Y', 6, 4}};
  static constexpr Pick kTime[] = {{'H', 0, 2}, {'M', 3, 2}, {'P', 6, 1}, {'G', 20, 2}};
  const bool date = state_ == State::kDate;
  const std::span<const Pick> picks = date ? std::span<const Pick>(kDate) : std::span<const Pick>(kTime);
  bool picked = false;
  for (std::size_t i = 0; i < picks.size(); ++i) {
    if (c != picks[i].letter) continue;
    picked = true;
    // The n-th M takes the n-th digit of the month. Letters beyond the count write nothing: "MMM"
    // gives two digits.
    if (counts_[i] < picks[i].count) slot_char(picks[i].first + static_cast<std::size_t>(counts_[i]++), out);
  }
  if (!picked) out.push_back(c);
  // A time needs its minutes, P and either hour form. Without P the picture stays open until a
  // tilde or the template's end.
  const bool complete = date ? counts_[0] == 2 && counts_[1] == 2 && counts_[2] == 4
                             : counts_[1] == 2 && counts_[2] == 1 && (counts_[0] == 2 || counts_[3] == 2);
  if (complete) state_ = State::kText;
}

void DicomTemplate::put(char c, std::string& out) {
  switch (state_) {
    case State::kText:
      if (c == '~') state_ = State::kEscape;
      else out.push_back(c);
      return;
    case State::kEscape:
      letter_ = 0;
      number_ = 0;
      if (c == '~') {
        out.push_back('~');
        state_ = State::kText;
      } else if (std::string_view("GSACVPDT").find(c) != std::string_view::npos) {
        letter_ = c;
        state_ = State::kNumber;
      } else if (is_digit(c)) {
        number_ = c - '0';
        state_ = State::kNumber;
      } else {
        out.push_back(c);
        state_ = State::kText;
      }
      return;
    case State::kNumber:
      if (is_digit(c)) {
        number_ = std::min(number_ * 10 + (c - '0'), kNumberCap);
        return;
      }
      // Only the field is dropped, not the character after it: "~300." writes ".".
      if (number_ < 1 || number_ > kDicomFields) {
        end_escape(c, out);
        return;
      }
      if (letter_ == 'D' || letter_ == 'T') {
        state_ = letter_ == 'D' ? State::kDate : State::kTime;
        for (int& n : counts_) n = 0;
        // This character already belongs to the picture.
        picture_char(c, out);
        return;
      }
      // The letter's place gives the string: ~V7 is string 5 of field 7, and a plain ~7 is string
      // 1.
      out.append(slot_string(fields_.field_slot(number_),
                           letter_ == 0 ? 1 : static_cast<int>(std::string_view("GSACVP").find(letter_)) + 1));
      end_escape(c, out);
      return;
    case State::kDate:
    case State::kTime:
      picture_char(c, out);
      return;
  }
}

// A number that ends the template writes nothing, since no character follows to trigger it.
void DicomTemplate::finish() { state_ = State::kText; }

void expand_dicom_template(std::string_view text, const DicomFieldSource& fields, std::string& out) {
  // A fresh expander for each text keeps an open escape from running into the next template.
  DicomTemplate t(fields);
  for (char c : text) t.put(c, out);
  t.finish();
}

std::span<const std::uint8_t, kDicomSlotSize> DicomRecordFields::field_slot(int field) const {
  // Fields count from 1, so field 3 starts 162 bytes after the first slot. The range is not
  // checked here; put does that before it asks for a slot.
  const std::size_t at = kDicomSlotsAt + kDicomSlotSize * static_cast<std::size_t>(field - 1);
  return record_.subspan(at).first<kDicomSlotSize>();
}

std::optional<std::string> read_dicom_template_file(const std::string& dos_path) {
  // A template is a few lines; a bound keeps a wrong file from filling memory.
  constexpr std::size_t kTemplateLimit = 1u << 20;
  const auto bytes = host::read_file(host::host_path(dos_path), kTemplateLimit);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

void expand_selected_templates(std::span<const std::uint8_t, kDicomRecordSize> record, std::string& out,
                               DicomTemplateReader read_template) {
  const DicomRecordFields fields(record);
  for (int d = 0; d < 10; ++d) {
    // Template 0 is expanded without looking at its selection byte.
    if (d != 0 && record[kDicomSelectionAt + static_cast<std::size_t>(d)] == 0) continue;
    const auto text = read_template("C:\\PROGRAMS\\DICOM" + std::to_string(d) + ".CFG");
    if (text) expand_dicom_template(*text, fields, out);
  }
}
