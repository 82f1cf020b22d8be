// Every sample study with its sample patient: the patient written by q7gen, the
// page built by IPROC, and q7gen's dump of it compared with the expected dump in
// expected/ (the samples, envelopes and spectral levels left out of the text;
// they are compared with the patient's captures here instead).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/pages/builder/iproc_fixture.h"
#include "pages/formula.h"
#include "tests/support/demo_samples.h"
#include "tools/q7gen/page_text.h"
#include "tools/q7gen/study_text.h"

namespace iproc_test {
namespace {

// `patient` must be the number inside `patient_file`, because the test and the page it reads are
// named by it: patient 3 gives 3.PDF.
struct Sample {
  int study;
  const char* patient_file;
  int patient;
  const char* expected;
};

constexpr Sample kSamples[] = {
    {10, "abi.txt", 3, "abi.txt"},
    {11, "segmental_pressures.txt", 4, "segmental_pressures.txt"},
    {12, "segmental_pvr.txt", 2, "segmental_pvr.txt"},
    {13, "toe_finger.txt", 5, "toe_finger.txt"},
    {14, "le_arterial.txt", 6, "le_arterial.txt"},
    {20, "carotid.txt", 1, "carotid.txt"},
    {30, "venous_refill.txt", 7, "venous_refill.txt"},
    {31, "venous_outflow.txt", 8, "venous_outflow.txt"},
    {40, "treadmill.txt", 9, "treadmill.txt"},
};

// The dump without the bulk of the traces.
std::string readable_dump(const Bytes& page) {
  std::istringstream in(q7gen::page_to_text(page));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    bool bulk = false;
    // A key counts only at the very start of a line, so a line that holds it further on is kept.
    for (const char* key : {"columns = ", "overflow = ", "envelope_a = ", "envelope_b = ", "spectral_column = "})
      bulk = bulk || line.rfind(key, 0) == 0;
    // Every kept line gets a newline, even the last, so a non-empty expected text must end in one
    // too.
    if (!bulk) out += line + "\n";
  }
  return out;
}

// The first line where two texts differ, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
  // Both texts are walked line by line, so a missing final newline is not seen here: if the
  // strings differ in nothing else, the answer is "none".
  std::istringstream x(a), y(b);
  std::string l1, l2;
  for (int n = 1;; ++n) {
    // Both reads happen in each round, whether or not the first succeeds. That keeps the streams
    // on the same line number and lets a shorter text be reported as "<end>".
    const bool more1 = static_cast<bool>(std::getline(x, l1)), more2 = static_cast<bool>(std::getline(y, l2));
    if (!more1 && !more2) return "none";
    if (!more1 || !more2 || l1 != l2)
      return "line " + std::to_string(n) + ":\n  built:    " + (more1 ? l1 : "<end>") + "\n  expected: " + (more2 ? l2 : "<end>");
  }
}

class SamplePages : public IprocTest {
 protected:
  // The study is written before the patient, and both before the run that needs them. The method
  // returns void because gtest's ASSERT macros leave a function by a plain return.
  void build(const Sample& s) {
    ASSERT_NO_FATAL_FAILURE(q7test::write_demo_study(root, s.study));
    // Study 10 becomes "00000010": eight digits and the closing zero fit well within the 16 bytes.
    char name[16];
    std::snprintf(name, sizeof name, "%08d", s.study);
    study_bytes = root.read(std::string("c/studies/") + name + ".sty");
    EXPECT_TRUE(q7gen::check_study(study_bytes).empty()) << name;
    ASSERT_NO_FATAL_FAILURE(q7test::write_demo_patient(root, s.patient_file));
    ASSERT_EQ(iproc(std::to_string(s.patient)), 0) << s.patient_file;
  }
  // The study as stored on disk, kept so that a test can walk its records after the run.
  std::vector<std::uint8_t> study_bytes;
};

TEST_F(SamplePages, EachSampleStudysPageIsTheExpectedOne) {
  for (const Sample& s : kSamples) {
    clear_data();
    build(s);
    const std::string built = readable_dump(data(std::to_string(s.patient) + ".PDF"));
    const std::string expected = q7test::source_text(std::string("tests/pages/builder/expected/") + s.expected);
    EXPECT_EQ(built, expected) << s.patient_file << ": first difference at " << first_difference(built, expected);
  }
}

