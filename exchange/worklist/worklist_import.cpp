/*
 * Runs the worklist screen: queries are started from buttons, their results are read from C:\TEMP,
 * and the chosen one is copied into the import folder. worklist_import resets `module`, loads the
 * buttons, runs an automatic query if there is one, and then loops on wait_button.
 * run_worklist_query asks the inputs, runs the external program and shows its output through
 * QueryConsole; read_worklist_results then rebuilds the list from the .scr files. The drawing and
 * scrolling helpers take list and selection from `module` too, so the list has to be re-read
 * before it is drawn after a query.
 */
#include "exchange/worklist/worklist_import.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <optional>

#include "exchange/worklist/import_buttons.h"
#include "exchange/worklist/record_pager.h"
#include "exchange/worklist/user_input.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/window.h"
#include "kit/buttons.h"
#include "kit/display.h"
#include "kit/draw.h"
#include "kit/file_search.h"
#include "kit/input.h"
#include "kit/word_wrap.h"

namespace {

// The first three rows of worklist_buttons refer to these buffers, so set_query_rows changes a
// label by rewriting its text, cut to 127 characters.
char query_labels[kImportButtonCount][kImportValueMax + 1];

}  // namespace

// The three query rows come first because set_query_rows reaches them by button index. The touch
// row starts at y = 29, like the first line in draw_list.
ButtonDef worklist_buttons[] = {
    {1, 0, 314, 209, 365, query_labels[0], '1', kWorklistQuery1, 0},
    {1, 215, 314, 424, 365, query_labels[1], '2', kWorklistQuery1 + 1, 0},
    {1, 430, 314, 639, 365, query_labels[2], '3', kWorklistQuery1 + 2, 0},
    {1, 0, 371, 209, 422, BUTTON_LABEL("\x18"), kKeyUp, kWorklistUp, 19},
    {1, 215, 371, 424, 422, BUTTON_LABEL("Info"), 'i', kWorklistInfo, 0},
    {1, 0, 428, 209, 479, BUTTON_LABEL("\x19"), kKeyDown, kWorklistDown, 20},
    {1, 215, 428, 424, 479, BUTTON_LABEL("Select"), kKeyEnter, kWorklistSelect, 0},
    {1, 430, 428, 639, 479, BUTTON_LABEL("Cancel"), kKeyEsc, kWorklistCancel, 17},
    {2, 0, 29, 639, 294, BUTTON_LABEL(""), 0, kWorklistTouch, 0},
    BUTTON_TABLE_END,
};

