// DELIMEX's template expander: a DELIM<d>.CFG template is plain text copied to
// the current output, with '~' escapes that write a record's field strings, date
// and time pictures, switch the output to another file (F) and write a loop text
// once per sample of a step's waveform (W).
//
// What the expander reads from the export record and the data folder comes
// through DelimFields; where it writes goes through DelimOutputs. The END phase
// uses DelimRecordFields over a record's bytes and DelimFileOutputs on the output
// folder; tests and the fuzzer feed their own fields and DelimMemoryOutputs.
//
//   DelimFileOutputs out(folder, code & 0x01);     // folder for F switches, "...\"
//   if (!out.start("VELMORA.ASC")) return 10;       // the first output, in that folder
//   for each record, for each selected template:
//     DelimRecordFields fields(record_bytes, data_folder);
//     expand_delim_template(template_bytes, fields, out);
//   out.finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/frame/export_record.h"
#include "records/test_capture.h"

inline constexpr std::size_t kDelimSlotSize = kExportSlotSize;
inline constexpr int kDelimLastField = 239;           // fields a template may name
inline constexpr std::size_t kDelimRecordSlotsAt = kExportSlotsAt;  // slot 1 of a record
inline constexpr std::size_t kDelimNameLimit = 12;     // 8 + '.' + 3
inline constexpr std::size_t kDelimLoopTextLimit = 80;
inline constexpr std::size_t kDelimLoopFormatLimit = 20;
inline constexpr std::size_t kDelimValueLimit = 127;   // one formatted loop value
inline constexpr int kDelimRefString = 7;              // a waveform field's file reference

// The expander's view of one export record and of the patient's test files.
class DelimFields {
 public:
  // The 81 bytes of field `field`'s slot (1..239); an empty span when there is none.
  virtual std::span<const std::uint8_t> slot(int field) const = 0;
  // The test named by a file reference "<step>.<N>" (already checked to be digits,
  // '.', digits): true when <data folder><ref> read as a whole 12013-byte capture,
  // its indices made to hold (sanitize_capture_indices) before anything indexes
  // its samples; false when it is missing or short.
  virtual bool load_capture(std::string_view step_ref, TestCapture& out) const = 0;
  virtual ~DelimFields() = default;
};

// String k (1..7) of a slot: the strings follow one another, each ended by a NUL;
// read within the slot only ("" when the slot ends before it, a last string cut
// at the slot's end). As slot_string; a span that is not one whole slot (the
// empty one of a missing field) holds none.
std::string_view delim_slot_string(std::span<const std::uint8_t> slot, int k);

// A file reference as the W escape accepts it: digits, '.', digits. Anything else
// ("../3.12", "3", "3.12x") would name some other file of the data folder.
bool is_delim_step_ref(std::string_view ref);

// Reads <data_folder><ref> (DOS paths) as a whole capture with its indices
// sanitized; the W escape's loader.
bool load_delim_capture(std::string_view data_folder, std::string_view ref, TestCapture& out);

// A record's bytes (20695 for DELIMEX; slot n at 40 + 81 (n - 1)) and the data
// folder its file references point into. Both must outlive it.
class DelimRecordFields final : public DelimFields {
 public:
  DelimRecordFields(std::span<const std::uint8_t> record, std::string_view data_folder)
      : record_(record), data_folder_(data_folder) {}
  std::span<const std::uint8_t> slot(int field) const override;
  bool load_capture(std::string_view step_ref, TestCapture& out) const override;

 private:
  std::span<const std::uint8_t> record_;
  std::string_view data_folder_;
};

// The current output and its switches. The rules every form shares live here:
// - the first output is opened by start() and the first-file flag set;
// - an F switch closes the current output (deleting it when the flag is still set
//   and nothing is in it), clears the flag and opens the named file in the output
//   folder; a name that is not one plain component, or a file that cannot be
//   opened, discards what is written until the next switch;
// - with `from_start` (Export Code bit 0x01) the first open of a name in one END
//   call empties the file, a later switch back to it continues it; without it
//   every open appends. Names compare without regard to case, as the host's paths.
class DelimOutputs {
 public:
  explicit DelimOutputs(bool from_start) : from_start_(from_start) {}
  virtual ~DelimOutputs() = default;
  DelimOutputs(const DelimOutputs&) = delete;
  DelimOutputs& operator=(const DelimOutputs&) = delete;

  // Opens the first output, a name in the output folder; false when it cannot be
  // opened (nothing is current then).
  bool start(std::string_view first_name);
  // Written to the current output; dropped while discarding.
  void write(std::string_view bytes);
  // The F escape.
  void switch_to(std::string_view name);
  // Closes the current output. False when anything written since start() was lost
  // (a failed write, not a discarded switch).
  bool finish();

  bool first_file() const { return first_file_; }
  bool discarding() const { return !open_; }

