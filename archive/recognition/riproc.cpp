/*
 * Finds the study a page image belongs to by trying the studies of the menu in order until one
 * explains the page, and carries a page's texts into a patient's history. The identify functions
 * share one search and differ in what they keep: a menu and loader from the caller, a
 * RecognitionRun that holds menu and studies across pages, or nothing between calls. They return 9
 * when page or menu cannot be used, otherwise 0, where study 0 means none was found.
 * update_history loads all its input before matching, and writes the patient's header last.
 */
#include "archive/recognition/riproc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "archive/reindex/reindex_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/dos_memory.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "records/test_capture.h"

namespace {

constexpr std::size_t kMenuRecordSize = sizeof(StudyMenuRecord);

std::string data_file(const std::string& name) { return std::string(text_of(hardware_setup.data_folder)) + name; }

std::string study_file_of(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "%08d.sty", number);
  return name;
}

// Travels as a void pointer through match_texts to carry_note. study_name only refers to the
// caller's text, so the context must not outlive the update_history call.
struct HistoryContext {
  int patient;
  std::string_view study_name;
};

int carry_note(int step, std::string_view text, void* context) {
  const auto* c = static_cast<const HistoryContext*>(context);
  return write_history_note(c->patient, c->study_name, step, text);
}

}  // namespace

namespace {

// The studies menu's records, or -1 with the line that says why.
int read_study_menu(std::vector<StudyMenuRecord>& out, const char*& fault) {
  out.clear();
  // The read leaves room for twice kMaxMenuRecords, so a menu over that number is not cut to fit
  // before it is checked.
  const auto bytes = host::read_file(host::host_path(kStudyMenuPath), 2 * kMenuRecordSize * kMaxMenuRecords);
  if (!bytes) {
    fault = "Failed to open vconfig.mnu";
    return -1;
  }
  auto menu = std::make_unique<StudyMenu>();
  switch (study_menu_fault(*menu, *bytes)) {
    case StudyMenuFault::kNone: break;
    case StudyMenuFault::kTooMany: fault = "Too many records in vconfig.mnu"; return -1;
    case StudyMenuFault::kChecksum: fault = "Bad checksum in vconfig.mnu file."; return -1;
    case StudyMenuFault::kMismatch: fault = "Mismatch in vconfig.mnu file."; return -1;
    case StudyMenuFault::kTree: fault = "Unused or crosslinked entry in vconfig.mnu"; return -1;
  }
  // The records as stored: the tree walk counted its visits in the copies' checksums.
  const auto n = static_cast<std::size_t>(menu->count);
  out.resize(n);
  std::memcpy(out.data(), bytes->data(), n * kMenuRecordSize);
  return menu->count;
}

// The search over the menu; `get(number, buffer)` gives study `number` as the
// loader does (its result, and the buffer that holds it with no record used).
template <typename Get>
int search_menu(std::span<const std::uint8_t> image, std::span<const StudyMenuRecord> menu, Get get, int& study) {
  // Cleared first, so that each early return leaves 0 rather than the number of an earlier page.
  study = 0;
  if (image.size() < kPageHeaderSize || image[0] != kPageMark1 || image[1] != kPageMark2) return 9;
  PageHeader raw {};
  page_header_from_bytes(image, raw);
  auto page = std::make_unique<PageFile>();
  if (read_page_file(image, *page) != kPageRead) return 9;
  // The search begins at record 1, so a menu of one record finds nothing and the result is 0 with
  // study 0.
  for (std::size_t i = 1; i < menu.size(); ++i) {
    if (menu[i].kind != kMenuEntryStudy) continue;
    const int number = menu_study_number(menu[i]);
    // 99999999 is the largest number that fits the eight digits of a study file name.
    if (number < 0 || number > 99999999) continue;  // names no study file
    StudyBuffer* buffer = nullptr;
    // A negative result ends the search with study still 0 and the later entries untried; a
    // positive one is logged and skips just this entry.
    const int loaded = get(number, buffer);
    if (loaded < 0) return 0;  // a listed study that is gone ends the search
    if (loaded > 0) {
      reindex_log("Failed to load sty:");
      reindex_log(study_file_of(number));
      continue;
    }
    // The first study that explains the page wins, so the menu's order decides when several would.
    if (study_explains_page(raw, *page, *buffer)) {
      study = number;
      return 0;
    }
  }
  return 0;
}

bool built_page(std::span<const std::uint8_t> image) {
  return image.size() >= kPageHeaderSize && image[0] == kPageMark1 && image[1] == kPageMark2;
}

}  // namespace

int read_study_menu_logged(std::vector<StudyMenuRecord>& out) {
  const char* fault = nullptr;
  const int count = read_study_menu(out, fault);
  // Each path that returns -1 has set fault, so it is not null here.
  if (count < 0) reindex_log(fault);
  return count;
}

// The unnamed last parameter is there to fit StudyLoader; this loader needs no context.
int load_menu_study(int number, StudyBuffer& study, void*) {
  return load_study_for_match(study_file_of(number), study);
}

