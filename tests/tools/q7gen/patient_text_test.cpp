// q7gen's temporary patients (one description, every file of the patient, traces
// from the simulated patient) and its page dump.
#include "tools/q7gen/patient_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/page_file.h"
#include "kit/fixed_text.h"
#include "records/test_capture.h"
#include "tests/support/demo_samples.h"
#include "tools/q7gen/page_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Passes no study reader, so descriptions given to this helper cannot use field4 to field8, which
// take their labels from the study.
std::vector<q7gen::PatientFile> patient(const std::string& text) {
  std::vector<q7gen::PatientFile> files;
  std::string error;
  EXPECT_TRUE(q7gen::patient_from_text(text, files, error)) << error;
  return files;
}

// Returns a reference into files, so the vector has to outlive it. A missing name fails the test
// and yields an empty file, which lets the checks after it run on without touching end().
const q7gen::PatientFile& file(const std::vector<q7gen::PatientFile>& files, const std::string& name) {
  static const q7gen::PatientFile none;
  const auto it = std::find_if(files.begin(), files.end(), [&](const q7gen::PatientFile& f) { return f.name == name; });
  EXPECT_NE(it, files.end()) << name;
  return it == files.end() ? none : *it;
}

// Copies the bytes, since a byte buffer need not be aligned for the struct. A file that is too
// short fails the test and gives a zeroed capture.
TestCapture capture_of(const Bytes& b) {
  TestCapture c {};
  EXPECT_GE(b.size(), sizeof c);
  if (b.size() >= sizeof c) std::memcpy(&c, b.data(), sizeof c);
  return c;
}

// A channel's samples as aligned values (the record is packed).
std::vector<std::int16_t> channel(const Bytes& b, int which) {
  // Copies a full kCaptureSamples values whatever the step's sample count is, so b has to hold a
  // whole capture. A which other than 1 means channel 2.
  std::vector<std::int16_t> out(kCaptureSamples);
  const std::size_t at = which == 1 ? offsetof(TestCapture, channel1) : offsetof(TestCapture, channel2);
  std::memcpy(out.data(), b.data() + at, out.size() * sizeof(std::int16_t));
  return out;
}

// Lines before the first step describe the patient, and lines after a step line belong to that
// step. Step 2 is left out on purpose of numbering: the files follow the step numbers, not their
// position in the text.
const char* kPatient =
    "patient = 7\n"
    "study = 20\n"
    "created = 1211184000\n"
    "name = \"SMITH JOHN\"\n"
    "id = \"4711\"\n"
    "exam_date = \"05/19/2008 08:00 AM\"\n"
    "right_line4 = \"History: DIZZINESS\"\n"
    "step = 1\n"
    "trace = doppler\n"
    "amplitude = 120\n"
    "baseline = 64\n"
    "samples = 900\n"
    "window = 296\n"
    "mark1 = 700\n"
    "spectral = colour\n"
    "step = 3\n"
    "trace = pvr\n"
    "cuff = 65\n"
    "amplitude = 100\n"
    "baseline = 40\n"
    "samples = 400\n"
    "captured = 1211185000\n"
    "output_label = \"65\"\n"
    "step = 4\n"
    "trace = pressure\n"
    "cuff = 180\n"
    "systolic = 130\n"
    "samples = 2960\n"
    "window = 2960\n"
    "sweep_rate = 2\n";

