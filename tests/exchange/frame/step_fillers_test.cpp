// The export step fillers on a step record and a test built in memory: what each
// writes into its field, the working header and the formula variables.
#include "exchange/frame/step_fillers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pages/formula.h"
#include "dispatch/program_dispatch.h"
#include "kit/fixed_text.h"
#include "records/step_records.h"

namespace {

// The record builders below write their output to this export field, so run() can plant its guard
// there and a test can read one known slot. Text records take their field as an argument, because
// some cases need fields such as 205 or 215.
constexpr int kField = 17;
// Stands for a variable that does not exist. It must differ from -1, which the fillers store for a
// mark that was not measured.
constexpr double kUnset = -12345.0;

// Reads strings 1 to 7 of a field and drops the empty ones at the end only. Empty strings in the
// middle stay, so a Doppler summary compares as "12", "10", "00", "", "", "DP8" and the positions
// of the later strings are checked too.
std::vector<std::string> strings_of(const ExportWork& w, int field) {
  std::vector<std::string> out;
  for (int k = 1; k <= 7; ++k) out.emplace_back(slot_string(w.record_out.slot(field), k));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Looks a formula variable up by name and gives kUnset when the lookup fails, so a test can tell
// "never set" from any value a filler stores.
double variable(const std::string& name) {
  double v = kUnset;
  return formula_variable(name, v) ? v : kUnset;
}

// Public, so that tables of cases can arrange the test through it.
class Fillers : public ::testing::Test {
 public:
  // Arranges a capture whose window start is exclusive and whose end is inclusive: -1 to 299 gives
  // 300 columns. Marks of -1 mean no mark. The capture time lies 600 after the exam time (1600 -
  // 1000), which is the 600 later expected in twD, tpG and ti. The formula variables are reset
  // because they live outside the fixture and would otherwise carry over from one test to the
  // next.
  void SetUp() override {
    reset_formula_variables();
    test = TestCapture {};
    work.header = PageHeader {};
    work.call.patient = 7;
    work.call.patient_text = "7";
    work.exam_time = 1000;
    test.sample_count = 300;
    test.window_start = -1;
    test.window_end = 299;
    test.mark1 = test.mark2 = -1;
    test.gain = 5;
    test.sweep_rate = 3;
    test.capture_time = 1600;
  }
  // Runs the filler for one record, picked by the record's first byte and the family. The record,
  // the test and the output record are set afresh on each call, but work.header and the formula
  // variables carry over, so a test that runs twice must reset those itself. Fillers change
  // work.test, never the fixture's own test. The result is the filler's return value, or -1 if
  // there is no filler for the type.
  template <class R>
  int run(const R& record, ExportFamily family, int loaded = 1) {
    std::memcpy(work.record.bytes, &record, sizeof record);
    work.test = test;
    work.record_out = ExportRecord(family == ExportFamily::kDicom ? kDicomRecord : kDelimexRecord);
    // The guard has to go in after the output record is replaced, or it would be lost before the
    // filler runs.
    if (guard) set_slot_strings(work.record_out.slot(kField), {"guard"});
    const ExportFiller f = export_filler(work.record.bytes[0], family);
    EXPECT_NE(f, nullptr);
    return f ? f(work, loaded) : -1;
  }
  ExportWork work;
  TestCapture test {};
  // When set, run() puts the string "guard" in the field first, so that a filler which should
  // write nothing can be told from one that writes an empty field.
  bool guard = false;
};

// Builds a Doppler step whose letter picks the panel and names its variables: 'A' is panel 0 and
// sets gA, 'D' is panel 3 and sets wD. The 0x04 in the baseline flags is what the panel's flags
// must show later.
DopplerStepRecord doppler_record(char letter = 'A', int first_column = 0) {
  DopplerStepRecord r {};
  r.type = kTestDoppler;
  r.panel_letter = static_cast<std::uint8_t>(letter);
  r.panel_x = 120;
  r.panel_y = 900;
  r.first_column = static_cast<std::int16_t>(first_column);
  r.baseline_flags = 0x04;
  r.gain_scale = 0;
  r.export_field = kField;
  return r;
}

// With the fixture's 300 column window this panel takes columns 304 to 603, clear of a Doppler
// panel that starts at 0 and of the PPG panel that starts at 608.
DualPvrStepRecord pvr_record() {
  DualPvrStepRecord r {};
  r.type = kTestDualPvr;
  r.panel_letter = 'B';
  r.first_column = 304;
  r.gain_scale = 2;
  r.export_field = kField;
  return r;
}

// Builds a PPG step, or a VRT step on the same layout. Both must end in the same summary although
// their export byte lies in different places.
DualPpgStepRecord ppg_record(std::uint8_t type = kTestDualPpg) {
  DualPpgStepRecord r {};
  r.type = type;
  r.panel_letter = 'C';
  r.first_column = 608;
  r.gain_scale = 1;
  r.export_field = kField;
  if (type == kTestVrt) {  // VRT keeps its export byte at 199
    // The usual export byte is zeroed, so a filler that read it for VRT would miss kField and fail
    // the case.
    r.export_field = 0;
    // Subtracting the member's own offset turns the record offset 199 into an index into the
    // reserved bytes.
    r.reserved_197[199 - offsetof(DualPpgStepRecord, reserved_197)] = kField;
  }
  return r;
}

// Covers both ways a step can have no result: the capture is flagged so, or nothing was loaded. In
// each the filler returns 0 and the guard survives. The first run also shows that gA keeps its 42
// and that no panel columns are laid.
TEST_F(Fillers, ANoResultTestLeavesFieldAndVariablesAlone) {
  guard = true;
  set_named_variable("gA", 42);
  test.flags = kCaptureNoResult;
  EXPECT_EQ(run(doppler_record(), ExportFamily::kDelimex), 0);
  EXPECT_EQ(strings_of(work, kField), std::vector<std::string> {"guard"});
  EXPECT_EQ(variable("gA"), 42);
  EXPECT_EQ(+work.header.panels[0].columns, 0);
  test.flags = 0;
  EXPECT_EQ(run(doppler_record(), ExportFamily::kDelimex, 0), 0) << "not loaded";
  EXPECT_EQ(strings_of(work, kField), std::vector<std::string> {"guard"});
}

// The strings are, in order, the gain text, the sweep speed, the amplitude, two values that only
// PVR fills, and the transducer name. A setting without a text still gives a placeholder: "N/A"
// for the gain, "**" for the speed. The amplitude is "00" for a flat trace and "**" when it can't
// be measured.
TEST_F(Fillers, WaveformSummariesByKindAndFamily) {
  struct Case {
    const char* what;
    // Each case arranges the fixture inside this call, which happens after SetUp(), so its
    // settings are not wiped by the reset.
    std::function<int(Fillers&, ExportFamily)> run;
    ExportFamily family;
    std::vector<std::string> strings;
  };
  // Makes a case from gain, sweep rate, probe and gain scale. For example (9, 3, 15, 0) gives gain
  // text "12", speed "10" and transducer "DP8"; probe 16 changes only the last to "DP5".
  const auto doppler_with = [](int gain, int rate, int probe, int scale) {
    return [=](Fillers& t, ExportFamily f) {
      t.test.gain = static_cast<std::int16_t>(gain);
      t.test.sweep_rate = static_cast<std::int16_t>(rate);
      t.test.probe = static_cast<std::int16_t>(probe);
      DopplerStepRecord r = doppler_record();
      r.gain_scale = static_cast<std::uint8_t>(scale);
      return t.run(r, f);
    };
  };
  const std::vector<Case> cases = {
      {"Doppler, probe 15", doppler_with(9, 3, 15, 0), ExportFamily::kDelimex, {"12", "10", "00", "", "", "DP8"}},
      {"Doppler, probe 16", doppler_with(9, 3, 16, 0), ExportFamily::kDelimex, {"12", "10", "00", "", "", "DP5"}},
      {"DICOM keeps the padding", doppler_with(9, 0, 15, 0), ExportFamily::kDicom, {" 12", " 1", "**", "", "", "DP8"}},
      {"DELIMEX drops it", doppler_with(9, 0, 15, 0), ExportFamily::kDelimex, {"12", "1", "**", "", "", "DP8"}},
      {"scale 2", doppler_with(0, 1, 15, 2), ExportFamily::kDicom, {"   6", " 2", "**", "", "", "DP8"}},
      {"scale 3 has no text", doppler_with(0, 4, 15, 3), ExportFamily::kDelimex, {"N/A", "25", "00", "", "", "DP8"}},
      {"gain 11 has no text", doppler_with(11, 2, 15, 0), ExportFamily::kDelimex, {"N/A", "5", "00", "", "", "DP8"}},
      {"speed 5 has none", doppler_with(1, 5, 15, 1), ExportFamily::kDelimex, {"512", "**", "**", "", "", "DP8"}},
      {"PVR", [](Fillers& t, ExportFamily f) {
         // Sample 299 is the last one in the window, and it supplies the fourth string. 1200 does
         // not fit three digits and comes out as "999".
         t.test.channel2[299] = 1200;
         t.test.module_value = 2692;
         return t.run(pvr_record(), f);
       }, ExportFamily::kDelimex, {"1", "10", "00", "999", "999", "PVR"}},
      {"PVR value rounding down", [](Fillers& t, ExportFamily f) {
         // A value that fits is written as it is: 65 gives "65". The module value feeds the fifth
         // string, where 1347 still gives "500" and 1348, in the next case, already gives "501".
         t.test.channel2[299] = 65;
         t.test.module_value = 1347;
         return t.run(pvr_record(), f);
       }, ExportFamily::kDelimex, {"1", "10", "00", "65", "500", "PVR"}},
      {"PVR value rounding up", [](Fillers& t, ExportFamily f) {
         t.test.module_value = 1348;
         return t.run(pvr_record(), f);
       }, ExportFamily::kDelimex, {"1", "10", "00", "0", "501", "PVR"}},
      {"PPG", [](Fillers& t, ExportFamily f) { return t.run(ppg_record(), f); }, ExportFamily::kDelimex,
       {"128", "10", "00", "", "", "PPG"}},
      {"VRT", [](Fillers& t, ExportFamily f) { return t.run(ppg_record(kTestVrt), f); }, ExportFamily::kDicom,
       {"128", "10", "00", "", "", "PPG"}},
      {"a panel letter past L lays nothing", [](Fillers& t, ExportFamily f) {
         // 'M' has no panel, so there is no trace to measure and the amplitude is "**". Gain,
         // speed and transducer come from the settings and are still written.
         return t.run(doppler_record('M'), f);
       }, ExportFamily::kDelimex, {"3", "10", "**", "", "", "DP8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Called again for every case because the cases change the shared test; without it a gain or
    // sweep rate would leak into the next one.
    SetUp();
    EXPECT_EQ(c.run(*this, c.family), 0);
    EXPECT_EQ(strings_of(work, kField), c.strings);
  }
}

// Goes through the three scales with gains 0 to 10. DELIMEX gets the bare text and DICOM the same
// text padded on the left.
TEST_F(Fillers, EveryGainTextOfBothFamilies) {
  const char* delimex[3][11] = {
      {".50", ".75", "1", "1.5", "2", "3", "4", "6", "8", "12", "16"},
      {"768", "512", "384", "256", "192", "128", "96", "64", "48", "32", "24"},
      {"6", "4", "3", "2", "1.5", "1", ".75", ".5", ".375", ".25", ".188"},
  };
  for (int scale = 0; scale < 3; ++scale) {
    for (int gain = 0; gain <= 10; ++gain) {
      test.gain = static_cast<std::int16_t>(gain);
      DopplerStepRecord r = doppler_record();
      r.gain_scale = static_cast<std::uint8_t>(scale);
      run(r, ExportFamily::kDelimex);
      EXPECT_EQ(std::string(slot_string(work.record_out.slot(kField), 1)), delimex[scale][gain]) << scale << gain;
      // Checked before the DICOM run, which uses the same letter and could hide a wrong value. The
      // variable holds the number in the text, so scale 0 at gain 0 gives 0.5 from ".50".
      EXPECT_DOUBLE_EQ(variable("gA"), std::atof(delimex[scale][gain]));
      run(r, ExportFamily::kDicom);
      const std::string padded(slot_string(work.record_out.slot(kField), 1));
      // The padded width is 4 for scale 2, whose longest text is ".188", and 3 for the other two
      // scales.
      EXPECT_EQ(padded.size(), scale == 2 ? 4u : 3u) << scale << gain;
      EXPECT_EQ(padded.substr(padded.find_first_not_of(' ')), delimex[scale][gain]);
    }
  }
}

// Pins the measured amplitude, then the shortest trace that is refused at two sweep rates. The
// trace needs at least three windows, and the window length grows with the sweep rate.
TEST_F(Fillers, AmplitudeOfAMeasuredUpstroke) {
  // Flat at 40, a rise of 10 a column to 200 at column 36, then down again: the
  // peak lies beyond the first window (15 columns at rate 2), the foot is 40.
  // (200 - 40) x 5 = 800 = 25 x 32: "25".
  test.sweep_rate = 2;
  // After the peak the trace falls by 5 a column and ends at 200 - 23 x 5 = 85, above the foot of
  // 40, so the fall can't supply a lower foot.
  for (int i = 0; i < 60; ++i) test.channel1[i] = static_cast<std::int16_t>(i < 20 ? 40 : i <= 36 ? 40 + (i - 20) * 10
                                                                                                 : 200 - (i - 36) * 5);
  // 60 columns, enough for the 45 that three windows of 15 need.
  test.window_end = 59;
  run(doppler_record(), ExportFamily::kDelimex);
  EXPECT_EQ(std::string(slot_string(work.record_out.slot(kField), 3)), "25");
  // 44 columns are fewer than three windows.
  test.window_end = 43;
  // The window starts at -1, so an end of 43 gives 44 columns, one short of 45.
  run(doppler_record(), ExportFamily::kDelimex);
  EXPECT_EQ(std::string(slot_string(work.record_out.slot(kField), 3)), "**");
  // Rate 4: 75-column windows need 225.
  test.sweep_rate = 4;
  // An end of 223 gives 224 columns, again one short.
  test.window_end = 223;
  run(doppler_record(), ExportFamily::kDelimex);
  EXPECT_EQ(std::string(slot_string(work.record_out.slot(kField), 3)), "**");
}

// Lays samples 10 to 19 at columns 16 to 25 of panel D, then tries the right edge of the column
// store. It checks the stored bytes and the variables together, since the variables keep full
// values where the panel keeps only bytes.
TEST_F(Fillers, ThePanelIsLaidAsThePageBuilderLaysIt) {
  test.window_start = 9;
  test.window_end = 19;
  test.baseline = 0x1234;
  test.mark1 = 12;
  // Lies beyond the 300 samples, to show that the mark's index is kept while its value counts as
  // not measured.
  test.mark2 = 400;
  test.channel1[10] = 256;
  test.channel1[11] = 300;
  test.channel1[12] = -3;
  test.channel1[13] = 77;
  run(doppler_record('D', 16), ExportFamily::kDelimex);
  const PagePanel& p = work.header.panels[3];
  EXPECT_EQ(+p.x, 120);
  EXPECT_EQ(+p.y, 900);
  EXPECT_EQ(+p.first_column, 16);
  EXPECT_EQ(+p.columns, 10);
  // Only the low byte of 0x1234 fits the panel.
  EXPECT_EQ(+p.baseline, 0x34);
  EXPECT_EQ(+p.flags, 0x04);
  EXPECT_EQ(+p.mark1, 12);
  EXPECT_EQ(+work.header.columns[16], 0xFF);
  EXPECT_EQ(+work.header.columns[17], 0);
  // The low byte of -3. The variable mDv below reads the sample itself and stays -3.
  EXPECT_EQ(+work.header.columns[18], 0xFD);
  EXPECT_EQ(+work.header.columns[19], 77);
  // One bit per column, highest bit first: column 16 is bit 0x80 of byte 16 / 8 = 2 and column 17
  // is bit 0x40, together 0xC0.
  EXPECT_EQ(+work.header.overflow[2], 0xC0) << "columns 16 and 17 overflow";
  // The variables count laid columns, not samples: the window from 9 to 19 gives 10.
  EXPECT_EQ(variable("wD"), 10);
  EXPECT_EQ(variable("mD"), 12);
  EXPECT_EQ(variable("mDv"), -3);
  EXPECT_EQ(variable("nD"), 400);
  EXPECT_EQ(variable("nDv"), -1) << "a mark past the samples sets no value (not measured: -1)";
  // The sweep speed as a number, from the text "10" of rate 3.
  EXPECT_EQ(variable("sD"), 10);
  EXPECT_EQ(variable("twD"), 600);

  // Columns end at 2959: from 2952 a window of 20 lays 8.
  work.header = PageHeader {};
  // With the end still at 19 the window now has 20 columns, more than the 8 left from 2952 to
  // 2959.
  test.window_start = -1;
  run(doppler_record('E', 2952), ExportFamily::kDelimex);
  EXPECT_EQ(+work.header.panels[4].columns, 8);
  // A first column past 2952 lays nothing.
  run(doppler_record('F', 2960), ExportFamily::kDelimex);
  EXPECT_EQ(+work.header.panels[5].columns, 0);
  EXPECT_EQ(variable("wF"), 0);
}

// Builds a pressure step whose letter picks the entry: 'G' is entry 6 and sets pG and tpG.
OnePresStepRecord onepres_record(char letter = 'G') {
  OnePresStepRecord r {};
  r.type = kTestOnePres;
  r.entry_letter = static_cast<std::uint8_t>(letter);
  r.entry_x = 500;
  r.entry_y = 600;
  r.entry_flags = 0x02;
  r.export_field = kField;
  return r;
}

// Bit 0x20 of the options makes the result text the pressure. Without it the label is used.
DualPresStepRecord dualpres_record(std::uint8_t options) {
  DualPresStepRecord r {};
  r.type = kTestDualPres;
  r.entry_letter = 'H';
  r.options = options;
  r.export_field = kField;
  return r;
}

// Follows where a pressure comes from: the sample when the label is empty, the label when it is
// set, and for the dual type the result or the label by option. Each value is followed into the
// field, the header entry and the variables.
TEST_F(Fillers, Pressures) {
  // Too large for three characters, so the value is written as "***" and not cut to its first
  // digits.
  test.channel2[299] = 1000;
  run(onepres_record(), ExportFamily::kDelimex);
  EXPECT_EQ(strings_of(work, kField), std::vector<std::string> {"***"});
  EXPECT_EQ(std::string(text_of(work.test.output_label)), "***") << "the label takes the value";
  EXPECT_EQ(std::string(text_of(work.header.pressures[6].value)), "***");
  EXPECT_EQ(+work.header.pressures[6].x, 500);
  EXPECT_EQ(+work.header.pressures[6].flags, 0x02);
  EXPECT_EQ(variable("tpG"), 600);

  // A label that is already set wins over the sample of 1000. The header entry keeps its leading
  // space, while the field drops it.
  set_text(test.output_label, " 12");
  run(onepres_record(), ExportFamily::kDelimex);
  EXPECT_EQ(strings_of(work, kField), std::vector<std::string> {"12"});
  EXPECT_EQ(variable("pG"), 12);
  EXPECT_EQ(std::string(text_of(work.header.pressures[6].value)), " 12");

  // Clears entry G from the earlier runs; otherwise the loop below would find its x of 500.
  work.header = PageHeader {};
  // '[' is the character right after 'Z', the first one past the entry letters.
  run(onepres_record('['), ExportFamily::kDelimex);
  EXPECT_EQ(strings_of(work, kField), std::vector<std::string> {"12"}) << "no entry, the field still written";
  for (const PagePressureEntry& e : work.header.pressures) EXPECT_EQ(+e.x, 0);

  set_text(test.output_label, "90");
  // Four bytes, so that the terminating zero is copied with the text.
  std::memcpy(test.result, "1.5", 4);
  test.mark1 = 3;
  test.channel1[3] = 44;
  run(dualpres_record(0x20), ExportFamily::kDelimex);
  EXPECT_EQ(variable("pH"), 1.5);
  EXPECT_EQ(strings_of(work, kField), std::vector<std::string> {"1.5"});
  EXPECT_EQ(variable("pmH"), 3);
  EXPECT_EQ(variable("pmHv"), 44);
  EXPECT_EQ(variable("pnH"), -1) << "mark indexes always";

  run(dualpres_record(0), ExportFamily::kDelimex);
  EXPECT_EQ(variable("pH"), 90);
  EXPECT_EQ(strings_of(work, kField), std::vector<std::string> {"90"}) << "the label becomes the result";

  // 100 characters without a terminator show that each family cuts by its own limit: DELIMEX keeps
  // 4 characters and DICOM 80, with a zero behind them.
  std::memset(test.result, 'r', 100);
  run(dualpres_record(0x20), ExportFamily::kDelimex);
  EXPECT_EQ(strings_of(work, kField), std::vector<std::string> {"rrrr"});
  run(dualpres_record(0x20), ExportFamily::kDicom);
  EXPECT_EQ(strings_of(work, kField), std::vector<std::string> {std::string(80, 'r')});
  EXPECT_EQ(work.record_out.slot(kField)[80], 0);
}

// Mode 0 prints the text as it stands. Mode 1 evaluates it as a formula first, so "2*3" with
// "%5.1f" gives "  6.0".
TextPageRecord text_record(const char* condition, std::uint8_t mode, const char* text, const char* format, int f) {
  TextPageRecord r {};
  r.type = kRecordText;
  set_text(r.condition, condition);
  r.mode = mode;
  set_text(r.text, text);
  set_text(r.format, format);
  r.export_field = static_cast<std::uint8_t>(f);
  return r;
}

// The families differ on an empty condition: DELIMEX treats it as false, DICOM writes the text
// anyway. A format that is refused leaves the field empty and is not an error.
TEST_F(Fillers, TextsByConditionFormatAndFamily) {
  struct Case {
    const char* what;
    TextPageRecord record;
    ExportFamily family;
    std::vector<std::string> strings;
  } cases[] = {
      {"DELIMEX: an empty condition writes nothing", text_record("", 0, "Normal", "%s", kField),
       ExportFamily::kDelimex, {}},
      {"DICOM needs none", text_record("", 0, "Normal", "%s", kField), ExportFamily::kDicom, {"Normal"}},
      {"a true condition", text_record("1", 0, "Normal", "<%s>", kField), ExportFamily::kDelimex, {"<Normal>"}},
      {"a value", text_record("1", 1, "2*3", "%5.1f", kField), ExportFamily::kDelimex, {"  6.0"}},
      {"a refused format writes nothing", text_record("1", 0, "x", "%n", kField), ExportFamily::kDelimex, {}},
      {"a field past DICOM's range", text_record("1", 0, "x", "%s", 215), ExportFamily::kDicom, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(c.record, c.family);
    const int f = c.record.export_field;
    // DICOM's record has no field 215, so there is no slot to read; that case only shows that the
    // filler copes with it.
    if (work.record_out.has_field(f)) {
      EXPECT_EQ(strings_of(work, f), c.strings);
    }
  }
  run(text_record("1", 0, "x", "%s", 215), ExportFamily::kDelimex);
  EXPECT_EQ(strings_of(work, 215), std::vector<std::string> {"x"}) << "DELIMEX takes 210..239";
}

// Patient field 205 already holds text that a step must not overwrite, yet a file reference may
// still be added behind it. Fields from 240 on act as switches: 240 sets selection 0, 249 sets
// selection 9, and 250 sets nothing.
TEST_F(Fillers, PatientFieldsTakeNoSummaryAndTemplateFieldsSelect) {
  set_slot_strings(work.record_out.slot(kFieldLeftLine4), {"kept"});
  const TextPageRecord text = text_record("1", 0, "x", "%s", 205);
  std::memcpy(work.record.bytes, &text, sizeof text);
  work.test = test;
  // Called directly because run() would start a new output record and lose "kept".
  EXPECT_EQ(fill_delimex_text(work, 1), 0);
  add_delimex_file_ref(work, 205, 4);
  // A reference reads step, dot, patient: step 4 of patient 7 is "4.7".
  EXPECT_EQ(strings_of(work, kFieldLeftLine4), (std::vector<std::string> {"kept", "4.7"}));

  add_delimex_file_ref(work, 240, 5);
  EXPECT_EQ(work.record_out.selection(0), '0');
  // In an empty field the reference still goes to string 2 and leaves string 1 empty.
  EXPECT_EQ(strings_of(work, 240), (std::vector<std::string> {"", "5.7"}));
  select_dicom_template(work, 249);
  EXPECT_EQ(work.record_out.selection(9), '9');
  select_dicom_template(work, 250);
  // Zero here is an untouched byte, not the character '0' that marks a selection.
  for (int i = 1; i < 9; ++i) EXPECT_EQ(work.record_out.selection(i), 0) << i;
}

// A waveform summary ends with its sixth string, so the reference becomes the seventh, even where
// strings 4 and 5 are empty.
TEST_F(Fillers, FileReferencesGoBehindTheLastString) {
  run(pvr_record(), ExportFamily::kDelimex);
  add_delimex_file_ref(work, kField, 3);
  EXPECT_EQ(strings_of(work, kField).size(), 7u);
  EXPECT_EQ(strings_of(work, kField)[6], "3.7");
  run(ppg_record(), ExportFamily::kDelimex);
  add_delimex_file_ref(work, kField, 12);
  EXPECT_EQ(strings_of(work, kField), (std::vector<std::string> {"128", "10", "00", "", "", "PPG", "12.7"}));
  // 69 characters and their terminator fill bytes 0 to 69, so a reference would start at byte 70
  // and is left out.
  set_slot_strings(work.record_out.slot(kField), {std::string(69, 'x')});
  add_delimex_file_ref(work, kField, 3);
  EXPECT_EQ(strings_of(work, kField).size(), 1u) << "a reference starts below byte 70";
}

// Shows the order in which variables become available: thermo sets tm and ti before its formulas
// run, and a second formula sees what the first one set.
TEST_F(Fillers, NotesThermoFormulasAndLines) {
  LineEditStepRecord note {};
  note.type = kTestLineEdit;
  note.export_field = kField;
  std::memset(test.result, 'n', 90);
  run(note, ExportFamily::kDelimex);
  EXPECT_EQ(strings_of(work, kField), std::vector<std::string> {std::string(80, 'n')});
  EXPECT_EQ(work.record_out.slot(kField)[80], 0);
  note.flags = 0x02;
  EXPECT_EQ(run(note, ExportFamily::kDelimex), 1) << "mode 2";

  ThermoPageRecord thermo {};
  thermo.type = kTestThermo;
  thermo.export_field = kField;
  set_text(thermo.format, "[%s]");
  set_text(thermo.formula1, "q=tm*2");
  set_text(thermo.formula2, "r=ti+1");
  // The earlier note left 'n' in the whole text, and "12.5" is copied without a terminator, so the
  // zeros must already be there.
  std::memset(test.result, 0, sizeof test.result);
  std::memcpy(test.result, "12.5", 4);
  run(thermo, ExportFamily::kDelimex);
  EXPECT_EQ(variable("tm"), 12.5);
  EXPECT_EQ(variable("q"), 25);
  // The time since the exam, 1600 - 1000, so formula 2 gives 601.
  EXPECT_EQ(variable("ti"), 600);
  EXPECT_EQ(variable("r"), 601);
  EXPECT_EQ(strings_of(work, kField), std::vector<std::string> {"[12.5]"});

  FormulaPageRecord formulas {};
  formulas.type = kRecordFormulas;
  set_text(formulas.formula1, "u=7");
  // Gives 14 only if formula 1 ran first and set u to 7.
  set_text(formulas.formula2, "x=u*2");
  run(formulas, ExportFamily::kDicom);
  EXPECT_EQ(variable("x"), 14);

  LinesPageRecord lines {};
  lines.type = kRecordLines;
  set_text(lines.lines[0].thickness, "y=3");
  set_text(lines.lines[0].x1, "100");
  // The second line has a thickness but no x1, so its assignment must not run even when the
  // condition is true.
  set_text(lines.lines[1].thickness, "z=4");
  run(lines, ExportFamily::kDelimex);
  // This has to be checked before the condition becomes true, since variables stay set between
  // runs.
  EXPECT_EQ(variable("y"), kUnset) << "a false condition evaluates nothing";
  set_text(lines.condition, "1");
  run(lines, ExportFamily::kDelimex);
  EXPECT_EQ(variable("y"), 3);
  EXPECT_EQ(variable("z"), kUnset) << "a line without x1 is skipped";
}

// Formula 1 may fill its 80 characters: the byte behind them is the export
// byte, which selects a template and is never read as part of the formula.
TEST_F(Fillers, AFullFirstFormulaEndsBeforeItsExportByte) {
  // "v=11" and 38 times "+1" make 4 + 76 = 80 characters, leaving no room for a terminator. The
  // value is 11 + 38 = 49, and formula 2 doubles it to 98.
  std::string formula = "v=11";
  while (formula.size() < 80) formula += "+1";
  ASSERT_EQ(formula.size(), 80u);
  FormulaPageRecord formulas {};
  formulas.type = kRecordFormulas;
  std::memcpy(formulas.formula1, formula.data(), formula.size());
  // 240 is both a byte that would spoil the formula if it were read along with it and the field
  // that sets selection 0.
  formulas.formula1[80] = static_cast<char>(240);
  set_text(formulas.formula2, "w=v*2");
  const int f = static_cast<std::uint8_t>(formulas.formula1[80]);
  for (ExportFamily family : {ExportFamily::kDelimex, ExportFamily::kDicom}) {
    SCOPED_TRACE(family == ExportFamily::kDelimex ? "DELIMEX" : "DICOM");
    // Without this the second family could pass on the values the first one left behind.
    reset_formula_variables();
    EXPECT_EQ(run(formulas, family), 0);
    EXPECT_EQ(variable("v"), 49);
    EXPECT_EQ(variable("w"), 98);
    const ExportStepBytes* bytes = export_step_bytes(kRecordFormulas);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(work.record.bytes[bytes->export_at], 240);
    if (family == ExportFamily::kDelimex) {
      add_delimex_file_ref(work, f, 6);
      EXPECT_EQ(strings_of(work, 240), (std::vector<std::string> {"", "6.7"}));
    } else {
      select_dicom_template(work, f);
    }
    EXPECT_EQ(work.record_out.selection(0), '0');
  }
}

}  // namespace

namespace {

// The step-byte table against the record layouts the step programs and the page
// builder use: export bytes where the records keep them, reference bytes where
// the programs keep switch_off (the waveform types no program runs keep theirs
// one and two bytes behind their pair type's export byte).
TEST(ExportStepBytes, AgreeWithTheRecordLayouts) {
  // Offsets count from the start of the record, and -1 means the type keeps no reference byte.
  // Offsets taken from the layouts make the test fail when a record and the table drift apart.
  struct Case {
    std::uint8_t type;
    std::size_t export_at;
    int reference_at;
  } cases[] = {
      {kTestDualPvr, offsetof(DualPvrStepRecord, export_field), offsetof(DualPvrStepRecord, switch_off)},
      {kTestOnePres, offsetof(OnePresStepRecord, export_field), offsetof(OnePresStepRecord, switch_off)},
      {kRecordText, offsetof(TextPageRecord, export_field), -1},
      {kRecordGraphic, offsetof(GraphicPageRecord, export_field), -1},
      {kTestDualPpg, offsetof(DualPpgStepRecord, export_field), offsetof(DualPpgStepRecord, switch_off)},
      {kTestDoppler, offsetof(DopplerStepRecord, export_field), offsetof(DopplerStepRecord, switch_off)},
      {kRecordFormulas, offsetof(FormulaPageRecord, formula1) + 80, -1},
      {kTestOnePvr, offsetof(DualPvrStepRecord, export_field) + 1, offsetof(DualPvrStepRecord, switch_off) + 1},
      {kTestOnePpg, offsetof(DualPpgStepRecord, export_field) + 1, offsetof(DualPpgStepRecord, switch_off) + 1},
      {kTestLineEdit, offsetof(LineEditStepRecord, export_field), offsetof(LineEditStepRecord, switch_off)},
      {kTestDualPres, offsetof(DualPresStepRecord, export_field), offsetof(DualPresStepRecord, switch_off)},
      {kTestVrt, 199, 200},
      {kTestThermo, offsetof(ThermoPageRecord, export_field), offsetof(ThermoPageRecord, switch_off)},
  };
  for (const Case& c : cases) {
    const ExportStepBytes* b = export_step_bytes(c.type);
    ASSERT_NE(b, nullptr) << +c.type;
    EXPECT_EQ(b->export_at, static_cast<int>(c.export_at)) << +c.type;
    EXPECT_EQ(b->reference_at, c.reference_at) << +c.type;
  }
  // Types without an entry give null. A timer step does have one but no export byte, so callers
  // must check for -1 as well as for null.
  EXPECT_EQ(export_step_bytes(0), nullptr);
  EXPECT_EQ(export_step_bytes(13), nullptr);
  EXPECT_EQ(export_step_bytes(kTestTimer)->export_at, -1);
  EXPECT_NE(export_step_bytes(kRecordEnd), nullptr);
}

}  // namespace