// Each measured step of each sample is on its page: a panel whose columns hold
// the capture's window, or a pressure entry; each note that was written shows.
TEST_F(SamplePages, EveryMeasuredStepIsOnItsPage) {
  for (const Sample& s : kSamples) {
    clear_data();
    build(s);
    PageFile page;
    ASSERT_EQ(read_page_file(data(std::to_string(s.patient) + ".PDF"), page), kPageRead) << s.patient_file;
    Bytes raw = data(std::to_string(s.patient) + ".PDF");
    // The same page is read in two ways: `h` gives panels, trace columns and pressure entries,
    // `page` gives labels and text items.
    PageHeader h;
    page_header_from_bytes(raw, h);
    StudyRecord header_record;
    // Record 0 of the study is its header, and its step count bounds the loop below.
    std::memcpy(header_record.bytes, study_bytes.data(), kStudyRecordSize);
    const int count = record_as<StudyHeaderRecord>(header_record).step_count;
    int measured = 0;
    for (int i = 1; i <= count; ++i) {
      // Steps count from 1 and the header takes slot 0, so step i starts exactly i records into
      // the file.
      const std::uint8_t* r = study_bytes.data() + i * kStudyRecordSize;
      const std::string file = std::to_string(i) + "." + std::to_string(s.patient);
      // A step without a test file was not measured. The files are named step first, then patient:
      // step 2 of patient 3 is "2.3".
      if (!root.exists("c/data/" + file)) continue;
      const TestCapture c = capture(file);
      const std::string what = std::string(s.patient_file) + " step " + std::to_string(i);
      switch (r[0]) {
        case kTestDoppler:
        case kTestDualPpg:
        case kTestDualPvr: {
          // Byte 32 holds the panel letter in these three record types and the entry letter in the
          // pressure types; 'A' is index 0.
          const PagePanel& p = h.panels[r[32] - 'A'];
          // The sizes are asserted first because the loop below indexes the capture by the panel's
          // column count. The unary plus makes a temporary int, so the macro neither binds a
          // reference to the field nor prints it as a character.
          ASSERT_EQ(+p.columns, c.window_end - c.window_start) << what;
          for (int j = 0; j < p.columns; ++j) {
            // The window's first sample is left out and its last one included: from 10 to 13 there
            // are three columns, holding samples 11, 12 and 13.
            const int v = c.channel1[c.window_start + 1 + j];
            // A column stores one byte, and values from 256 up carry an overflow mark. So 255 is
            // 0xFF without the mark, 256 is 0xFF with it, and 300 is 0 with it.
            const int stored = v >= 256 ? (v == 256 ? 0xFF : 0) : (v & 0xFF);
            ASSERT_EQ(h.columns[p.first_column + j], stored) << what << " column " << j;
            // The mark is what tells a stored 0xFF for 256 from one for 255, so it is checked for
            // each column along with the byte.
            ASSERT_EQ(column_overflow(h, p.first_column + j), v >= 256) << what << " column " << j;
          }
          EXPECT_FALSE(page_panel_label(page, r[32] - 'A', 1).empty()) << what;
          ++measured;
          break;
        }
        case kTestOnePres:
        case kTestDualPres:
          // An entry that was never filled in would have an empty text and x at 0, so both are
          // checked.
          EXPECT_NE(text_of(h.pressures[r[32] - 'A'].value), "") << what;
          EXPECT_NE(+h.pressures[r[32] - 'A'].x, 0) << what;
          ++measured;
          break;
        case kTestLineEdit: {
          // The result is read as a C string, so it ends at its first zero byte.
          const std::string note(reinterpret_cast<const char*>(c.result));
          bool shown = false;
          // The note must equal a whole text item; being part of a longer one is not enough.
          for (const PageTextItem& t : page.texts) shown = shown || page_item_string(page, t) == note;
          EXPECT_TRUE(shown) << what << ": " << note;
          ++measured;
          break;
        }
        default: break;
      }
    }
    // Unmeasured steps are skipped silently, so without this count a sample with no test files at
    // all would pass.
    EXPECT_GT(measured, 0) << s.patient_file;
  }
}