TEST(Patient, EveryFileOfThePatientFromOneDescription) {
  const auto files = patient(kPatient);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  // A step's file is named by step number, then patient number; 0 is the patient's own capture,
  // ahead of the steps.
  EXPECT_EQ(names, (std::vector<std::string> {"7.PDF", "0.7", "1.7", "3.7", "4.7"}));

  const Bytes& page = file(files, "7.PDF").bytes;
  ASSERT_EQ(page.size(), kPageHeaderSize);
  PageHeader h;
  page_header_from_bytes(page, h);
  EXPECT_FALSE(page_is_built(h)) << "a header, not yet a page";
  EXPECT_EQ(std::string(text_of(h.name)), "SMITH JOHN");
  EXPECT_EQ(std::string(text_of(h.right_line4)), "History: DIZZINESS");

  const TestCapture id = capture_of(file(files, "0.7").bytes);
  EXPECT_EQ(file(files, "0.7").bytes.size(), kTestCaptureSize);
  // The study number is padded to eight digits to make the file name.
  EXPECT_EQ(std::string(text_of(id.study_name)), "00000020.sty");
  EXPECT_EQ(+id.capture_time, 1211184000);

  const Bytes& doppler = file(files, "1.7").bytes;
  ASSERT_EQ(doppler.size(), kTestCaptureSize + sizeof(SpectralBlock));
  const TestCapture d = capture_of(doppler);
  // The unary plus hands the macro a plain value. EXPECT_EQ takes its arguments by reference, and
  // a field of a packed record cannot be bound to one.
  EXPECT_EQ(+d.flags, kCaptureSpectral);
  EXPECT_EQ(+d.sample_count, 900);
  EXPECT_EQ(+d.window_end, 899);
  // With no window_end given, the window ends at the last sample, 899, and its start lies 296
  // before that, at 603.
  EXPECT_EQ(+d.window_start, 899 - 296);
  EXPECT_TRUE(capture_indices_hold(d));
  EXPECT_EQ(+d.mark1, 700);
  EXPECT_EQ(+d.capture_time, 1211184000 + 60) << "a minute per step after the exam began";
  // The trace is the simulated patient's: beats rise from the baseline to about
  // its amplitude, and dip below it after each peak.
  const auto d1 = channel(doppler, 1);
  const auto [low, high] = std::minmax_element(d1.begin(), d1.begin() + 900);
  // Baseline 64 plus amplitude 120 is 184. The bounds 164 and 189 leave room for the shape of the
  // simulated beat.
  EXPECT_GT(*high, 64 + 100);
  EXPECT_LE(*high, 64 + 125);
  EXPECT_LT(*low, 64);
  EXPECT_EQ(d1[900], 0) << "nothing past the samples";
  SpectralBlock block;
  std::memcpy(&block, doppler.data() + kTestCaptureSize, sizeof block);
  EXPECT_EQ(+block.display_flags, 0x17);
  // The first, a middle and the last of the 900 sampled columns; each must have envelopes within
  // the bins.
  for (int c : {0, 450, 899}) {
    const int a = block.raster[kSpectralEnvelopeA + static_cast<std::size_t>(c)];
    const int b = block.raster[kSpectralEnvelopeB + static_cast<std::size_t>(c)];
    EXPECT_GE(a, 1);
    EXPECT_LE(a, kSpectralBins);
    EXPECT_LE(b, a) << "the mean below the peak";
  }
  // Column 900 is the first past the samples, so the raster stops where the trace does.
  EXPECT_EQ(block.raster[kSpectralEnvelopeA + 900], 0);

  const TestCapture pvr = capture_of(file(files, "3.7").bytes);
  EXPECT_EQ(file(files, "3.7").bytes.size(), kTestCaptureSize);
  // The step's own captured line takes the place of the minute-per-step time.
  EXPECT_EQ(+pvr.capture_time, 1211185000);
  EXPECT_EQ(std::string(text_of(pvr.output_label)), "65");
  // Channel 1 carries the trace and channel 2 the cuff pressure.
  const auto pvr1 = channel(file(files, "3.7").bytes, 1), pvr2 = channel(file(files, "3.7").bytes, 2);
  EXPECT_EQ(pvr2[0], 65);
  EXPECT_EQ(pvr2[399], 65) << "the cuff held";
  // The pulse must climb by more than half its amplitude of 100 above the baseline of 40.
  EXPECT_GT(*std::max_element(pvr1.begin(), pvr1.begin() + 400), 40 + 50);

  // A pressure step deflates its cuff, and the flow shows only below systolic.
  const TestCapture p = capture_of(file(files, "4.7").bytes);
  // The window is as long as the recording: 2959 - 2960 = -1, which stands for a window that
  // begins at the first sample.
  EXPECT_EQ(+p.window_start, -1);
  const auto p1 = channel(file(files, "4.7").bytes, 1), p2 = channel(file(files, "4.7").bytes, 2);
  EXPECT_EQ(p2[0], 180);
  EXPECT_LT(p2[2959], p2[0]);
  // The first sample more than 20 above 64 counts as flow, which keeps small movements near that
  // level from matching.
  const auto flow = std::find_if(p1.begin(), p1.end(), [](std::int16_t v) { return v > 64 + 20; });
  ASSERT_NE(flow, p1.end());
  const std::size_t first_flow = static_cast<std::size_t>(flow - p1.begin());
  // The cuff starts at 180 and the systolic pressure is 130, so at the first flow it must have
  // come down to between 110 and 132.
  EXPECT_LE(p2[first_flow], 132) << "flow returns at about the systolic pressure";
  EXPECT_GE(p2[first_flow], 110);
}

