/*
 * Edits the page options in a local copy of the options byte and, on accept, saves them and passes
 * them to the menu builder as one line of text. A toggle changes the copy and the whole page is
 * then drawn again from it, so a cancel leaves setup->options as it was. When the menu builder
 * fails, the operator gets a message and stays on the page; success, cancel and a closing program
 * return 0.
 */
#include "app/setup/options_screen.h"

#include <cstdio>
#include <cstring>

#include "platform/debug.h"
#include "platform/window.h"
#include "kit/draw.h"
#include "kit/hardware_setup.h"
#include "kit/input.h"
#include "kit/message_box.h"
#include "app/setup/outside_programs.h"

ButtonDef options_buttons[] = {
    {1, 0, 58, 398, 122, BUTTON_LABEL("^opt_dual"), 'a', kOptDual, 0},
    {1, 0, 123, 398, 187, BUTTON_LABEL("^opt_toep"), 'b', kOptToePressure, 0},
    {1, 0, 188, 398, 252, BUTTON_LABEL("^opt_toew"), 'c', kOptToeWaveform, 0},
    {1, 0, 253, 398, 317, BUTTON_LABEL("^opt_abi"), 'd', kOptAbi, 0},
    {1, 0, 318, 319, 382, BUTTON_LABEL("^opt_facility"), 'f', kOptFacility, 0},
    {1, 320, 318, 639, 382, BUTTON_LABEL("^opt_date"), 'e', kOptDate, 0},
    {1, 427, 408, 639, 479, BUTTON_LABEL("^glbl_accept"), kKeyEnter, kOptAccept, kHardAccept},
    {1, 0, 408, 157, 479, BUTTON_LABEL("^glbl_cancel"), kKeyEsc, kOptCancel, kHardExit},
    {2, 160, 408, 317, 479, BUTTON_LABEL("unlock"), 'u', kOptUnlock, 0},
    BUTTON_TABLE_END,
};

namespace {

constexpr int kTapsToUnlock = 3;

// The values go out as text exactly as spelled here, so 0.50 keeps its last zero. Unused places
// hold 0, which gives both charts nine fields.
constexpr const char* kAbiChart1[9] = {"1.25", "0.97", "0.96", "0.75", "0.74", "0.50", "0", "0", "0"};
constexpr const char* kAbiChart2[9] = {"1.30", "0.90", "0.89", "0.70", "0.69", "0.40", "0", "0", "0"};

void draw_indicators(std::uint8_t options) {
  DrawBitmap(options & kOptionDual ? "opt_ind_dual_on" : "opt_ind_dual_off", 445, 76, 547, 106);
  DrawBitmap(options & kOptionToePressure ? "opt_ind_toep_on" : "opt_ind_toep_off", 445, 141, 547, 171);
  DrawBitmap(options & kOptionToeWaveform ? "opt_ind_toew_on" : "opt_ind_toew_off", 445, 206, 547, 236);
  const std::uint8_t abi = options & kOptionAbiMask;
  DrawBitmap(abi == 1 ? "opt_ind_abi_chart1" : abi == 2 ? "opt_ind_abi_chart2" : "opt_ind_abi_off", 445, 270, 547,
             300);
}

// Takes the options by reference because it also corrects them: both chart bits set name no chart,
// so they are cleared before drawing. 0x07 becomes 0x04, dual still on.
void draw_options(std::uint8_t& options) {
  if ((options & kOptionAbiMask) == kOptionAbiMask) options &= static_cast<std::uint8_t>(~kOptionAbiMask);
  fill_colour = kColourBackground;
  clear_screen();
  draw_buttons(options_buttons);
  draw_indicators(options);
}

// The start error is tested first, since an exit code means something only when the program ran.
// The buffer must outlive the box, because the returned text may point into it.
void show_daxomnu_result(const host::ProgramRun& run) {
  if (run.start_error != 0) {
    char buffer[32];
    message_box(daxomnu_start_message(run.start_error, buffer), "Error running DaxoMNU", kMbOkCancel);
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "\r\rError #%d", run.exit_code);
  message_box(text, run.exit_code < 128 ? "DaxoMNU Fatal Error" : "DaxoMNU Runtime Error", kMbRetryCancel);
}

}  // namespace