 protected:
  // The forms' own part: open `name` (plain) emptied or for appending, add bytes,
  // whether it is empty, close it (and delete it). Failures of writes are kept
  // by the form and reported from close_output.
  virtual bool open_output(const std::string& name, bool truncate) = 0;
  virtual void append_output(std::string_view bytes) = 0;
  virtual bool output_empty() = 0;
  virtual bool close_output(bool remove) = 0;
  // Once the last output is closed: what the form kept back goes to its files.
  virtual bool commit_outputs() { return true; }

 private:
  bool open(std::string_view name);

  bool from_start_ = false;
  bool open_ = false;
  bool first_file_ = false;
  bool failed_ = false;
  std::set<std::string> opened_;  // upper-case names opened in this call
};

// Files in a DOS folder (ending in '\'), owner read and write when created.
// Nothing reaches a file before finish(): then each output replaces its file
// whole (the old bytes and what was appended, or the new bytes alone), so that
// a reader never finds one emptied or cut, whatever stops the call.
class DelimFileOutputs final : public DelimOutputs {
 public:
  DelimFileOutputs(std::string dos_folder, bool from_start);

 protected:
  bool open_output(const std::string& name, bool truncate) override;
  void append_output(std::string_view bytes) override;
  bool output_empty() override;
  bool close_output(bool remove) override;
  bool commit_outputs() override;

 private:
  struct Output {
    std::string path;      // host path
    bool replace = false;  // the old bytes go
    bool remove = false;   // an empty first output: no file
    std::string bytes;     // what this call wrote
  };
  std::string folder_;
  std::vector<Output> outputs_;  // in the order they were first opened
  std::size_t current_ = 0;
};

// Files in memory, for tests and the fuzzer: names as opened (the first spelling
// kept), contents, and what was deleted.
class DelimMemoryOutputs final : public DelimOutputs {
 public:
  explicit DelimMemoryOutputs(bool from_start = false) : DelimOutputs(from_start) {}
  // A file that is there before the END call.
  void put_file(const std::string& name, std::string bytes);
  // A name whose open fails.
  void refuse(const std::string& name) { refused_.insert(upper(name)); }

  // Contents by name; nullopt when no such file.
  std::optional<std::string> file(const std::string& name) const;
  std::vector<std::string> names() const;
  const std::vector<std::string>& removed() const { return removed_; }
  // Names in the order they were opened.
  const std::vector<std::string>& opens() const { return opens_; }

 protected:
  bool open_output(const std::string& name, bool truncate) override;
  void append_output(std::string_view bytes) override;
  bool output_empty() override;
  bool close_output(bool remove) override;

 private:
  static std::string upper(std::string_view name);
  struct File {
    std::string name;
    std::string bytes;
  };
  std::map<std::string, File> files_;  // by upper-case name
  std::set<std::string> refused_;
  std::vector<std::string> removed_;
  std::vector<std::string> opens_;
  std::string current_;
};

// The template state machine, fed one byte at a time.
class DelimTemplate {
 public:
  enum class State { kCopy, kEscape, kNumber, kDate, kTime, kFileName, kLoopText, kLoopSpecifier, kDone };

  DelimTemplate(const DelimFields& fields, DelimOutputs& out) : fields_(fields), out_(out) {}
  void put(std::uint8_t c);
  // The end of the template: only a field's string still pending is written.
  void finish();
  State state() const { return state_; }

 private:
  void copy(char c);
  void escape(char c);
  void number(char c);
  void date(char c);
  void time(char c);
  void file_name(char c);
  void loop_text(char c);
  void end_number(char pending);
  void end_loop();
  void write_string(int k);
  void write_slot_char(int& counter);

  const DelimFields& fields_;
  DelimOutputs& out_;
  State state_ = State::kCopy;
  int field_ = 0;
  int digits_ = 0;
  char letter_ = 0;  // 0: none
  int month_ = 0, day_ = 0, year_ = 0;
  int hour_ = 0, minute_ = 0, am_pm_ = 0, hour24_ = 0;
  std::string name_;
  std::string loop_;
};

void expand_delim_template(std::span<const std::uint8_t> tmpl, const DelimFields& fields, DelimOutputs& out);

// Writes the loop text once for every sample the capture's window shows (window
// start + 1 .. window end; indices outside its samples are skipped). Text
// is copied up to a '^'; a '\' opens a specifier whose format runs to D (the
// sample), I (its number in the window from 1), d (the sample / 255) or i (its
// number from 0); "\^" and "\\" write the character. A specifier still open at
// the end of the text writes nothing.
void expand_sample_loop(DelimOutputs& out, std::string_view loop_text, const TestCapture& capture);

// The printf directive for a loop specifier's format ("%" and what followed the
// '\') and its conversion (D, I, d or i), or nullopt when the format is more than
// flags of "-+ #0", a width of at most two digits and a '.' with a precision of at
// most two digits (%n, '*', length modifiers and literal text are refused).
std::optional<std::string> parse_loop_format(std::string_view format, char conversion);