TEST(Patient, AWindowMayEndAtTheSystolicPressureOrAtASample) {
  // Three ways to place a window: at the systolic pressure, at a numbered sample with its own
  // length, and at a sample too early for the usual length.
  const auto files = patient(
      "patient = 2\nstudy = 10\ncreated = 1211184000\n"
      "step = 1\ntrace = pressure\ncuff = 200\nsystolic = 110\nsamples = 1000\nsweep_rate = 2\nwindow_end = systolic\n"
      "step = 2\nsamples = 500\nwindow_end = 100\nwindow = 20\n"
      "step = 3\nsamples = 50\nwindow_end = 10\n");
  const TestCapture p = capture_of(file(files, "1.2").bytes);
  const auto p2 = channel(file(files, "1.2").bytes, 2);
  // An assertion that stops the test, because the lines below index the cuff channel with
  // window_end and with window_end - 1.
  ASSERT_GT(+p.window_end, 0);
  EXPECT_EQ(p2[p.window_end], 110) << "the cuff at the window's end";
  // Together with the line above, this pins the end to the moment the cuff reaches 110, not to
  // some later sample at the same pressure.
  EXPECT_GT(p2[p.window_end - 1], 110) << "the first sample at systolic";
  // Without a window line the length is 296.
  EXPECT_EQ(+p.window_start, p.window_end - 296);
  const TestCapture n = capture_of(file(files, "2.2").bytes);
  EXPECT_EQ(+n.window_end, 100);
  EXPECT_EQ(+n.window_start, 80);
  const TestCapture early = capture_of(file(files, "3.2").bytes);
  // 10 - 296 would be negative, so the start is held at -1.
  EXPECT_EQ(+early.window_start, -1) << "the window starts at the first sample";
  for (const char* f : {"1.2", "2.2", "3.2"}) EXPECT_TRUE(capture_indices_hold(capture_of(file(files, f).bytes))) << f;
}