// The other option bits pass through: 0x16 (chart 2, dual, toe waveform) becomes 0x14.
std::uint8_t next_abi_chart(std::uint8_t options) {
  const std::uint8_t abi = options & kOptionAbiMask;
  const std::uint8_t next = abi == 1 ? 2 : abi == 2 ? 0 : 1;
  return static_cast<std::uint8_t>((options & ~kOptionAbiMask) | next);
}

// The leading number is 1, plus 1 for dual, 2 for toe waveform and 4 for toe pressure, so it runs
// from 1 to 8 and its weights differ from the bits of the options byte. Options 0x0D (dual, toe
// pressure, chart 1) give 6 1.25 0.97 0.96 0.75 0.74 0.50 0 0 0 and then the quoted name.
std::string daxomnu_option_text(std::uint8_t options, const char (&facility_name)[30]) {
  const int n = 1 + ((options & kOptionDual) ? 1 : 0) + ((options & kOptionToeWaveform) ? 2 : 0) +
                ((options & kOptionToePressure) ? 4 : 0);
  std::string text = std::to_string(n) + ' ';
  const std::uint8_t abi = options & kOptionAbiMask;
  for (int i = 0; i < 9; ++i) {
    text += abi == 1 ? kAbiChart1[i] : abi == 2 ? kAbiChart2[i] : "0";
    text += ' ';
  }
  text += '"';
  text.append(facility_name, strnlen(facility_name, sizeof facility_name));
  text += '"';
  return text;
}

bool facility_name_acceptable(std::string_view name) { return name.find('"') == std::string_view::npos; }

std::int16_t options_screen() {
  if (!host::main_window_exists()) return 0;
  load_background("opt_bkgd");
  std::uint8_t options = setup->options;
  draw_options(options);
  int taps = 0;
  for (;;) {
    const std::int16_t code = wait_button(options_buttons);
    if (!is_running()) {
      restore_default_background();
      return 0;
    }
    if (code == -kOptUnlock) host::debug_out("options - unlock pane released");
    // Negative codes, such as the release of the unlock pane, are passed over before the tap count
    // is touched, so a release between two taps does not reset it.
    if (code < 0) continue;
    if (code == kOptUnlock) {
      host::debug_printf("options - unlock tap %d", ++taps);
      if (taps < kTapsToUnlock) continue;
      wait_release(options_buttons);
      restore_default_background();
      return 1;
    }
    // A press of another row starts the count again: two taps, a toggle and one more tap do not
    // unlock.
    taps = 0;
    switch (code) {
      case kOptAbi: options = next_abi_chart(options); break;
      case kOptDual: options ^= kOptionDual; break;
      case kOptToePressure: options ^= kOptionToePressure; break;
      case kOptToeWaveform: options ^= kOptionToeWaveform; break;
      case kOptFacility: break;
      case kOptDate: break;
      case kOptCancel:
        wait_release(options_buttons);
        restore_default_background();
        return 0;
      case kOptAccept: break;
      default: continue;
    }
    wait_release(options_buttons);
    if (code == kOptFacility) {
      keyboard_entry_plain("Set Facility Name to:", setup->facility_name, 29, 0);
      load_background("opt_bkgd");
    } else if (code == kOptDate) {
      run_date_time_program();
    } else if (code == kOptAccept) {
      const std::string_view name(setup->facility_name, strnlen(setup->facility_name, sizeof setup->facility_name));
      if (!facility_name_acceptable(name)) {
        message_box("The facility name cannot\rhold a double quote (\").", "Facility Name", kMbOk);
      } else {
        setup->options = options;
        save_setup();
        const host::ProgramRun run = run_daxomnu(daxomnu_option_text(setup->options, setup->facility_name));
        if (run.start_error == 0 && run.exit_code == 0) {
          restore_default_background();
          return 0;
        }
        show_daxomnu_result(run);
      }
    }
    draw_options(options);
  }
}
