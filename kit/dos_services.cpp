/*
 * Shows messages, formats the date and starts service programs by number. run_service_program
 * either looks a program up in the registry and calls it with a ServiceArgs vector, or starts an
 * external one through the host layer. A missing registered program is reported through the shared
 * message_text buffer, overwriting what it held.
 */
#include "kit/dos_services.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/window.h"
#include "kit/display.h"
#include "kit/message_box.h"
#include "kit/kit_services.h"
#include "kit/program_registry.h"

char message_text[kMessageTextSize] = {};

void show_message_text() { show_text(message_text); }

void show_text(std::string_view text) {
  if (!host::main_window_exists()) return;
  message_box(text, nullptr, kMbOk);
  host::restore_window();
}

void format_date_time(char* buffer) {
  const host::LocalTime t = host::local_time();
  // Hours 0 and 12 both show as 12, and 14 shows as 02.
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char text[40];
  // The remainders hold each field to its width, so the text is 19 characters and, with its
  // terminator, fills the 20 bytes copied below.
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d %s", t.month % 100, t.day % 100, t.year % 10000, hour12,
                t.minute % 100, t.hour < 12 ? "AM" : "PM");
  std::memcpy(buffer, text, 20);
  buffer[19] = '\0';
}

namespace {

// The argument vector of the service programs: two writable 12-character texts
// for the program name and the letter, and four texts "1".
struct ServiceArgs {
  char name[12] = {};
  char letter[12] = {};
  char one[4][2] = {{'1', 0}, {'1', 0}, {'1', 0}, {'1', 0}};
  // Six entries are filled and the seventh stays null, so the vector ends as a C argument vector
  // does even when argc is 6. The pointers refer to this object's own arrays, so it must outlive
  // the call and must not be copied.
  char* argv[7] = {};
  ServiceArgs(const char* program, const char* second) {
    std::snprintf(name, sizeof name, "%s", program);
    std::snprintf(letter, sizeof letter, "%s", second);
    argv[0] = name;
    argv[1] = letter;
    for (int i = 0; i < 4; ++i) argv[2 + i] = one[i];
  }
};

std::int16_t run_registered(const char* name, int argc, ServiceArgs& args) {
  ProgramEntry entry = find_program(name);
  if (!entry) {
    std::snprintf(message_text, sizeof message_text, "The service program %s\ris not available.", name);
    show_message_text();
    return -1;
  }
  return static_cast<std::int16_t>(entry(argc, args.argv));
}

}  // namespace

std::int16_t run_service_program(int code) {
  reset_kit_stopwatch();
  std::int16_t result = 0;
  switch (code) {
    case 1: {
      ServiceArgs args("", "");
      run_registered(kServiceCalibrateTouch, 0, args);
      // The outcome of calibration is dropped: callers get 0 even if the program was not found.
      result = 0;
      break;
    }
    case 2:
      // A fixed program, so it is started directly rather than through a shell.
      host::minimise_window();
      result = static_cast<std::int16_t>(host::run_program({host::host_path("C:\\PROGRAMS\\VCONFIG\\VCONFIG")}));
      host::restore_window();
      // Only notes that the whole window needs repainting; the next flush_dirty_panels acts on it.
      mark_dirty(kDirtyWindow);
      break;
    case 4:
    case 6:
    case 10: {
      ServiceArgs args("mastermn", code == 4 ? "M" : code == 6 ? "L" : "P");
      result = run_registered(kServiceFileList, 2, args);
      break;
    }
    case 7: {
      ServiceArgs args("dopalign", "dopalign");
      result = run_registered(kServiceDopplerAlignment, 6, args);
      break;
    }
    case 8: {
      ServiceArgs args("", "");
      result = run_registered(kServiceBpAlignment, 0, args);
      break;
    }
    case 9: {
      const std::string program = host::host_path("A:\\Q7SETUP");
      result = static_cast<std::int16_t>(host::run_program({program}));
      break;
    }
    default: break;
  }
  reset_kit_stopwatch();
  return result;
}