TEST(Patient, TimerSymptomsLieWhereTheTimerKeepsThem) {
  // A symptom line gives the time on the timer, two numbers and, if wanted, a clock time. Symptom
  // 2 is skipped to show that its place stays empty and the third does not move up.
  const auto files = patient(
      "patient = 2\nstudy = 40\ncreated = 1211184000\n"
      "step = 5\nsamples = 0\nresult = \"05:00\"\ncaptured = 1211184400\n"
      "symptom1 = \"01:30\" 2 1\nsymptom3 = \"04:10\" 0 2 1211184350\n");
  const Bytes& b = file(files, "5.2").bytes;
  // Reads through memcpy because offsets such as 34 are not aligned for a 32-bit value.
  const auto s32 = [&](std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  // The capture time is the end of the walk, so a mark at 90 seconds of 300 lies 210 seconds
  // earlier, at 1211184190. The marks stand 20 bytes apart, at 34, 54 and 74.
  EXPECT_EQ(s32(34), 1211184400 - (300 - 90)) << "marked at 01:30 of a 05:00 walk";
  EXPECT_EQ(s32(54), 0) << "symptom 2 not marked";
  // The moment 04:10 of the walk is the same one: 1211184400 - (300 - 250).
  EXPECT_EQ(s32(74), 1211184350) << "the clock time given";
  const auto words = channel(b, 2);
  // Channel 2 holds one word per symptom, with the first number in the high byte and the second in
  // the low byte: "2 1" gives 0x0201 and "0 2" gives 0x0002.
  EXPECT_EQ(words[0], 0x0201) << "BOTH, THIGH";
  EXPECT_EQ(words[2], 0x0002);
  const auto text = [&](std::size_t at) { return std::string(reinterpret_cast<const char*>(b.data() + at)); };
  // The result comes first, then the symptoms' times in slots of 10 bytes, with an empty string
  // for one not marked.
  EXPECT_EQ(text(11879), "05:00");
  EXPECT_EQ(text(11889), "01:30");
  EXPECT_EQ(text(11899), "");
  EXPECT_EQ(text(11909), "04:10");
}

TEST(Patient, TheSameDescriptionGivesTheSameFiles) {
  const auto a = patient(kPatient);
  const auto b = patient(kPatient);
  ASSERT_EQ(a.size(), b.size());
  // Compares with == inside EXPECT_TRUE, so a difference prints the file's name and not thousands
  // of bytes. It also holds the simulated traces to being repeatable.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].bytes == b[i].bytes) << a[i].name;
}

TEST(Patient, BadDescriptionsAreRefusedWithTheirLine) {
  struct Bad {
    std::string text;
    std::string error;
  };
  // Each error is a fragment of the message. Where it is a line number, the last line of the text
  // is the wrong one. Limits are tried one step past: 2961 samples, a window of 11 over 10
  // samples, and window_end 2960 when samples count from 0 to 2959.
  for (const Bad& b : std::vector<Bad> {
           {"study = 20\n", "needs its number"},
           {"patient = 1\n", "needs its number"},
           {"patient = 1000\nstudy = 20\n", "line 1"},
           {"patient = 1\nstudy = 20\nname = \"A NAME LONGER THAN THE THIRTY BYTES\"\n", "line 3"},
           {"patient = 1\nstudy = 20\nstep = 1\ntrace = ekg\n", "line 4"},
           {"patient = 1\nstudy = 20\nstep = 1\nsamples = 2961\n", "line 4"},
           {"patient = 1\nstudy = 20\nstep = 1\nsamples = 10\nwindow = 11\n", "more samples"},
           {"patient = 1\nstudy = 20\nstep = 1\ntrace = ppg\nspectral = grey\n", "only a Doppler"},
           {"patient = 1\nstudy = 20\nstep = 1\ncolour = 3\n", "unknown step field"},
           {"patient = 1\nstudy = 20\nsteps = 3\n", "unknown patient field"},
           {"patient = 1\nstudy = 20\nstep = 1\noutput_label = \"12345\"\n", "line 4"},
           {"patient = 1\nstudy = 20\nstep = 1\nwindow_end = 2960\n", "line 4"},
           {"patient = 1\nstudy = 20\nstep = 1\nwindow_end = soon\n", "line 4"},
           {"patient = 1\nstudy = 20\nstep = 1\ntrace = pressure\ncuff = 180\nsystolic = 120\nsamples = 1000\n"
            "window_end = systolic\n", "does not deflate"},
           {"patient = 1\nstudy = 20\nstep = 1\ntrace = doppler\nwindow_end = systolic\n", "does not deflate"},
           {"patient = 1\nstudy = 20\nstep = 1\nsymptom1 = 01:30 2 1\n", "line 4"},
           {"patient = 1\nstudy = 20\nstep = 1\nsymptom1 = \"01:30\" 4 1\n", "line 4"},
           {"patient = 1\nstudy = 20\nstep = 1\nsymptom1 = \"012:30\" 1 1\n", "line 4"},
           {"patient = 1\nstudy = 20\nstep = 1\nsymptom5 = \"01:30\" 1 1\n", "unknown step field"},
       }) {
    std::vector<q7gen::PatientFile> files;
    std::string error;
    EXPECT_FALSE(q7gen::patient_from_text(b.text, files, error)) << b.text;
    EXPECT_NE(error.find(b.error), std::string::npos) << b.text << " -> " << error;
  }
}

// Fields 4 to 8 as typed, stored as the patient-information screen stores them
// for the carotid sample study (labels "Referring: ", "Tech: ", "History: ",
// none for field 8; the study's name as field 5's default).
TEST(Patient, FieldsAreStoredWhereAndAsThePatientInformationScreenStoresThem) {
  const std::string head = "patient = 1\nstudy = 20\nname = \"SMITH JOHN\"\n";
  // The expected header lines in the order of the fields: field4 goes to left_line4, and field5 to
  // field8 go to right_line1 to right_line4. An empty field stores nothing, not even its label.
  struct Case {
    std::string fields;
    const char *left4, *right1, *right2, *right3, *right4;
  } cases[] = {
      {"field4 = \"DR. MORGAN\"\nfield6 = \"A. NURSE\"\nfield7 = \"DIZZINESS\"\n", "Referring: DR. MORGAN",
       "Carotid Doppler", "Tech: A. NURSE", "History: DIZZINESS", ""},
      {"field5 = \"Carotid Lab\"\nfield8 = \"NONE\"\n", "", "Carotid Lab", "", "", "NONE"},
      // A value is cut to what its line leaves behind the label (29 - 6).
      {"field6 = \"A TECHNOLOGIST WITH A LONG NAME\"\n", "", "Carotid Doppler", "Tech: A TECHNOLOGIST WITH A L", "", ""},
      {"field4 = \"\"\n", "", "Carotid Doppler", "", "", ""},
  };
  for (const Case& c : cases) {
    std::vector<q7gen::PatientFile> files;
    std::string error;
    // The reader supplies the study's bytes, from which the labels and the default for field5 are
    // taken.
    ASSERT_TRUE(q7gen::patient_from_text(head + c.fields, files, error, q7test::read_demo_study)) << error;
    PageHeader h {};
    page_header_from_bytes(file(files, "1.PDF").bytes, h);
    EXPECT_EQ(text_of(h.left_line4), c.left4) << c.fields;
    EXPECT_EQ(text_of(h.right_line1), c.right1) << c.fields;
    EXPECT_EQ(text_of(h.right_line2), c.right2) << c.fields;
    EXPECT_EQ(text_of(h.right_line3), c.right3) << c.fields;
    EXPECT_EQ(text_of(h.right_line4), c.right4) << c.fields;
    EXPECT_EQ(text_of(h.name), "SMITH JOHN");
  }
  struct Bad {
    std::string text;
    // Chosen for each case, since some failures come from the study and not from the text: the
    // first case has no reader at all, and the last has one that succeeds with unusable bytes.
    q7gen::StudyReader studies;
    std::string error;
  } bad[] = {
      {head + "field4 = \"DR. MORGAN\"\n", {}, "line 4: fields 4 to 8 take their labels from the study, and 00000020.sty"},
      {head + "right_line1 = \"Lab\"\nfield4 = \"DR. MORGAN\"\n", q7test::read_demo_study, "line 5: give the header"},
      {head + "field9 = \"X\"\n", q7test::read_demo_study, "unknown patient field"},
      {head + "field4 = \"" + std::string(42, 'x') + "\"\n", q7test::read_demo_study, "line 4"},
      {head + "field4 = \"X\"\n",
       [](const std::string&, std::vector<std::uint8_t>& b) {
         // 300 zero bytes count as a study that was found and read, so the refusal has to come
         // from looking through its records.
         b.assign(300, 0);
         return true;
       },
       "no end record"},
  };
  for (const Bad& b : bad) {
    std::vector<q7gen::PatientFile> files;
    std::string error;
    EXPECT_FALSE(q7gen::patient_from_text(b.text, files, error, b.studies)) << b.text;
    EXPECT_NE(error.find(b.error), std::string::npos) << b.text << " -> " << error;
  }
}

TEST(Patient, TheSampleDescriptionsAreSound) {
  for (const char* name : {"abi.txt", "segmental_pressures.txt", "segmental_pvr.txt", "toe_finger.txt",
                           "le_arterial.txt", "carotid.txt", "venous_refill.txt", "venous_outflow.txt",
                           "treadmill.txt"}) {
    // Q7_SOURCE_DIR has to be defined by the build as the root of the source tree, so the test
    // does not depend on the directory it runs in.
    std::ifstream in(std::string(Q7_SOURCE_DIR) + "/tools/demo/patients/" + name);
    ASSERT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    std::vector<q7gen::PatientFile> files;
    std::string error;
    ASSERT_TRUE(q7test::demo_patient_files(text.str(), files, error)) << name << ": " << error;
    // The page, the patient's own capture and at least one step.
    ASSERT_GE(files.size(), 3u) << name;
    for (const auto& f : files) {
      // The page is not a capture, and the 0. file holds the patient's data and no step, so
      // neither has sample positions to check. rfind with position 0 tests for a prefix.
      if (f.name.find("PDF") != std::string::npos || f.name.rfind("0.", 0) == 0) continue;
      EXPECT_TRUE(capture_indices_hold(capture_of(f.bytes))) << name << " " << f.name;
    }
  }
}

// ---- The page dump ----

PageFile full_page() {
  // Puts something in each part of a page: header text, a panel, labels, samples, a pressure, text
  // items, a graphic, a line and the spectral raster. The dump test looks for these values by
  // their text, so the two have to change together.
  PageFile p;
  set_text(p.header.name, "SMITH JOHN");
  set_text(p.header.id, "4711");
  // The count of label pool bytes in use, carried from one add_panel_label to the next. "LEFT CCA"
  // and its terminator take 9 bytes, so the second label starts at offset 9.
  std::size_t used = 0;
  p.header.panels[1] = {1350, 340, 8, 4, 40, kPanelBaseline | kPanelSpectralLevels, 1, -1, 0, 0};
  p.header.panels[1].label1 = static_cast<std::int16_t>(add_panel_label(p.header, used, "LEFT CCA"));
  // Split after the first escape because the digits of 120 would otherwise be read as part of it.
  p.header.panels[1].label2 = static_cast<std::int16_t>(add_panel_label(p.header, used, "\x06" "120\x07 cm/s"));
  // Gives 250, 252, 254 and 256. The last does not fit in a byte and shows in the dump as 255.
  for (int c = 8; c < 12; ++c) put_column_sample(p.header, c, 250 + 2 * (c - 8));
  p.header.pressures[2] = {900, 1200, kPressureBox, {'1', '2', '0', 0, 0}};
  p.header.page_length = 3150;
  add_page_text(p, 100, 300, 0x3C, "RIGHT");
  add_page_text(p, 1300, 300, 0x01, "LEFT");
  PageGraphicItem g {};
  g.x = 1000;
  g.y = 2000;
  std::strcpy(g.name, "FOOT.BMP");
  g.w = 200;
  g.h = 300;
  p.graphics.push_back(g);
  p.vectors.push_back({100, 400, 2000, 400, 11, 216, 2388, 3138, 0x23, 0x10});
  p.spectral.assign(kSpectralRasterSize, 0);
  // Column 9 gets both an envelope value and a level byte, and lies inside the panel's columns 8
  // to 11.
  p.spectral[kSpectralEnvelopeA + 9] = 77;
  p.spectral[kSpectralLevels + kSpectralColumnBytes * 9] = 0x21;
  return p;
}

// Compares whole lines, so a value that merely begins like the expected one does not pass.
bool has_line(const std::string& dump, const std::string& line) {
  std::istringstream in(dump);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

// The dump of a built page names its fields, items and strings and writes the
// page back byte for byte; a page cut short says what cannot be laid out.
TEST(PageDump, ShowsEveryFieldItemAndStringAndWritesThePageBack) {
  Bytes image;
  ASSERT_EQ(page_image(full_page(), image), kPageWritten);
  const std::string dump = q7gen::page_to_text(image);
  // In the columns and envelope_a lines the first number is the starting column. "columns = 0" is
  // followed by eight zeros for columns 0 to 7 and then by the panel's samples; "envelope_a = 0"
  // by nine zeros and then 77 for column 9. Zeros after the last value are left out.
  for (const std::string line : {
           "name = \"SMITH JOHN\"",
           "id = \"4711\"",
           "page_length = 3150",
           "panel_B.x = 1350",
           "panel_B.first_column = 8",
           "panel_B.flags = 0x14",
           "panel_B.mark2 = -1",
           "label = 0 \"LEFT CCA\"",
           "label = 9 \"\\x06120\\x07 cm/s\"",
           "columns = 0 0 0 0 0 0 0 0 0 250 252 254 255",
           "pressure_C.x = 900",
           "pressure_C.value = \"120\"",
           "text = 100 300 0x3C \"RIGHT\"",
           "text = 1300 300 0x01 \"LEFT\"",
           "graphic = 1000 2000 \"FOOT.BMP\" 0 0 200 300 0 0 0 0",
           "line = 100 400 2000 400 11 216 2388 3138 0x23 0x10",
           "spectral = yes",
           "envelope_a = 0 0 0 0 0 0 0 0 0 0 77",
           "spectral_column = 9 21",
       })
    EXPECT_TRUE(has_line(dump, line)) << line << "\n---\n" << dump;
  // For a page the writer laid out itself, the named lines must account for all the bytes, with
  // none left over for raw patch lines.
  EXPECT_EQ(dump.find("patch"), std::string::npos) << dump;
  Bytes back;
  std::string error;
  ASSERT_TRUE(q7gen::page_from_text(dump, back, error)) << error;
  EXPECT_EQ(back, image);

  // Twenty bytes past the header keep both 7-byte text items but not the strings they point to.
  Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kPageHeaderSize + 20));
  const std::string cut_dump = q7gen::page_to_text(cut);
  EXPECT_NE(cut_dump.find("# cannot be laid out: a text item's string offset lies outside the pool"),
            std::string::npos) << cut_dump;
}

}  // namespace
