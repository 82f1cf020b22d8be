// The studies menu file c:\studies\vconfig.mnu: a tree of sub-menus and studies
// (written by the study configuration program, outside the system), read,
// checked and walked level by level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#pragma pack(push, 1)
struct StudyMenuRecord {
  std::uint8_t kind;         // 0 sub-menu, 1 study
  char label[29];
  std::int16_t children;     // sub-menu: number of entries
  std::int16_t first_child;  // sub-menu: record index of the first entry; entries are consecutive
  char study[8];             // study: its number as decimal text
  std::int16_t checksum;     // 16-bit sum of bytes 0..41, each a signed byte
};
#pragma pack(pop)
static_assert(sizeof(StudyMenuRecord) == 44);
static_assert(offsetof(StudyMenuRecord, label) == 1);
static_assert(offsetof(StudyMenuRecord, children) == 30);
static_assert(offsetof(StudyMenuRecord, first_child) == 32);
static_assert(offsetof(StudyMenuRecord, study) == 34);
static_assert(offsetof(StudyMenuRecord, checksum) == 42);

inline constexpr const char* kStudyMenuPath = "c:\\studies\\vconfig.mnu";
inline constexpr std::uint8_t kMenuEntrySubMenu = 0;
inline constexpr std::uint8_t kMenuEntryStudy = 1;
// The file holds fewer records than this; each is stored twice.
inline constexpr int kMaxMenuRecords = 255;
inline constexpr int kMenuRows = 5;

// The menu while it is open: the records, the path of positions chosen from the
// root (path[1] .. path[depth], 1-based), the first visible position saved per
// level, and what find_menu_level and set_menu_window work out from them.
struct StudyMenu {
  StudyMenuRecord records[kMaxMenuRecords];
  int count = 0;
  std::uint8_t path[kMaxMenuRecords + 1] = {};
  std::uint8_t saved_top[kMaxMenuRecords + 1] = {};
  int depth = 1;
  int parent = 0;    // the sub-menu whose entries are listed
  int selected = 1;  // position in that level
  int top = 0;       // visible window of positions
  int bottom = 0;
};

// 0 when vconfig.mnu is valid and is now in `menu`, 1 when it is missing or corrupt.
int load_study_menu(StudyMenu& menu);
// The same for the file's bytes.
int load_study_menu_bytes(StudyMenu& menu, std::span<const std::uint8_t> bytes);

// The first check of the file's bytes that failed, for readers that report why.
enum class StudyMenuFault : std::uint8_t { kNone, kTooMany, kChecksum, kMismatch, kTree };
// Loads as load_study_menu_bytes does; on a fault `menu` holds no records.
StudyMenuFault study_menu_fault(StudyMenu& menu, std::span<const std::uint8_t> bytes);
// Checks records already in memory as load_study_menu does after reading them
// (the tree: every record reached exactly once from the root).
int check_menu_tree(StudyMenu& menu);
std::int16_t sum_menu_record(const StudyMenuRecord& record);
// The tree walk from `index`, counting visits in the records' checksum fields;
// 1 when a sub-menu lists entries outside the records.
int mark_menu_reached(StudyMenu& menu, int index);
void find_menu_level(StudyMenu& menu);
void set_menu_window(StudyMenu& menu);
// Entries of the level that find_menu_level found.
int menu_level_entries(const StudyMenu& menu);
// The leading decimal number of a record's study text (leading blanks skipped);
// -1 when the text does not begin with a digit, since no study file has that name.
int menu_study_number(const StudyMenuRecord& record);
std::string_view menu_label(const StudyMenuRecord& record);
