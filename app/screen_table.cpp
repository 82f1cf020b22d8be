/*
 * Gathers the button tables and bitmap names of the screens into two constant arrays and hands
 * them to the screen kit in one call. The button rows pair a table with its own identifier as
 * text, and the bitmap rows pair a name with a width and a height in pixels.
 * install_builtin_programs calls install_screen_table as its last step, and the two accessors
 * return the same arrays for reading. A screen that gains a button table or a bitmap needs a row
 * here as well, since nothing in this code collects them by itself.
 */
#include "app/screen_table.h"

#include "app/setup/options_screen.h"
#include "app/setup/setup_menus.h"
#include "app/setup/touch_calibration.h"
#include "app/splash_menu.h"
#include "archive/archiving/archive_screen.h"
#include "archive/backup/backup_menu.h"
#include "archive/backup/backup_screen.h"
#include "archive/browse/archive_browse_screen.h"
#include "archive/reindex/reindex_screen.h"
#include "archive/restore/restore_screen.h"
#include "archive/temp_files_screen.h"
#include "devices/front_panel.h"
#include "exchange/dicom/dicom_list.h"
#include "exchange/export_screen.h"
#include "exchange/page_exports/page_exports.h"
#include "exchange/patient_info.h"
#include "exchange/worklist/record_pager.h"
#include "exchange/worklist/worklist_import.h"
#include "kit/field_line.h"
#include "kit/message_box.h"
#include "kit/search_entry.h"
#include "pages/print_screen.h"
#include "pages/viewer/vproc.h"
#include "steps/alignment/bp_alignment.h"
#include "steps/alignment/doppler_alignment.h"
#include "steps/doppler/doppler.h"
#include "steps/doppler/location_picker.h"
#include "steps/dual/dual_step.h"
#include "steps/dualppg/dualppg.h"
#include "steps/dualpres/dualpres.h"
#include "steps/dualpvr/dualpvr.h"
#include "steps/end_of_study.h"
#include "steps/lineedit/lineedit.h"
#include "steps/onepres/onepres.h"
#include "steps/studies_menu.h"
#include "steps/timer/timer.h"