// A study of every record type, the waveform types without a step program taking
// their data from the steps their reference bytes name, from q7gen descriptions.
constexpr const char* kEveryType = R"(
record = header
title = "Every record type"
record = dualpvr
side = "RIGHT "
site = "Thigh"
panel_letter = "A"
pressure_low = 55
pressure_high = 75
gain_scale = 2
gain = 5
trace_width = 296
label1 = "\x0A mmHg"
record = dualpvr
side = " LEFT "
site = "Thigh"
panel_letter = "B"
gain_scale = 2
gain = 5
trace_width = 296
first_column = 296
record = onepres
side = "RIGHT "
site = "Brachial"
entry_letter = "A"
entry_x = 1120
entry_y = 560
gain = 5
record = dualppg
side = "RIGHT "
site = "Toe"
panel_letter = "C"
gain = 5
trace_width = 296
first_column = 592
record = dualppg
side = " LEFT "
site = "Toe"
panel_letter = "D"
gain = 5
trace_width = 296
first_column = 888
record = doppler
side = "RIGHT "
site = "CCA"
panel_letter = "E"
gain_scale = 1
gain = 5
trace_width = 296
first_column = 1184
label2 = "\x0D MHz \x09"
record = lineedit
side = "NOTES "
site = "Comments"
x = 450
y = 2500
label = "Comments:"
max_length = 60
record = dualpres
side = "RIGHT "
site = "Ankle"
entry_letter = "B"
entry_x = 1120
entry_y = 660
gain = 5
record = dualpres
side = " LEFT "
site = "Ankle"
entry_letter = "C"
entry_x = 1720
entry_y = 660
gain = 5
record = timer
title = "Treadmill"
x = 1720
y = 2300
flags = 0x06
caption = "Walked:"
record = onepvr
side = "RIGHT "
site = "Thigh"
panel_letter = "F"
pressure_low = 55
pressure_high = 75
label1 = "\x0A mmHg"
gain_scale = 2
gain = 5
trace_width = 296
first_column = 1480
switch_off = 1
record = oneppg
side = "RIGHT "
site = "Toe"
panel_letter = "G"
gain = 5
trace_width = 296
first_column = 1776
switch_off = 4
record = vrt
side = " LEFT "
site = "Toe"
panel_letter = "H"
gain = 5
trace_width = 296
first_column = 2072
switch_off = 5
record = thermo
side = "Treadm"
site = "ill"
x = 1720
y = 2400
flags = 0x01
formula1 = "walk=tm"
colour = "7"
format = "walk %s"
switch_off = 10
record = text
x = 200
y = 800
condition = "pa>0"
colour = "7"
mode = 1
text = "pb/pa"
format = "%4.2f"
record = graphic
x = 1000
y = 380
file = "legs.gph"
condition = "1"
record = formulas
formula1 = "seen=walk*2"
record = lines
condition = "1"
line1_thickness = "3"
line1_colour = "6"
line1_x1 = "100"
line1_y1 = "900"
line1_x2 = "2000"
line1_y2 = "900"
record = end
page_length = 3150
)";

// Steps 1 to 10 get data here, in the order of the study's records. Steps 11 to 14 get none: their
// switch_off values name steps 1, 4, 5 and 10 as the source. The two PVR cuffs differ, 65 and 64,
// so a label can tell which step it came from.
constexpr const char* kEveryTypePatient = R"(
patient = 10
study = 50
created = 1211184000
name = "EVERY TYPE"
step = 1
trace = pvr
cuff = 65
samples = 400
step = 2
trace = pvr
cuff = 64
samples = 400
step = 3
trace = pressure
cuff = 180
systolic = 120
sweep_rate = 2
samples = 1000
window_end = systolic
step = 4
trace = ppg
samples = 500
step = 5
trace = ppg
samples = 350
step = 6
trace = doppler
samples = 600
probe = 16
step = 7
samples = 0
result = "All types"
step = 8
trace = pressure
cuff = 200
systolic = 108
sweep_rate = 2
samples = 1000
window_end = systolic
step = 9
trace = pressure
cuff = 200
systolic = 96
sweep_rate = 2
samples = 1000
window_end = systolic
step = 10
samples = 0
result = "03:20"
captured = 1211184500
)";

