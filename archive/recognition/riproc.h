// Study recognition (RIPROC) and the history update: which study of the studies
// menu made a page, and a new visit started from an archived page.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/recognition/study_match.h"
#include "records/studies_menu_file.h"

// The studies menu as recognition reads it, each refusal logged to dbindex.log:
// the number of records (up to 254), or -1.
int read_study_menu_logged(std::vector<StudyMenuRecord>& out);

// Gives study `number`'s records: 0, 1 when a record is short, -1 when there is
// no such file.
using StudyLoader = int (*)(int number, StudyBuffer& study, void* context);
// The loader of the studies folder.
int load_menu_study(int number, StudyBuffer& study, void* context);

// The recognition itself over a page's bytes: the number of the first study of
// the menu (in menu order) that explains the page, 0 for none. 9 when the page is
// short, not built or refused by the page reader; else 0 with `study` set.
int identify_study_image(std::span<const std::uint8_t> image, std::span<const StudyMenuRecord> menu,
                         StudyLoader loader, void* context, int& study);

// What recognition reads once for a run over many pages (a full reindex): the
// studies menu and each study it lists, loaded when first needed. The studies
// folder is taken not to change during the run; what a single recognition logs
// about the menu or a study is logged again for each page.
struct RecognitionRun {
  bool menu_read = false;
  int menu_count = -1;     // read_study_menu_logged's result
  std::string menu_fault;  // its log line when it failed
  std::vector<StudyMenuRecord> menu;
  struct Study {
    int loaded = 0;  // load_menu_study's result
    StudyBuffer buffer;
  };
  std::map<int, Study> studies;
};

// identify_study over a page's bytes already read, within a run: the same
// results, the number also left in the step word.
int identify_study_in_run(std::span<const std::uint8_t> image, RecognitionRun& run, int& study);

// Recognises the page at a DOS path and leaves the number in the step word: 0, or
// 9 when the page or the studies menu cannot be read.
int identify_study(std::string_view page_dos_path);
// The same, also giving the number whole: the step word holds 16 bits.
int identify_study(std::string_view page_dos_path, int& study);

// A page's bytes as recognition reads them: at most this many.
inline constexpr std::size_t kMaxRecognisedPage = 8u << 20;

// Fills new visit N's header from an archived page (name, ID, the study's header
// lines) and carries its notes into the new visit's notes test files. 0; 4 when
// the study or the new header cannot be read or written; 9 when the archived
// page cannot be read or is not built.
int update_history(int patient, std::string_view page_dos_path, std::string_view study_name);

// Test file "<step>.<N>" of the data folder: a zeroed capture with the study file
// name and the note (up to 130 characters) in its result area. 0 or errno.
int write_history_note(int patient, std::string_view study_name, int step, std::string_view text);
