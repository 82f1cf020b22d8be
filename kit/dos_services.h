// Small services the built-in programs share: the message text buffer and its
// message box, the date-and-time text, and the service programs started by number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The shared message text: programs leave an error text here and callers show it.
inline constexpr std::size_t kMessageTextSize = 96;
extern char message_text[kMessageTextSize];

// Shows message_text with one OK button and no title, then restores the window.
void show_message_text();
// The same for a text of its own, for one longer than message_text holds.
void show_text(std::string_view text);

// "MM/dd/yyyy hh:mm tt" in local time, e.g. "03/05/2008 02:07 PM"; the buffer
// holds at least 20 bytes.
void format_date_time(char* buffer);

// Runs a service program: 1 touch calibration, 2 the study configuration program,
// 4 studies, 6 archive, 10 temporary files (the file-list program), 7 Doppler
// alignment, 8 blood-pressure alignment, 9 the set-up program on drive A:.
std::int16_t run_service_program(int code);

// Names under which the service programs register with the program registry.
inline constexpr const char* kServiceCalibrateTouch = "calibrate_touch";
inline constexpr const char* kServiceFileList = "mastermn";
inline constexpr const char* kServiceDopplerAlignment = "dopalign";
inline constexpr const char* kServiceBpAlignment = "bpalign";
