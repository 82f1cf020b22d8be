// Archiving temporary patients: each page is copied under the next archive
// number into Archive Path 1 and, when set, Archive Path 2, its index record is
// written, and only then is the temporary patient deleted.
//
// A copy never replaces anything: it is written under a temporary name in the
// archive folder, flushed, compared with the page, and renamed to its number
// without replacing; a taken number is skipped. A retry after an interruption
// finds its own earlier copy as the folder's highest page and uses that number
// again instead of making a second copy.
#pragma once

#include <string>
#include <string_view>

// Study number of temporary patient N ("<N>.PDF"), from the study file name that
// begins its identification or test files; 0 when there is none or it does not
// fit a byte.
int temp_patient_study(std::string_view page_file_name);

// Archives page "<N>.PDF" of the data folder. 0 when every copy, counter and
// record is in place and the temporary patient deleted (files that could not be
// deleted are named in archive_message); otherwise the patient stays, the
// message names the page, the folder and why, and the result is non-zero. A
// copy already in the folder (an earlier attempt that stopped after placing it)
// is used again under its number.
int archive_page_file(std::string_view page_file_name);

// The message of the last archive action, whole, in lines split by '\r' (the
// start of it also in message_text); empty when there is nothing to tell.
const std::string& archive_message();

// What an archive action takes from the shared list.
enum class ArchiveScope {
  Page,     // the selected page (every page of its patient rebuilt first)
  Patient,  // every page whose name column matches the selected one's, in any case
  All,      // every page of the list
};

// True when two display lines have the same name column (29 characters),
// compared without regard to case.
bool same_patient(std::string_view line_a, std::string_view line_b);

// The action on the temporary patients list: rebuilds the pages it concerns with
// IPROC (import control -10 and -7 around each), then archives them in list
// order. 0 when all was done; otherwise archive_message holds the one message
// to show, nothing more is archived from the first failure on, and what was
// archived before it stays archived.
int archive_entries(ArchiveScope scope);
