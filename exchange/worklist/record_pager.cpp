/*
 * Pages through a file of 80-byte records: show_record_file loads it whole, then loops on the
 * buttons, moving `first`, the index of the top record shown. Each accepted move calls draw_page,
 * which repaints the frame, the rows and the buttons. The kind read from the path picks the header
 * and the look of blank rows. Up and Down are switched on and off in the shared button table, so a
 * page has to be drawn before the next wait.
 */
#include "exchange/worklist/record_pager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "kit/draw.h"
#include "kit/input.h"

// The first two rows stay in this order, since kUpRow and kDownRow index them. The row without an
// area gives Esc the same result as Continue.
ButtonDef record_pager_buttons[] = {
    {1, 0, 428, 209, 479, BUTTON_LABEL("\x18"), kKeyUp, kPagerUp, 19},
    {1, 215, 428, 424, 479, BUTTON_LABEL("\x19"), kKeyDown, kPagerDown, 20},
    {1, 430, 428, 639, 479, BUTTON_LABEL("Continue"), kKeyEnter, kPagerContinue, 17},
    {0, 0, 0, 0, 0, BUTTON_LABEL(""), kKeyEsc, kPagerContinue, 0},
    BUTTON_TABLE_END,
};

namespace {

constexpr std::size_t kRecordSize = 80;
constexpr int kUpRow = 0;
constexpr int kDownRow = 1;
// The pager reads at most this much: the files it shows are small record lists.
constexpr std::size_t kMaxBytes = 1 << 20;

enum class Kind { kDetails, kErrors, kText };

Kind kind_of(std::string_view path) {
  std::string tail(path.substr(path.size() >= 3 ? path.size() - 3 : 0));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (tail == "inf") return Kind::kDetails;
  if (tail == "err") return Kind::kErrors;
  return Kind::kText;
}

// The details header fills 9 + 1 + 35 + 1 + 34 = 80 columns, which puts its separators at columns
// 9 and 45, where empty_row has them.
std::string header_of(Kind kind) {
  if (kind != Kind::kDetails) return kind == Kind::kErrors ? "Error File:" : "Info:";
  char line[kRecordSize + 1];
  std::snprintf(line, sizeof line, "%-9s\263%-35s\263%-34s", "TAG", "DESCRIPTION", "VALUE");
  return line;
}

// What an empty row shows: the column separators of the file's kind.
std::string empty_row(Kind kind) {
  std::string row(kRecordSize, ' ');
  if (kind == Kind::kDetails) row[9] = row[45] = '\263';
  if (kind == Kind::kErrors) row[7] = '\263';
  return row;
}

void draw_frame(std::string_view header) {
  restore_default_background();  // colour 16 is the plain tile, not the menu's picture
  fill_colour = kColourBackground;
  clear_screen();
  draw_text(header, 0, 0, 8, 0);
  line_colour = 0;
  draw_line(0, 15, 639, 15);
  draw_line(0, 423, 639, 423);
}

void draw_page(const std::vector<std::uint8_t>& bytes, std::size_t first, Kind kind) {
  draw_frame(header_of(kind));
  // A partial last record counts as one: 170 bytes make 3 records, the last with 10 characters.
  const std::size_t records = bytes.size() / kRecordSize + (bytes.size() % kRecordSize ? 1 : 0);
  for (int r = 1; r <= kPagerRows; ++r) {
    const std::size_t n = first + static_cast<std::size_t>(r - 1);
    std::string text = empty_row(kind);
    if (n < records) {
      const std::size_t at = n * kRecordSize;
      const std::size_t size = std::min(kRecordSize, bytes.size() - at);
      text.assign(reinterpret_cast<const char*>(bytes.data()) + at, size);
      std::replace(text.begin(), text.end(), '\0', ' ');
    }
    draw_text(text, 14 * r + 3, 0, 8, 0);
  }
  record_pager_buttons[kUpRow].state = first > 0 ? kButtonOn : kButtonOff;
  // Down needs a record below the last row: with 30 records it is on at first = 0 (29 < 30) and
  // off at first = 5.
  record_pager_buttons[kDownRow].state = first + kPagerRows < records ? kButtonOn : kButtonOff;
  draw_buttons(record_pager_buttons);
}

}  // namespace

void show_record_file(std::string_view dos_path) {
  const Kind kind = kind_of(dos_path);
  const std::optional<std::vector<std::uint8_t>> bytes = host::read_file(host::host_path(dos_path), kMaxBytes);
  if (!bytes) {
    draw_frame("Error:");
    draw_text("File Error.  Press continue to return to Import menu.", 17, 0, 8, 0);
    record_pager_buttons[kUpRow].state = kButtonOff;
    record_pager_buttons[kDownRow].state = kButtonOff;
    draw_buttons(record_pager_buttons);
    while (wait_button(record_pager_buttons) != kPagerContinue) {
    }
    wait_release(record_pager_buttons);
    return;
  }
  const std::size_t records = bytes->size() / kRecordSize + (bytes->size() % kRecordSize ? 1 : 0);
  std::size_t first = 0;
  draw_page(*bytes, first, kind);
  for (;;) {
    const std::int16_t r = wait_button(record_pager_buttons);
    if (r == kPagerContinue) break;
    if (r == kPagerUp && first > 0) {
      // `first` is unsigned, so a step larger than what is left goes to 0 instead of wrapping.
      first = first >= kPagerStep ? first - kPagerStep : 0;
      draw_page(*bytes, first, kind);
    } else if (r == kPagerDown && first + kPagerRows < records) {
      first += kPagerStep;
      draw_page(*bytes, first, kind);
    }
  }
  wait_release(record_pager_buttons);
}