namespace {

// The # operator turns the argument into text exactly as it is written, so Q7_TABLE(eos_buttons)
// becomes ButtonTableEntry {"eos_buttons", eos_buttons}. Name and table therefore cannot drift
// apart inside a row, but renaming an array also changes the name it is listed under, and any text
// elsewhere that uses the old name has to follow. The argument must be the plain identifier of a
// table declared in one of the included headers: a cast or an index would end up in the name too.
// The macro is undefined again right after the list.
#define Q7_TABLE(table) ButtonTableEntry {#table, table}

// By the file that defines them, lowest layer first.
const ButtonTableEntry kButtonTables[] = {
    // kit/field_line.cpp
    Q7_TABLE(field_line_buttons),
    // kit/message_box.cpp
    Q7_TABLE(message_buttons),
    Q7_TABLE(confirm_buttons),
    Q7_TABLE(keyboard_buttons),
    // kit/search_entry.cpp
    Q7_TABLE(search_entry_buttons),
    // devices/front_panel.cpp
    Q7_TABLE(keypad_test_buttons),
    // steps/alignment/bp_alignment.cpp
    Q7_TABLE(bp_alignment_buttons),
    // steps/alignment/doppler_alignment.cpp
    Q7_TABLE(doppler_alignment_buttons),
    // steps/doppler/doppler_live.cpp
    Q7_TABLE(doppler_live_buttons),
    // steps/doppler/doppler_review.cpp
    Q7_TABLE(doppler_review_buttons),
    // steps/doppler/location_picker.cpp
    Q7_TABLE(location_picker_buttons),
    // steps/dual/dual_review.cpp
    Q7_TABLE(dual_review_buttons),
    // steps/dualppg/dualppg.cpp
    Q7_TABLE(dualppg_live_buttons),
    // steps/dualpres/dualpres.cpp
    Q7_TABLE(dualpres_live_buttons),
    // steps/dualpres/dualpres_review.cpp
    Q7_TABLE(dualpres_review_buttons),
    // steps/dualpvr/dualpvr.cpp
    Q7_TABLE(dualpvr_live_buttons),
    // steps/end_of_study.cpp
    Q7_TABLE(eos_buttons),
    // steps/lineedit/lineedit.cpp
    Q7_TABLE(notes_small_buttons),
    Q7_TABLE(notes_large_buttons),
    Q7_TABLE(notes_keyboard_buttons),
    // steps/onepres/onepres_live.cpp
    Q7_TABLE(onepres_live_buttons),
    // steps/onepres/onepres_review.cpp
    Q7_TABLE(onepres_review_buttons),
    // steps/studies_menu.cpp
    Q7_TABLE(study_menu_buttons),
    // steps/timer/timer_screens.cpp
    Q7_TABLE(timer_live_buttons),
    Q7_TABLE(timer_review_buttons),
    Q7_TABLE(timer_confirm_buttons),
    // pages/print_screen.cpp
    Q7_TABLE(print_buttons),
    // pages/viewer/vproc.cpp
    Q7_TABLE(vew_buttons),
    // archive/archiving/archive_screen.cpp
    Q7_TABLE(archive_buttons),
    // archive/backup/backup_menu.cpp
    Q7_TABLE(backup_menu_buttons),
    // archive/backup/backup_screen.cpp
    Q7_TABLE(backup_buttons),
    Q7_TABLE(backup_overwrite_buttons),
    // archive/browse/archive_browse_screen.cpp
    Q7_TABLE(browse_search_buttons),
    Q7_TABLE(browse_results_buttons),
    // archive/reindex/reindex_screen.cpp
    Q7_TABLE(reindex_menu_buttons),
    Q7_TABLE(reindex_exit_buttons),
    // archive/restore/restore_screen.cpp
    Q7_TABLE(restore_buttons),
    Q7_TABLE(restore_notice_buttons),
    Q7_TABLE(restore_wrong_disk_buttons),
    Q7_TABLE(restore_conflict_buttons),
    // archive/temp_files_screen.cpp
    Q7_TABLE(temp_files_buttons),
    // exchange/dicom/dicom_list.cpp
    Q7_TABLE(dicom_list_buttons),
    Q7_TABLE(dicom_log_buttons),
    Q7_TABLE(dicom_wait_buttons),
    // exchange/export_screen.cpp
    Q7_TABLE(export_buttons),
    // exchange/page_exports/smtpex.cpp
    Q7_TABLE(mail_results_buttons),
    // exchange/patient_info.cpp
    Q7_TABLE(patient_info_buttons),
    // exchange/worklist/record_pager.cpp
    Q7_TABLE(record_pager_buttons),
    // exchange/worklist/worklist_import.cpp
    Q7_TABLE(worklist_buttons),
    // app/setup/options_screen.cpp
    Q7_TABLE(options_buttons),
    // app/setup/setup_menus.cpp
    Q7_TABLE(setup_menu_buttons),
    Q7_TABLE(video_setup_buttons),
    Q7_TABLE(diagnostics_buttons),
    Q7_TABLE(calibrate_buttons),
    Q7_TABLE(system_setup_buttons),
    Q7_TABLE(about_buttons),
    // app/setup/touch_calibration.cpp
    Q7_TABLE(touch_target_buttons),
    Q7_TABLE(touch_verify_buttons),
    // app/splash_menu.cpp
    Q7_TABLE(splash_buttons),
    Q7_TABLE(main_menu_buttons),
    Q7_TABLE(import_error_buttons),
};

#undef Q7_TABLE

// Backgrounds (640 x 480), indicators and list-row markers, at the size they are
// drawn; the location picker's background is drawn into the lower part of the
// loaded one, from its top row.
const NamedBitmap kNamedBitmaps[] = {
    // kit/buttons.cpp
    {"eos_sel_complete", 428, 16},
    {"eos_sel_incomplete", 428, 16},
    {"eos_ind_complete", 12, 12},
    {"eos_ind_incomplete", 12, 12},
    {"temp_sel", 640, 42},
    // kit/draw.cpp
    {"sdp_ind_ppgr", 107, 27},
    {"sdp_ind_ppgl", 107, 27},
    {"sdp_ind_dop8", 107, 27},
    {"sdp_ind_dop5", 107, 27},
    // kit/message_box.cpp
    {"set_bkgd", 640, 480},
    // trace/trace_readouts.cpp
    {"glbl_scale_d50", 35, 26},
    {"glbl_scale_d75", 35, 26},
    {"glbl_scale_1", 35, 26},
    {"glbl_scale_1d5", 35, 26},
    {"glbl_scale_2", 35, 26},
    {"glbl_scale_3", 35, 26},
    {"glbl_scale_4", 35, 26},
    {"glbl_scale_6", 35, 26},
    {"glbl_scale_8", 35, 26},
    {"glbl_scale_12", 35, 26},
    {"glbl_scale_16", 35, 26},
    {"glbl_ind_ovr", 66, 29},
    {"glbl_ind_mmhg", 41, 14},
    {"dpv_ind_cc", 23, 27},
    // steps/doppler/doppler_live.cpp
    {"sdw_bkgd", 640, 480},
    {"sdw_ind_filt_off", 57, 27},
    {"sdw_ind_filt_28", 57, 27},
    {"sdw_ind_filt_14", 57, 27},
    {"sdw_ind_filt_7", 57, 27},
    {"sdw_ind_filt_3d5", 57, 27},
    {"sdw_ind_yes", 46, 26},
    {"sdw_ind_no", 46, 26},
    {"sdp_ind_vol_0", 68, 67},
    {"sdp_ind_vol_1", 68, 67},
    {"sdp_ind_vol_2", 68, 67},
    {"sdp_ind_vol_3", 68, 67},
    {"sdp_ind_vol_4", 68, 67},
    {"sdp_ind_vol_5", 68, 67},
    {"sdp_ind_vol_6", 68, 67},
    {"sdp_ind_vol_7", 68, 67},
    {"sdp_ind_vol_8", 68, 67},
    {"sdp_ind_vol_9", 68, 67},
    {"sdp_ind_vol_10", 68, 67},
    // steps/doppler/doppler_review.cpp
    {"sdw_post_bkgd", 640, 480},
    // steps/doppler/location_picker.cpp
    {"loc_bkgd", 640, 480},
    {"loc_ind_more_1", 101, 155},
    {"loc_ind_more_2", 101, 155},
    {"loc_ind_more_3", 101, 155},
    // steps/dual/dual_live.cpp
    {"dpp_ind_side_right", 62, 15},
    {"dpp_ind_side_left", 62, 15},
    {"dpp_ind_side_both", 62, 15},
    {"dpp_ind_side_none", 62, 15},
    // steps/dual/dual_review.cpp
    {"dpp_post_ind_side_right", 62, 15},
    {"dpp_post_ind_side_left", 62, 15},
    {"dpp_post_ind_side_both", 62, 15},
    {"dpp_post_ind_side_none", 62, 15},
    // steps/dualppg/dualppg.cpp
    {"dpw_bkgd", 640, 480},
    {"dpw_post_bkgd", 640, 480},
    // steps/dualpres/dualpres.cpp
    {"dpp_bkgd", 640, 480},
    {"dpp_post_bkgd", 640, 480},
    // steps/dualpvr/dualpvr.cpp
    {"dpv_bkgd", 640, 480},
    {"dpv_post_bkgd", 640, 480},
    // steps/end_of_study.cpp
    {"eos_bkgd", 640, 480},
    // steps/onepres/onepres_live.cpp
    {"sdp_bkgd", 640, 480},
    // steps/onepres/onepres_review.cpp
    {"sdp_bkgd_post", 640, 480},
    // steps/studies_menu.cpp
    {"stud_bkgd", 640, 480},
    // pages/print_screen.cpp
    {"print_bkgd", 640, 480},
    {"print_ind_1", 16, 18},
    {"print_ind_2", 16, 18},
    {"print_ind_3", 16, 18},
    {"print_ind_4", 16, 18},
    {"print_ind_5", 16, 18},
    {"print_ind_6", 16, 18},
    {"print_ind_7", 16, 18},
    {"print_ind_8", 16, 18},
    {"print_ind_9", 16, 18},
    {"print_ind_mono", 69, 16},
    {"print_ind_color", 69, 16},
    // pages/viewer/vproc.cpp
    {"vew_bkgd", 640, 480},
    // archive/temp_files_screen.cpp
    {"temp_bkgd", 640, 480},
    // exchange/export_screen.cpp
    {"exp_bkgd", 640, 480},
    // app/setup/options_screen.cpp
    {"opt_bkgd", 640, 480},
    {"opt_ind_dual_on", 103, 31},
    {"opt_ind_dual_off", 103, 31},
    {"opt_ind_toep_on", 103, 31},
    {"opt_ind_toep_off", 103, 31},
    {"opt_ind_toew_on", 103, 31},
    {"opt_ind_toew_off", 103, 31},
    {"opt_ind_abi_chart1", 103, 31},
    {"opt_ind_abi_chart2", 103, 31},
    {"opt_ind_abi_off", 103, 31},
    // app/splash_menu.cpp
    {"main_bkgd_1100", 640, 480},
    {"menu_bkgd", 640, 480},
};

}  // namespace