namespace {

constexpr std::size_t kLineSize = 80;
constexpr std::size_t kTitleMax = 20;
constexpr std::size_t kPassedValueMax = 127;  // longer values go as empty texts
constexpr int kDefaultQueryTimeoutMs = 120000;
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr const char* kTempFolder = "C:\\TEMP\\";

// State of one visit to the screen, replaced whole when worklist_import starts. `values` is
// indexed by input ID and shared by the buttons, so run_worklist_query passes only those the
// current button has.
struct Module {
  std::string dest;
  int number = 0;
  std::string title;
  ImportButtonSet set;
  WorklistList list;
  std::array<std::string, kImportInputCount> values;
  std::time_t last_query = 0;
};
Module module;
// Kept outside Module so that a set timeout survives the reset at the start of worklist_import.
int query_timeout_ms = kDefaultQueryTimeoutMs;

void write_record_file(const std::string& dos_path, const std::string& text) {
  const std::string record = import_err_record(text);
  host::write_file_atomic(host::host_path(dos_path),
                          std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
}

// The pager; its Continue restarts the automatic query's timer.
void show_file(const std::string& dos_path) {
  show_record_file(dos_path);
  if (module.set.auto_id > 0) module.last_query = host::wall_time();
}

void draw_list() {
  const WorklistList& l = module.list;
  for (int i = 0; i < kWorklistRows; ++i) {
    const int n = l.top + i;
    std::string line;
    if (n < static_cast<int>(l.entries.size())) {
      line = l.entries[static_cast<std::size_t>(n)].line;
      std::replace(line.begin(), line.end(), '\0', ' ');
      // The full 80 columns are drawn in either case, so a shorter line covers what the row showed
      // before.
      line.resize(kLineSize, ' ');
    } else {
      line.assign(kLineSize, ' ');
      // Columns 29 and 59 match the header in draw_screen: 29 + 1 + 29 + 1 + 20 = 80.
      line[29] = line[59] = '\263';
    }
    put_text(line, 29 + 14 * i, 0, kColourBackground, n == l.index ? 12 : 0);
  }
  put_text(std::string(kLineSize, l.top > 0 ? '\x18' : ' '), 15, 0, kColourBackground, 13);
  const bool more = l.top + kWorklistRows < static_cast<int>(l.entries.size());
  put_text(std::string(kLineSize, more ? '\x19' : ' '), 295, 0, kColourBackground, 13);
}

void draw_screen() {
  // Read first, since this also clamps the selection that draw_list is about to use.
  read_worklist_results();
  restore_default_background();  // colour 16 is the plain tile, not the menu's picture
  fill_colour = kColourBackground;
  clear_screen();
  char header[kLineSize + 1];
  std::snprintf(header, sizeof header, "%-29s\263%-29s\263%-20s", "NAME", "I.D.", module.title.c_str());
  put_text(header, 0, 0, kColourBackground, 0);
  line_colour = 0;
  draw_line(0, 14, 639, 14);
  draw_line(0, 309, 639, 309);
  draw_buttons(worklist_buttons);
  draw_list();
  put_text("VELMORA", 382, 62, kColourBackground, 0);
  put_text("DICOM", 400, 66, kColourBackground, 0);
}

void scroll_to_selection() {
  WorklistList& l = module.list;
  if (l.index < l.top) l.top = l.index;
  if (l.index >= l.top + kWorklistRows) l.top = l.index - kWorklistRows + 1;
}

void set_query_rows() {
  for (int i = 0; i < kImportButtonCount; ++i) {
    const auto& b = module.set.buttons[static_cast<std::size_t>(i)];
    // A button the configuration lacks still gets a label, such as Query 2, and stays switched on.
    const std::string label = b ? b->text : "Query " + std::to_string(i + 1);
    std::snprintf(query_labels[i], sizeof query_labels[i], "%s", label.c_str());
    worklist_buttons[i].state = !b || b->enabled ? kButtonOn : kButtonOff;
  }
}

bool copy_result(const std::string& from, const std::string& to) {
  const auto bytes = host::read_file(host::host_path(from));
  return bytes && host::write_file_atomic(host::host_path(to), *bytes) == 0;
}

// What the query program says while it runs, on the cleared screen under a line
// of the screen's own, the latest rows when the screen is full. Each row is shown
// at once, since the program's events are not read while it waits.
class QueryConsole {
 public:
  explicit QueryConsole(int id) {
    fill_colour = kColourBackground;
    clear_screen();
    const std::string heading = "Worklist query " + std::to_string(id) + " running, please wait...";
    put_text(heading, 0, 0, kColourBackground, 0);
    line_colour = 0;
    draw_line(0, 14, 639, 14);
    show();
    host::debug_printf("worklist - query shows: %s", heading.c_str());
  }
  void take(std::string_view text) {
    const std::vector<std::string> ended = output_.take(text);
    draw();
    // Only ended rows are logged; the row still being written is on the screen but reaches the log
    // once it ends.
    for (const std::string& row : ended) host::debug_printf("worklist - query shows: %s", row.c_str());
  }

 private:
  // Thirty ended rows and the current one; the last starts at 29 + 14 * 30 = 449.
  static constexpr int kRows = 31;
  static constexpr int kFirstY = 29;
  void draw() {
    int i = 0;
    for (const std::string& row : output_.ended()) put_row(i++, row);
    put_row(i++, output_.current());
    while (i < kRows) put_row(i++, "");
    show();
  }
  static void put_row(int i, const std::string& text) {
    std::string line = text;
    line.resize(kLineSize, ' ');
    put_text(line, kFirstY + 14 * i, 0, kColourBackground, 0);
  }
  static void show() {
    present_rect(0, 0, surface_width, surface_height);
    host::show_now();
  }
  QueryOutputRows output_ {kRows - 1};
};

// A query and what it leaves: the error file shown when it failed, the list redrawn.
void query_and_show(int id) {
  if (run_worklist_query(id) != 0) show_file(module.dest + "query.err");
}

}  // namespace

// Splits the program's output into rows of at most 80 characters and returns those ended by this
// call. A row may arrive in pieces, as current_ is kept between calls. A tab becomes one blank;
// carriage returns and other control characters are dropped.
std::vector<std::string> QueryOutputRows::take(std::string_view text) {
  std::vector<std::string> ended;
  const auto end_row = [&] {
    ended.push_back(current_);
    rows_.push_back(std::move(current_));
    // A moved-from string has no specified content, so it is cleared explicitly.
    current_.clear();
    if (rows_.size() > kept_) rows_.pop_front();
  };
  for (const char c : text) {
    if (c == '\n') {
      end_row();
    } else if (c == '\t' || (static_cast<unsigned char>(c) >= 32 && c != 127)) {
      const char shown = c == '\t' ? ' ' : c;
      if (current_.size() < kLineSize) {
        current_.push_back(shown);
        continue;
      }
      // Reached with the 81st character of a row: what belongs on the next row is taken out before
      // end_row stores and clears the current one.
      std::string next = break_row_at_word(current_, shown);
      end_row();
      current_ = std::move(next);
    }
  }
  return ended;
}

const WorklistList& worklist_list() { return module.list; }

void set_worklist_query_timeout_ms(int ms) { query_timeout_ms = ms > 0 ? ms : kDefaultQueryTimeoutMs; }

bool plain_result_name(const std::string& name) {
  // Beyond one plain component, no ".." anywhere: the query program never names a
  // result so, and such a name has always been passed over.
  return host::is_plain_component(name) && name.find("..") == std::string::npos;
}

// Rebuilds a quoted title that was split at its blanks: with "Accession in argv[3] and No" in
// argv[4] the result is Accession No. Joining stops at a quote or past 20 characters, and the
// result is cut at both limits.
std::string worklist_title(int argc, char** argv) {
  if (argc < 4 || !argv[3]) return "";
  std::string title = argv[3];
  if (!title.empty() && title[0] == '"') title.erase(0, 1);
  for (int i = 4; i < argc && argv[i]; ++i) {
    if (title.size() > kTitleMax || title.find('"') != std::string::npos) break;
    const std::string more = std::string(" ") + argv[i];
    // The loop test leaves title at 20 characters or fewer here, so the subtraction cannot wrap.
    title += more.substr(0, 29 - title.size());
  }
  title = title.substr(0, kTitleMax);
  return title.substr(0, title.find('"'));
}

void read_worklist_results() {
  WorklistList& l = module.list;
  l.entries.clear();
  FileSearchRecord search;
  for (int found = find_first_file(std::string(kTempFolder) + "*.scr", search, 0);
       found == 0 && static_cast<int>(l.entries.size()) < kWorklistMaxEntries; found = find_next_file(search)) {
    if (search.name.size() <= 4) continue;
    const std::string name = search.name.substr(0, search.name.size() - 4);
    // The stem is later joined into the .inf, .imp and .exp paths, so it has to be a plain name.
    if (!plain_result_name(name)) continue;
    const auto bytes = host::read_file(host::host_path(kTempFolder + search.name), kLineSize);
    if (!bytes) continue;
    l.entries.push_back({name, std::string(bytes->begin(), bytes->end())});
  }
  find_close(search);
  const int size = static_cast<int>(l.entries.size());
  // An empty list gives an upper bound of 0, not -1, since clamp needs its bounds in order. A
  // selection still inside the new list is kept.
  l.index = std::clamp(l.index, 0, std::max(size - 1, 0));
  l.top = std::clamp(l.top, 0, std::max(size - 1, 0));
  scroll_to_selection();
}

// Returns -2 for a button that does not exist, 0 when the operator cancels an input, and otherwise
// what running the program returned.
int run_worklist_query(int id) {
  if (id < 1 || id > kImportButtonCount || !module.set.buttons[static_cast<std::size_t>(id - 1)]) return -2;
  const ImportButton& button = *module.set.buttons[static_cast<std::size_t>(id - 1)];
  // Set before the questions, so a cancelled automatic query also waits a full period before it
  // returns.
  if (id == module.set.auto_id) module.last_query = host::wall_time();
  for (int i = 0; i < kImportInputCount; ++i) {
    const auto& input = button.inputs[static_cast<std::size_t>(i)];
    if (!input) continue;
    if (ask_user_input(*input, module.values[static_cast<std::size_t>(i)]) != 0) return 0;
  }
  // An argument vector: what the operator typed reaches the program as it stands.
  std::vector<std::string> argv = {host::host_path(kQueryProgramPath), std::to_string(id), module.dest + "query.err"};
  // All ten inputs get a place, an empty text where the button lacks one, so the position tells
  // the ID: input 4 is argv[7].
  for (int i = 0; i < kImportInputCount; ++i) {
    const std::string& v = module.values[static_cast<std::size_t>(i)];
    const bool passed = button.inputs[static_cast<std::size_t>(i)] && v.size() <= kPassedValueMax;
    argv.push_back(passed ? v : std::string());
  }
  wait_release(worklist_buttons);
  // The window stays up: the screen, not a console behind it, shows the query.
  QueryConsole console(id);
  const int rc = host::run_program_watched(argv, {"Q7_ROOT=" + host::root()}, query_timeout_ms,
                                           [&](std::string_view text) { console.take(text); });
  mark_dirty(8);
  if (module.number & 0x80) {
    std::fputs("\n", stdout);
    std::fflush(stdout);
    clear_screen();
  }
  // For codes from 0 upward nothing is written here, and query.err stays as the program left it.
  if (rc == host::kProgramTimedOut) {
    // The program is stopped rather than waited for without end: the operator
    // learns why nothing came back.
    write_record_file(module.dest + "query.err",
                      "*ERROR*\263Query program stopped after " + std::to_string(query_timeout_ms / 1000) +
                          " seconds without an answer");
  } else if (rc < 0) {
    write_record_file(module.dest + "query.err", "*ERROR*\263spawnv returned error code: " + std::to_string(rc));
  }
  read_worklist_results();
  return rc;
}

int worklist_import(int argc, char** argv) {
  if (argc < 4 || !argv[1] || !argv[2]) return 1;
  module = Module{};
  module.dest = argv[1];
  module.number = std::atoi(argv[2]);
  module.title = worklist_title(argc, argv);
  module.last_query = host::wall_time();
  set_query_rows();
  host::make_dirs(host::host_path(module.dest));  // a fresh instrument has no import folder yet
  if (load_import_buttons(module.dest, module.set) == 0) {
    show_record_file(module.dest + "import.err");
    module.set = ImportButtonSet{};
    return 1;
  }
  set_query_rows();
  if (module.set.warnings) show_record_file(module.dest + "import.err");
  if (module.set.auto_id > 0) {
    const int id = module.set.auto_id;
    query_and_show(id);
    // A negative period means this one run: with auto_id at -1 the loop below no longer starts it.
    if (module.set.buttons[static_cast<std::size_t>(id - 1)]->auto_minutes < 0) module.set.auto_id = -1;
  }
  draw_screen();
  WorklistList& l = module.list;
  for (;;) {
    std::int16_t r = wait_button(worklist_buttons);
    if (module.set.auto_id > 0) {
      // Checked each time wait_button returns; a due query replaces whatever was pressed. A period
      // of 5 minutes gives 300 seconds, and the query is due from 301.
      const std::int64_t period = std::int64_t{module.set.buttons[static_cast<std::size_t>(module.set.auto_id - 1)]
                                                   ->auto_minutes} * kSecondsPerMinute;
      if (std::int64_t{host::wall_time()} - std::int64_t{module.last_query} > period)
        r = static_cast<std::int16_t>(kWorklistQuery1 + module.set.auto_id - 1);
    }
    if (r < 0) continue;
    // Taken anew on each pass, as draw_screen may have rebuilt the list.
    const int size = static_cast<int>(l.entries.size());
    switch (r) {
      case kWorklistUp:
      case kWorklistUp + kRepeatFlag:
        if (size > 0 && l.index > 0) {
          --l.index;
          scroll_to_selection();
          draw_list();
        }
        break;
      case kWorklistDown:
      case kWorklistDown + kRepeatFlag:
        if (l.index < size - 1) {
          ++l.index;
          scroll_to_selection();
          draw_list();
        }
        break;
      case kWorklistTouch:
      case kWorklistTouch + kRepeatFlag: {
        // The upper half of the position is y: 57 gives (57 - 29) / 14 = row 2. A touch below the
        // last entry changes nothing.
        const int row = ((get_pointer_position() >> 16) - 29) / 14;
        if (row >= 0 && row < kWorklistRows && l.top + row < size) {
          l.index = l.top + row;
          draw_list();
        }
        break;
      }
      case kWorklistQuery1:
      case kWorklistQuery1 + 1:
      case kWorklistQuery1 + 2:
        wait_release(worklist_buttons);
        query_and_show(r - kWorklistQuery1 + 1);
        // The query console or the pager may have painted over the screen, so it is drawn anew.
        draw_screen();
        break;
      case kWorklistInfo:
        if (size == 0) break;
        wait_release(worklist_buttons);
        show_file(kTempFolder + l.entries[static_cast<std::size_t>(l.index)].name + ".inf");
        draw_screen();
        break;
      case kWorklistSelect: {
        if (size == 0) break;
        wait_release(worklist_buttons);
        const std::string stem = kTempFolder + l.entries[static_cast<std::size_t>(l.index)].name;
        module.set = ImportButtonSet{};
        copy_result(stem + ".imp", module.dest + "import.dat");
        copy_result(stem + ".exp", module.dest + "export.dat");
        return 0;
      }
      case kWorklistCancel:
        wait_release(worklist_buttons);
        module.set = ImportButtonSet{};
        // Returns 0 like Select, but copies nothing.
        return 0;
      default:
        break;
    }
  }
}