TEST_F(SamplePages, EveryRecordTypeOfAQ7genStudyIsOnThePage) {
  std::vector<std::uint8_t> study;
  std::string error;
  ASSERT_TRUE(q7gen::study_from_text(kEveryType, study, error)) << error;
  // Comparing with an empty list, instead of asking whether it is empty, makes a failure print the
  // complaints.
  EXPECT_EQ(q7gen::check_study(study), std::vector<std::string> {});
  // The file name must carry the study number that the patient description gives, 50, padded to
  // eight digits.
  root.write("c/studies/00000050.sty", study);
  std::vector<q7gen::PatientFile> files;
  ASSERT_TRUE(q7gen::patient_from_text(kEveryTypePatient, files, error)) << error;
  for (const q7gen::PatientFile& f : files) root.write("c/data/" + f.name, f.bytes);
  ASSERT_EQ(iproc("10"), 0);
  const Bytes raw = data("10.PDF");
  PageFile page;
  ASSERT_EQ(read_page_file(raw, page), kPageRead);
  PageHeader h;
  page_header_from_bytes(raw, h);

  // Types 8, 9 and 12 show the data of steps 1, 4 and 5, kept as their own.
  const std::pair<int, int> borrowed[] = {{5, 0}, {6, 2}, {7, 3}};  // panel F from A, G from C, H from D
  for (auto [to, from] : borrowed) {
    ASSERT_EQ(+h.panels[to].columns, +h.panels[from].columns) << "panel " << char('A' + to);
    // The two panels occupy different columns of the page, so each side starts at its own first
    // column. Equal bytes there mean that the trace was drawn again, not shared.
    EXPECT_EQ(std::memcmp(h.columns + h.panels[to].first_column, h.columns + h.panels[from].first_column,
                          static_cast<std::size_t>(h.panels[from].columns)), 0)
        << "panel " << char('A' + to);
  }
  // Panel F has no cuff of its own, so 65 can only come from step 1; step 2 would have given 64.
  EXPECT_EQ(std::string(page_panel_label(page, 0, 1)), std::string(page_panel_label(page, 5, 1)));
  EXPECT_EQ(std::string(page_panel_label(page, 0, 1)), " 65 mmHg");
  EXPECT_EQ(std::string(page_panel_label(page, 4, 2)), "5 MHz 128 Hz/mm");
  // The patient description wrote no files for these steps, so the run itself must have made them.
  for (const char* copy : {"11.10", "12.10", "13.10", "14.10"}) EXPECT_TRUE(root.exists("c/data/" + std::string(copy))) << copy;
  // Entries A, B and C belong to steps 3, 8 and 9, and show the systolic values given there.
  EXPECT_EQ(std::string(text_of(h.pressures[0].value)), "120");
  EXPECT_EQ(std::string(text_of(h.pressures[1].value)), "108");
  EXPECT_EQ(std::string(text_of(h.pressures[2].value)), "96");

  std::vector<std::string> strings;
  for (const PageTextItem& t : page.texts) strings.emplace_back(page_item_string(page, t));
  // The order matters as well as the texts. "walk 03:20" is the timer's reading put through "walk
  // %s", and "0.90" is pb/pa, 108 / 120, through "%4.2f".
  EXPECT_EQ(strings, (std::vector<std::string> {"Comments:", "All types", "03:20", "Walked:", "walk 03:20", "0.90"}));
  ASSERT_EQ(page.graphics.size(), 1u);
  EXPECT_EQ(std::string(text_of(page.graphics[0].name)), "legs.gph");
  ASSERT_EQ(page.vectors.size(), 1u);
  // The thickness 3 lands in the high four bits and the colour 6 in the low four.
  EXPECT_EQ(+page.vectors[0].style, 0x36);
  EXPECT_EQ(+h.page_length, 3150);
  double seen = 0.0;
  // The variable is asked for after the run, so formula results must outlive it. A reading of
  // 03:20 counts as 3 whole minutes, and the study's formula doubles it to 6.
  ASSERT_TRUE(formula_variable("seen", seen));
  EXPECT_EQ(seen, 6.0) << "THERMO's tm from the TIMER's reading";
}

}  // namespace
}  // namespace iproc_test