// Returns a view of the whole list in the order it is written, not a copy. The array has static
// storage, so the view stays valid for the rest of the run, and its length comes from the
// initializer: a row added above is counted without a number to change anywhere. No name occurs
// twice in the list, which lets a caller treat the name as a key; keep it so when adding a row.
// The entries are const, so a caller cannot point a name at another table through this view.
std::span<const ButtonTableEntry> screen_button_tables() { return kButtonTables; }

// Returns the bitmap rows as name, width and height, in that order: {"temp_sel", 640, 42} is a
// strip as wide as the window and 42 pixels high, and each full background is 640 by 480, the size
// main.cpp gives the window. Pictures that form a set, such as print_ind_1 to print_ind_9 at 16 by
// 18, share one size, so changing one of them means checking the rest. As with the button tables,
// the length follows from the initializer, the names are distinct and the view stays valid
// throughout the run.
std::span<const NamedBitmap> screen_named_bitmaps() { return kNamedBitmaps; }

// Hands over both lists together, button tables first, and passes the arrays themselves, so the
// kit is given the same rows the two accessors return. Calling it again passes the same data, as
// neither array changes while the program runs. It has to come before anything that asks the kit
// for a bitmap or checks which files are needed: main reaches it through install_builtin_programs,
// and only afterwards calls missing_program_files_text and fetches the window icon. Both arrays
// outlive every caller, so their addresses may be kept.
void install_screen_table() { set_screen_table(kButtonTables, kNamedBitmaps); }