int identify_study_image(std::span<const std::uint8_t> image, std::span<const StudyMenuRecord> menu,
                         StudyLoader loader, void* context, int& study) {
  // One buffer serves the whole search. Each load replaces the study before it, which did not
  // match and is not needed again.
  auto buffer = std::make_unique<StudyBuffer>();
  return search_menu(image, menu,
                     [&](int number, StudyBuffer*& out) {
                       out = buffer.get();
                       return loader(number, *buffer, context);
                     },
                     study);
}

int identify_study_in_run(std::span<const std::uint8_t> image, RecognitionRun& run, int& study) {
  study = 0;
  // Tested before the menu is touched, so an image without the page marks costs no menu read.
  if (!built_page(image)) return 9;
  // The menu is read once for the run, and a failure is remembered as well: later pages log the
  // same fault and return 9 without another read.
  if (!run.menu_read) {
    const char* fault = nullptr;
    run.menu_count = read_study_menu(run.menu, fault);
    if (run.menu_count < 0) run.menu_fault = fault;
    run.menu_read = true;
  }
  if (run.menu_count < 0) {
    reindex_log(run.menu_fault);
    return 9;
  }
  const int r = search_menu(image, run.menu,
                            [&run](int number, StudyBuffer*& out) {
                              auto [it, fresh] = run.studies.try_emplace(number);
                              // Only the first request for a number loads its file. The result is
                              // kept with the buffer, so a study that failed to load fails again
                              // for later pages, and a study file changed during the run is not
                              // noticed.
                              if (fresh) it->second.loaded = load_menu_study(number, it->second.buffer, nullptr);
                              // A cached buffer still carries the use marks from the page matched
                              // before. Without clearing them, records used by that page would
                              // count as used for this one.
                              std::memset(it->second.buffer.use, 0, sizeof it->second.buffer.use);
                              out = &it->second.buffer;
                              return it->second.loaded;
                            },
                            study);
  if (r != 0) return 9;
  // The study is also left in a comm word, as 16 bits. Finding no study stores 0, while the
  // returns of 9 above leave the word as it was.
  poke_comm_word(0, 0x4F0, static_cast<std::uint16_t>(study));
  return 0;
}

int identify_study(std::string_view page_dos_path, int& study) {
  study = 0;
  const auto image = host::read_file(host::host_path(page_dos_path), kMaxRecognisedPage);
  if (!image || !built_page(*image)) return 9;
  std::vector<StudyMenuRecord> menu;
  if (read_study_menu_logged(menu) < 0) return 9;
  if (identify_study_image(*image, menu, load_menu_study, nullptr, study) != 0) return 9;
  poke_comm_word(0, 0x4F0, static_cast<std::uint16_t>(study));
  return 0;
}

int identify_study(std::string_view page_dos_path) {
  int study = 0;
  // The number is dropped here; such a caller can still get it from the comm word.
  return identify_study(page_dos_path, study);
}

int write_history_note(int patient, std::string_view study_name, int step, std::string_view text) {
  auto capture = std::make_unique<TestCapture>();
  // The zeros end the study name, which is cut one short of its field. The result text may fill
  // its field completely and then has no terminator.
  std::memset(capture.get(), 0, sizeof *capture);
  std::memcpy(capture->study_name, study_name.data(), std::min(study_name.size(), sizeof capture->study_name - 1));
  std::memcpy(capture->result, text.data(), std::min(text.size(), sizeof capture->result));
  TestFileKey key;
  key.patient = static_cast<std::int16_t>(patient);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(capture.get());
  // Not write_test_capture: a failure here is told once, as the history update's.
  return host::write_file_atomic(host::host_path(test_capture_path(key, static_cast<std::int16_t>(step))),
                                 {bytes, kTestCaptureSize});
}

int update_history(int patient, std::string_view page_dos_path, std::string_view study_name) {
  auto study = std::make_unique<StudyBuffer>();
  // 4 stands for trouble with the study or the patient's header file, 9 for a page that cannot be
  // read.
  if (load_study_for_match(study_name, *study) != 0) return 4;

  // Patient 12 gives "12.pdf" in the data folder, which is read here as a page header.
  const std::string header_path = data_file(std::to_string(patient) + ".pdf");
  const auto header_bytes = host::read_file(host::host_path(header_path), kPageHeaderSize);
  if (!header_bytes || header_bytes->size() < kPageHeaderSize) return 4;
  PageHeader header {};
  page_header_from_bytes(*header_bytes, header);

  const auto image = host::read_file(host::host_path(page_dos_path), kMaxRecognisedPage);
  if (!image || image->size() < kPageHeaderSize) return 9;
  PageHeader raw {};
  page_header_from_bytes(*image, raw);
  auto page = std::make_unique<PageFile>();
  if (read_page_file(*image, *page) != kPageRead) return 9;

  MatchState state;
  state.history_patient = patient;
  // Matching works on this local header through the pointer; the file keeps its old contents until
  // the write at the end.
  state.history = &header;
  HistoryContext context {patient, study_name};
  // Both calls share one state, so the texts are matched with whatever the header match left in
  // it.
  match_header(raw, *study, state);
  match_texts(*page, *study, state, carry_note, &context);

  // Written after the matching, so notes that carry_note has stored by then stay in place if this
  // fails.
  if (write_page_header_file(header_path, header) != 0) return 4;
  return 0;
}
