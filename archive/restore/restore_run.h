// The Restore Archive screen's state machine, apart from its drawing: the screen
// (or a test) fills restore_ask with its dialogs, calls restore_open() once,
// restore_step() for Start/Continue, restore_copy_step() whenever the input poll
// finds nothing, and restore_cancel() for Exit/Cancel.
#pragma once

#include <string>
#include <vector>

inline constexpr int kPolicyAsk = 100;
inline constexpr int kPolicyOverwrite = 101;
inline constexpr int kPolicyAppend = 102;
inline constexpr int kPolicySkip = 103;

struct RestoreState {
  int state = 1;  // 1 idle, 2 waiting for a disk, 3 unpacking, 4 copying
  char drive = 'A';
  int expected_disk = 1;
  int policy = kPolicyAsk;
  int next_number = 0;  // the highest archive number; raised by each append
  int files_copied = 0;
  int step_percent = 0;
  bool start_on = true;
  bool arrows_on = true;
  bool continuing = false;  // the buttons read "Continue" and "Cancel"
  std::vector<std::string> walk;
  std::size_t walk_at = 0;
  std::string status;
  std::string message;  // up to two lines split at '\n'
};
extern RestoreState restore_state;
extern bool restore_notice_shown;  // once per run of the program

struct RestoreAsk {
  bool (*wrong_disk)() = nullptr;  // YES: true
  void (*index_notice)() = nullptr;
  // The conflict dialog for the archive file `target`: kPolicyOverwrite,
  // kPolicyAppend, kPolicySkip, or kPolicyAsk to cancel the disk; `always` ticked
  // makes the answer stand for the rest of the disk.
  int (*conflict)(const std::string& target, bool& always) = nullptr;
  void (*progress_changed)() = nullptr;
  // A message box with one OK.
  void (*message)(const std::string& text, const char* title) = nullptr;
};
extern RestoreAsk restore_ask;

void restore_open();
// The old single-file archive backup "<drive>:\q7arcbk.zip" through the zip
// kit: the same name rule as a disk's entries, every entry checked and staged
// before any is placed, and no page ever replaced; pages whose number is taken
// are kept, logged and reported.
void restore_old_archive(char drive);
void restore_step();
void restore_copy_step();
// Whether restore_copy_step has work to do: unpacking or copying a disk.
bool restore_has_work();
// Exit/Cancel; true when the screen is to be left.
bool restore_cancel();
// Drive left (-1) and right (+1), only while the arrows are on; C: is skipped.
void restore_drive(int direction);
// The estimated progress of the disk: half the step while unpacking, the other
// half while copying.
int restore_disk_percent(int state, int step_percent);
