// The waveform generators: samples in the column area, the spectrum in the page
// raster, labels from their templates, the amplitude and the panel variables.
#include "pages/builder/panel_generators.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/pages/builder/generator_fixture.h"
#include "tools/q7gen/patient_text.h"

namespace generator_test {
namespace {

// Drives the panel generators through shared state: a step record goes into the page build, a
// capture into the global capture, an emit function runs, and the tests read the panel, its column
// bytes, its labels and the formula variables. The record says where the panel stands and how its
// texts look, while the capture supplies samples, window, marks and settings. Tests with a table
// of cases call SetUp() again for each one, so that a case does not see the page or variables of
// the one before. The plain number functions are tested without that state.
DualPvrStepRecord pvr(char letter = 'A', int first = 0) {
  DualPvrStepRecord r {};
  r.type = kTestDualPvr;
  r.mark = 1;
  r.panel_letter = static_cast<std::uint8_t>(letter);
  r.panel_x = 150;
  r.panel_y = 340;
  r.first_column = static_cast<std::int16_t>(first);
  r.gain_scale = 2;
  r.gain = 5;
  r.pressure_low = 55;
  r.pressure_high = 75;
  r.value_high = 999;
  return r;
}

// The gain scale is left at 0, so a PPG record uses gain row 0 unless a test sets another, where
// the PVR record uses row 2 and the Doppler record row 1.
DualPpgStepRecord ppg(char letter = 'A', int first = 0) {
  DualPpgStepRecord r {};
  r.type = kTestDualPpg;
  r.mark = 1;
  r.panel_letter = static_cast<std::uint8_t>(letter);
  r.panel_x = 150;
  r.panel_y = 400;
  r.first_column = static_cast<std::int16_t>(first);
  r.gain = 5;
  return r;
}

DopplerStepRecord doppler(char letter = 'A', int first = 0) {
  DopplerStepRecord r {};
  r.type = kTestDoppler;
  r.mark = 1;
  r.panel_letter = static_cast<std::uint8_t>(letter);
  r.panel_x = 1300;
  r.panel_y = 910;
  r.first_column = static_cast<std::int16_t>(first);
  r.gain_scale = 1;
  r.gain = 5;
  return r;
}

using Panels = GeneratorTest;

TEST_F(Panels, SamplesAtTheTopOfTheRangeSetTheOverflowBit) {
  struct Case {
    int value;
    int byte;
    bool overflow;
  };
  // The edge is at 256: it keeps the byte 0xFF and sets the overflow bit, while anything above
  // stores 0 with the bit. A negative value is stored as its low byte, so -3 becomes 0xFD without
  // overflow.
  const Case cases[] = {{255, 0xFF, false}, {256, 0xFF, true}, {257, 0, true}, {300, 0, true}, {-3, 0xFD, false}, {0, 0, false}};
  // Starting at column 8 puts the first sample on the top bit of overflow byte 1. Samples 1 to 3
  // are the ones over the range, hence columns 9 to 11 and 0x40 + 0x20 + 0x10 = 0x70.
  use(pvr('B', 8));
  capture(static_cast<int>(std::size(cases)));
  // The window begins after its start index, so -1 is what takes in sample 0.
  page_capture.window_start = -1;
  for (std::size_t i = 0; i < std::size(cases); ++i) page_capture.channel1[i] = static_cast<std::int16_t>(cases[i].value);
  ASSERT_EQ(emit_pvr_panel(), 0);
  EXPECT_EQ(+header().panels[1].columns, static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(header().columns[8 + i], cases[i].byte) << cases[i].value;
    EXPECT_EQ(column_overflow(header(), static_cast<int>(8 + i)), cases[i].overflow) << cases[i].value;
  }
  EXPECT_EQ(header().overflow[1], 0x70) << "columns 9, 10 and 11: bits 0x40, 0x20 and 0x10 of byte 1";
}

TEST_F(Panels, TheWindowGivesTheColumnsFromTheFirstColumn) {
  struct Case {
    int first, start, end, columns;
  };
  // The width is end minus start, held to the columns that remain on the page. In the last case 19
  // - (-1) = 20 samples are in the window, but from 2952 only 2960 - 2952 = 8 fit.
  const Case cases[] = {
      {16, -1, 9, 10},     // samples 0..9
      {16, 5, 5, 0},       // an empty window: no column
      {0, 3, 4, 1},        // sample 4 only
      {2952, -1, 19, 8},   // columns past 2959 are not written
  };
  for (const Case& c : cases) {
    SetUp();
    capture(20);
    page_capture.window_start = static_cast<std::int16_t>(c.start);
    page_capture.window_end = static_cast<std::int16_t>(c.end);
    use(doppler('D', c.first));
    ASSERT_EQ(emit_doppler_panel(), 0);
    const PagePanel& p = header().panels[3];
    EXPECT_EQ(+p.columns, c.columns) << c.start << ".." << c.end;
    EXPECT_EQ(+p.first_column, c.first);
    for (int i = 0; i < c.columns; ++i)
      EXPECT_EQ(header().columns[c.first + i], c.start + 1 + i) << "column " << c.first + i;
    // The last case fills the page to its final column, and the column after it would lie outside
    // the array.
    if (c.first + c.columns < kPageColumns) {
      EXPECT_EQ(header().columns[c.first + c.columns], 0) << "nothing after";
    }
    EXPECT_EQ(variable("wd"), c.columns);
  }
}

TEST_F(Panels, ThePanelTakesTheRecordsPlaceAndTheCapturesBaselineAndMarks) {
  use(ppg('C', 296));
  page_capture.baseline = 0x1234;
  page_capture.mark1 = 100;
  page_capture.mark2 = 250;
  auto r = ppg('C', 296);
  r.baseline_flags = 0x0C;
  set_text(r.label1, "LEFT GREAT TOE PPG");
  // Byte 0x09 in a template stands for the gain text. Here it becomes three characters, so the
  // label is 8 characters long and takes 9 bytes of the pool with its NUL.
  set_text(r.label2, "Gain \x09");
  use(r);
  ASSERT_EQ(emit_ppg_panel(), 0);
  const PagePanel p = header().panels[2];
  EXPECT_EQ(+p.x, 150);
  EXPECT_EQ(+p.y, 400);
  EXPECT_EQ(+p.first_column, 296);
  EXPECT_EQ(+p.columns, 296);
  EXPECT_EQ(+p.baseline, 0x34) << "the baseline word's low byte";
  EXPECT_EQ(+p.flags, 0x0C) << "the record's flags";
  EXPECT_EQ(+p.mark1, 100) << "sample indices as stored";
  EXPECT_EQ(+p.mark2, 250);
  EXPECT_EQ(+p.label1, 0);
  EXPECT_EQ(+p.label2, 19) << "right after the first label's NUL";
  EXPECT_EQ(label(2, 1), "LEFT GREAT TOE PPG");
  EXPECT_EQ(label(2, 2), "Gain   3") << "PPG gain row 0, gain 5";
  // The first label has 18 characters and a NUL, 19 bytes, and the second 9, so the next free
  // place is 28.
  EXPECT_EQ(page_build.label_pool_position, 19u + 9u);
}

TEST_F(Panels, ANoResultCaptureLeavesThePanelEmptyAndSetsNothing) {
  page_capture.flags = kCaptureNoResult;
  for (auto emit : {emit_pvr_panel, emit_ppg_panel, emit_doppler_panel}) {
    // One PVR record serves all three generators, since with this flag none of its fields may
    // reach the page.
    use(pvr('A'));
    ASSERT_EQ(emit(), 0);
  }
  EXPECT_EQ(+header().panels[0].x, 0);
  EXPECT_EQ(+header().panels[0].y, 0);
  EXPECT_EQ(page_build.label_pool_position, 0u);
  // These variables start at -1, so finding that value shows that nothing was assigned, not even a
  // zero.
  for (const char* name : {"ca", "va", "ga", "sa", "wa", "twa"}) EXPECT_EQ(variable(name), -1.0) << name;
}

TEST_F(Panels, ARecordOffThePanelsOrColumnsIsLeftOut) {
  struct Case {
    char letter;
    int first;
  };
  // The letters lie just outside A to L or are in lower case. Among the columns, 4 is no multiple
  // of eight, 2960 is one past the last and -8 lies before the first.
  for (const Case c : {Case {'M', 0}, Case {'@', 0}, Case {'a', 0}, Case {'A', 4}, Case {'A', 2960}, Case {'A', -8}}) {
    SetUp();
    use(pvr(c.letter, c.first));
    // Leaving a record out is no error: the result is 0, and the walk over the study can go on.
    EXPECT_EQ(emit_pvr_panel(), 0) << c.letter << " " << c.first;
    PageHeader zero {};
    // The whole header is compared with zeros, which also catches a stray label, column or
    // overflow bit, not only the panel's own fields.
    EXPECT_EQ(std::memcmp(&header(), &zero, sizeof zero), 0) << c.letter << " " << c.first << ": nothing written";
    EXPECT_EQ(variable("wa"), -1.0);
  }
}

TEST_F(Panels, ADopplerCaptureCarriesItsSpectrumToThePanelsColumns) {
  for (const char* kind : {"colour", "grey"}) {
    SetUp();
    std::vector<q7gen::PatientFile> files;
    std::string error;
    // Of 500 samples the window covers the last 296, that is 204 to 499. The offset between sample
    // and column is what the loop below relies on.
    ASSERT_TRUE(q7gen::patient_from_text(std::string("patient = 1\nstudy = 20\nstep = 1\ntrace = doppler\nsamples = 500\n"
                                                     "window = 296\nspectral = ") + kind + "\n",
                                         files, error))
        << error;
    const std::vector<std::uint8_t>& step = files.back().bytes;
    // A step file with a spectrum is the capture followed directly by the spectral block, so the
    // size is checked before the two are copied out one behind the other.
    ASSERT_EQ(step.size(), sizeof(TestCapture) + sizeof(SpectralBlock));
    std::memcpy(&page_capture, step.data(), sizeof page_capture);
    std::memcpy(&page_spectral_block, step.data() + sizeof page_capture, sizeof page_spectral_block);
    auto r = doppler('E', 1184);
    r.baseline_flags = 0x04;
    use(r);
    ASSERT_EQ(emit_doppler_panel(), 0);
    const PagePanel& p = header().panels[4];
    ASSERT_EQ(+p.columns, 296);
    const bool colour = std::string(kind) == "colour";
    // The record's own 0x04 is kept and the spectrum adds 0x80, 0x40 and 0x10. Bit 0x20 is what
    // tells grey from colour.
    EXPECT_EQ(+p.flags, 0x04 | 0x80 | 0x40 | 0x10 | (colour ? 0 : 0x20)) << kind;
    EXPECT_TRUE(page_build.page_spectral);
    const std::uint8_t* raster = page_spectral_block.raster;
    // Differences are counted and checked once after the loop, so a misplaced spectrum gives one
    // failure and not up to 3 x 296 = 888.
    int differing = 0;
    for (int j = 0; j < 296; ++j) {
      // Column 1184 takes sample 204 and column 1479 takes sample 499. Both envelopes and the
      // level bytes move by this same shift.
      const int c = 1184 + j, i = 500 - 296 + j;
      differing += page_spectral_raster[kSpectralEnvelopeA + c] != raster[kSpectralEnvelopeA + i];
      differing += page_spectral_raster[kSpectralEnvelopeB + c] != raster[kSpectralEnvelopeB + i];
      differing += std::memcmp(page_spectral_raster + kSpectralLevels + kSpectralColumnBytes * c,
                               raster + kSpectralLevels + kSpectralColumnBytes * i, kSpectralColumnBytes) != 0;
    }
    EXPECT_EQ(differing, 0);
    // Two rasters of zeros would also compare as equal, so one envelope byte inside the panel has
    // to be set.
    EXPECT_NE(page_spectral_raster[kSpectralEnvelopeA + 1184 + 10], 0) << "the spectrum is not empty";
    EXPECT_EQ(page_spectral_raster[kSpectralEnvelopeA + 1183], 0) << "nothing before the panel";
    EXPECT_EQ(page_spectral_raster[kSpectralEnvelopeA + 1480], 0) << "nothing after it";
    EXPECT_EQ(label(4, 2), "") << "no template";
  }
}

// The capture's spectral flag alone is not enough. A PPG panel ignores it, so neither the display
// flags nor the raster reach the page.
TEST_F(Panels, AWaveformOfAnotherKindCarriesNoSpectrum) {
  page_capture.flags = kCaptureSpectral;
  page_spectral_block.display_flags = 0x07;
  page_spectral_block.raster[kSpectralEnvelopeA + 5] = 9;
  use(ppg('A', 0));
  ASSERT_EQ(emit_ppg_panel(), 0);
  EXPECT_EQ(+header().panels[0].flags, 0);
  EXPECT_EQ(page_spectral_raster[kSpectralEnvelopeA], 0);
}

// ---- Labels ----

struct LabelCase {
  const char* what;
  char kind;  // 'v' PVR, 'p' PPG, 'd' Doppler
  std::string label_template;
  // Edits the raw record before it is put into the page build. The other function edits the global
  // capture and runs after SetUp(), which would otherwise undo it.
  std::function<void(StudyRecord&)> record;
  std::function<void()> capture;
  std::string expected;
};

// Works on byte offsets of the raw record, so one table can change fields of three record types.
// The copy by memcpy makes no demand on the alignment of the offset.
void set_s16(StudyRecord& r, std::size_t at, int v) {
  const auto w = static_cast<std::int16_t>(v);
  std::memcpy(r.bytes + at, &w, 2);
}

TEST_F(Panels, LabelEscapesExpandAsTheirKindKnowsThem) {
  const auto none = [](StudyRecord&) {};
  const auto same = [] {};
  // Returns a function that is run within its case. The window's end is therefore read after
  // SetUp() and not while the table is built, and the pressure lands on the last sample in the
  // window.
  const auto pressure = [](int v) { return [v] { page_capture.channel2[page_capture.window_end] = static_cast<std::int16_t>(v); }; };
  // Flagged text stands between 0x06 and the colour code in force, which is 0x07 unless the
  // template has set another, such as 0x03. An escape a kind does not know is copied as it is. The
  // literals are split because a hex escape takes in all hex digits that follow: "\x06999" would
  // not be 0x06 and three nines.
  const std::vector<LabelCase> cases = {
      {"pressure 1234 over the high limit", 'v', "\x0A", [](StudyRecord& r) { set_s16(r, 42, 200); }, pressure(1234),
       "\x06" "999" "\x07"},
      {"pressure inside the limits", 'v', "\x0A mmHg", none, pressure(65), " 65 mmHg"},
      {"pressure below the low limit", 'v', "\x0A", none, pressure(7), "\x06" "  7" "\x07"},
      {"a negative pressure is held to 0", 'v', "\x0A", [](StudyRecord& r) { set_s16(r, 40, -10); }, pressure(-5), "  0"},
      {"three characters: 40", 'v', "\x0A", [](StudyRecord& r) { set_s16(r, 40, 0); }, pressure(40), " 40"},
      {"three characters: 105", 'v', "\x0A", [](StudyRecord& r) { set_s16(r, 42, 999); }, pressure(105), "105"},
      {"gain row 2, gain 5", 'v', "\x09", none, same, "   1 mmHg/20mm"},
      {"gain row 2, gain 5, the step's setting 4", 'v', "\x09", [](StudyRecord& r) { r.bytes[53] = 4; }, same,
       "\x06" "   1" "\x07" " mmHg/20mm"},
      {"the colour in force closes a flagged text", 'v', "\x03" "a\x09", [](StudyRecord& r) { r.bytes[53] = 4; }, same,
       "\x03" "a\x06" "   1" "\x03" " mmHg/20mm"},
      {"PVR gain row 1 has no unit", 'v', "\x09", [](StudyRecord& r) { r.bytes[51] = 1; }, same, "128"},
      {"a gain outside 0..10", 'v', "\x09", none, [] { page_capture.gain = 11; }, "\x06" "N/A" "\x07" " mmHg/20mm"},
      {"a gain row outside 0..3", 'v', "\x09", [](StudyRecord& r) { r.bytes[51] = 4; }, same, "N/A"},
      {"module value 2692 over the high limit", 'v', "\x0C", [](StudyRecord& r) { set_s16(r, 46, 999); },
       [] { page_capture.module_value = 2692; }, "\x06" "999" "\x07"},
      {"module value 1346", 'v', "\x0C", none, [] { page_capture.module_value = 1346; }, "500"},
      {"sweep speed", 'v', "\x0B mm/s", none, same, "25 mm/s"},
      {"a sweep rate outside 0..4", 'p', "\x0B", none, [] { page_capture.sweep_rate = 5; }, "**"},
      {"PPG gain row 0, gain 0", 'p', "Gain \x09", none, [] { page_capture.gain = 0; }, "Gain \x06.50\x07"},
      {"PPG has no pressure escape", 'p', "\x0A\x0C\x0D", none, same, "\x0A\x0C\x0D"},
      {"Doppler row 3 without spectral data uses row 1", 'd', "\x09", [](StudyRecord& r) { r.bytes[39] = 3; }, same,
       "128 Hz/mm"},
      {"Doppler row 1 with spectral data uses row 3", 'd', "\x09", none, [] { page_capture.flags = kCaptureSpectral; },
       "N/A"},
      {"Doppler row 3 with spectral data, gain 4", 'd', "\x09", [](StudyRecord& r) { r.bytes[39] = 3; r.bytes[41] = 4; },
       [] { page_capture.flags = kCaptureSpectral; page_capture.gain = 4; }, " 61"},
      {"the carotid label", 'd', "\x0D MHz   \x0B mm/s   \x09", none, [] { page_capture.probe = 16; },
       "5 MHz   25 mm/s   128 Hz/mm"},
      {"probe 19", 'd', "\x0D", none, [] { page_capture.probe = 19; }, "4"},
      {"probe 15", 'd', "\x0D", none, [] { page_capture.probe = 15; }, "8"},
      {"Doppler has no PVR escapes", 'd', "\x0A\x0C", none, same, "\x0A\x0C"},
      {"amplitude at sweep rate 0", 'd', "A \x0E", none, [] { page_capture.sweep_rate = 0; }, "A **"},
      {"other bytes are copied", 'v', "\x08\x0F\x10\x7F\xB3", none, same, "\x08\x0F\x10\x7F\xB3"},
  };
  for (const LabelCase& c : cases) {
    SetUp();
    StudyRecord r = c.kind == 'v' ? to_study_record(pvr()) : c.kind == 'p' ? to_study_record(ppg()) : to_study_record(doppler());
    // Byte offset of the second label in each raw record type. It has to follow the record layout
    // if fields are moved.
    const std::size_t label2 = c.kind == 'v' ? 135 : c.kind == 'p' ? 121 : 125;
    // The template's NUL is not copied. The records are built from zeros, so the byte after the
    // text already ends it.
    std::memcpy(r.bytes + label2, c.label_template.data(), c.label_template.size());
    c.record(r);
    page_build.record = r;
    // The page build holds its own copy of the record, so the case's edit has to come before this
    // assignment.
    c.capture();
    const int result = c.kind == 'v' ? emit_pvr_panel() : c.kind == 'p' ? emit_ppg_panel() : emit_doppler_panel();
    ASSERT_EQ(result, 0) << c.what;
    EXPECT_EQ(label(0, 2), c.expected) << c.what;
  }
}

TEST_F(Panels, ATemplateWithoutItsNulEndsWithItsField) {
  auto r = pvr();
  // All 72 bytes are filled, which leaves no NUL in the field. The empty second label afterwards
  // shows that reading did not run on into the next field.
  std::memset(r.label1, 'x', sizeof r.label1);
  use(r);
  ASSERT_EQ(emit_pvr_panel(), 0);
  EXPECT_EQ(label(0, 1), std::string(72, 'x'));
  EXPECT_EQ(label(0, 2), "");
}

TEST_F(Panels, LabelsThatDoNotFitThePoolAreCutAndTerminated) {
  use(pvr());
  // With its NUL each label takes 72 bytes, so eleven of them fill 11 x 72 = 792 of the pool's 800
  // and leave room for seven characters and a NUL.
  const std::string long_label(71, 'L');
  std::size_t expected_at = 0;
  for (int i = 0; i < 11; ++i) {
    // The function returns where the label starts in the pool, the same number a panel stores for
    // its label.
    EXPECT_EQ(expand_pvr_label(long_label), static_cast<std::int16_t>(expected_at));
    expected_at += 72;
  }
  EXPECT_EQ(expand_pvr_label(long_label), 792) << "the twelfth starts in the pool";
  EXPECT_EQ(page_build.label_pool_position, 800u);
  EXPECT_EQ(std::string(header().labels + 792), std::string(7, 'L')) << "cut to the pool's end";
  EXPECT_EQ(header().labels[799], '\0');
  // With the pool used up, the offset points at the NUL that closes the twelfth label. A panel
  // still gets a valid, empty text, and the position does not move past 800.
  const std::int16_t full = expand_pvr_label(long_label);
  EXPECT_EQ(full, 799) << "a full pool: the last NUL as an empty label";
  EXPECT_EQ(page_build.label_pool_position, 800u);
}

// ---- Numbers ----

TEST(PanelNumbers, ScaleModuleValueRoundsToThousandths) {
  // The figures fit v x 1000 / 2692 with half the divisor added before an integer division: 4
  // gives 5346 / 2692 = 1 and 5 gives 6346 / 2692 = 2. For -10 it is -8654 / 2692, cut towards
  // zero to -3. Results above 1000 are held there, as for 5000.
  const std::pair<int, int> cases[] = {{0, 0}, {2, 1}, {4, 1}, {5, 2}, {1346, 500}, {2692, 1000}, {5000, 1000}, {-10, -3}};
  for (auto [v, scaled] : cases) EXPECT_EQ(scale_module_value(v), scaled) << v;
}

TEST(PanelNumbers, ThreeCharactersBlankTheLeadingZeros) {
  // Values are held to 0 to 999 first. Only zeros ahead of the first digit turn into blanks, so
  // 105 keeps its middle zero and 0 still shows one digit.
  const std::pair<int, const char*> cases[] = {{7, "  7"}, {40, " 40"}, {0, "  0"}, {105, "105"}, {999, "999"},
                                               {1234, "999"}, {-5, "  0"}, {300, "300"}};
  for (auto [v, text] : cases) EXPECT_EQ(three_characters(v), text) << v;
}

TEST(PanelNumbers, TheTraceEndsAtTheWindowsLastSample) {
  struct Case {
    int count, end, rate;
    std::int32_t expected;
  };
  constexpr std::int32_t t = 1211184060;
  // A second has 592 ticks, and a sample lasts 6 ticks at rate 4 and 150 at rate 0. The samples
  // after the window's end, 299 - 199 = 100 in the second case, are turned into seconds, rounded
  // to the nearest and taken off the capture time.
  const Case cases[] = {
      {300, 299, 4, t},           // the window is the trace's end
      {300, 199, 4, t - 1},       // 100 x 6/592 s: 600 ticks, 1 s and 8 ticks
      {300, 199, 0, t - 25},      // 15000 ticks: 25 s and 200 ticks
      {300, 99, 0, t - 51},       // 30000 ticks: 50 s and 400 ticks, rounded up
      {0, 0, 2, t},               // no samples
  };
  for (const Case& c : cases) {
    TestCapture capture {};
    capture.sample_count = static_cast<std::int16_t>(c.count);
    capture.window_end = static_cast<std::int16_t>(c.end);
    capture.sweep_rate = static_cast<std::int16_t>(c.rate);
    capture.capture_time = t;
    std::int32_t end = 0;
    ASSERT_TRUE(trace_end_time(capture, end));
    EXPECT_EQ(end, c.expected) << c.count << " " << c.end << " " << c.rate;
  }
  TestCapture odd {};
  odd.sweep_rate = 5;
  std::int32_t end = 0;
  EXPECT_FALSE(trace_end_time(odd, end)) << "a sweep rate with no sample duration";
}

// ---- Amplitude ----

// Panel A over `samples` at sweep rate `rate`.
std::string amplitude_of(const std::vector<int>& samples, int rate) {
  PagePanel& p = page_build.page.header.panels[0];
  // Resetting the panel puts its first column at 0, where the samples are written. Bytes of a
  // longer earlier trace stay behind them, and the column count keeps them out.
  p = PagePanel {};
  p.columns = static_cast<std::int16_t>(samples.size());
  // The amplitude is worked out from the page's column bytes and not from the capture, so samples
  // here have to lie in 0 to 255.
  for (std::size_t i = 0; i < samples.size(); ++i) page_build.page.header.columns[i] = static_cast<std::uint8_t>(samples[i]);
  page_capture.sweep_rate = static_cast<std::int16_t>(rate);
  return panel_amplitude(0);
}

TEST_F(Panels, TheAmplitudeNeedsASweepRateAndThreeWindowsOfColumns) {
  const std::vector<int> pulse(200, 0);
  EXPECT_EQ(amplitude_of(pulse, 0), "**");
  EXPECT_EQ(amplitude_of(pulse, 1), "**");
  // The limits are three windows of 15, 30 and 75 columns at rates 2, 3 and 4: 45, 90 and 225. A
  // flat trace that is long enough gives "00", which keeps "no amplitude" apart from "cannot be
  // measured".
  EXPECT_EQ(amplitude_of(std::vector<int>(44, 100), 2), "**") << "fewer than 45 columns at rate 2";
  EXPECT_EQ(amplitude_of(std::vector<int>(45, 100), 2), "00");
  EXPECT_EQ(amplitude_of(std::vector<int>(89, 100), 3), "**");
  EXPECT_EQ(amplitude_of(std::vector<int>(224, 100), 4), "**");
  EXPECT_EQ(amplitude_of(std::vector<int>(225, 100), 4), "00");
}

TEST_F(Panels, TheAmplitudeRunsFromThePeakBackToTheFootOfItsUpstroke) {
  // Rate 2 (window 15): a high start that the peak search skips, a dip, an
  // upstroke to the peak, a plateau after it.
  std::vector<int> samples(60, 60);
  for (int j = 0; j < 20; ++j) samples[j] = 80;
  for (int j = 20; j < 25; ++j) samples[j] = 40;
  // Integer division shapes the ramp: column 25 is 40 + 100 / 15 = 46 and column 39 is 40 + 1500 /
  // 15 = 140, the peak.
  for (int j = 25; j < 40; ++j) samples[j] = 40 + (j - 24) * 100 / 15;
  EXPECT_EQ(samples[39], 140);
  // Back from 39 the minimum falls to 40 at the dip; five samples above it (19..15)
  // end the walk: (140 - 40) x 5 / 32 = 15.6, rounded up.
  EXPECT_EQ(amplitude_of(samples, 2), "16");

  // Falling all the way back, the walk ends at a sample above the peak.
  std::vector<int> capped = samples;
  // The first 15 columns stand above everything else but lie in the window that the peak search
  // skips, so 140 stays the peak. Walking back, the minimum falls to 30 at column 15, and the 255
  // before it stops the walk.
  for (int j = 0; j < 15; ++j) capped[j] = 255;
  for (int j = 15; j < 25; ++j) capped[j] = 30 + (j - 15);
  EXPECT_EQ(amplitude_of(capped, 2), "17") << "(140 - 30) x 5 / 32 = 17.2";

  std::vector<int> small(60, 100);
  // A single raised sample is enough for a peak. The small result also shows that the text is
  // padded to two digits.
  small[30] = 145;
  EXPECT_EQ(amplitude_of(small, 2), "07") << "45 x 5 / 32 = 7.03, two digits";
}

// ---- Variables ----

TEST_F(Panels, AllVariablesOfAPvrPanel) {
  // The panel's pressure is the second channel at the window's last sample. 64 lies within the
  // record's limits of 55 and 75.
  page_capture.channel2[page_capture.window_end] = 64;
  page_capture.module_value = 2100;
  page_capture.mark1 = 10;
  page_capture.mark2 = 20;
  use(pvr('C', 0));
  ASSERT_EQ(emit_pvr_panel(), 0);
  EXPECT_EQ(variable("cc"), 64.0);
  // The variable gets the raw module value. Only the label shows it scaled, which for 2100 would
  // be 780.
  EXPECT_EQ(variable("vc"), 2100.0);
  EXPECT_EQ(variable("gc"), 1.0) << "row 2, gain 5: \"   1\"";
  EXPECT_EQ(variable("sc"), 25.0);
  EXPECT_EQ(variable("wc"), 296.0);
  EXPECT_EQ(variable("mc"), 10.0);
  // A mark gives two variables: its sample index, and under the name ending in v the first
  // channel's value there. The two are equal here because each sample holds its index.
  EXPECT_EQ(variable("mcv"), 10.0) << "sample 10 is 10";
  EXPECT_EQ(variable("nc"), 20.0);
  EXPECT_EQ(variable("ncv"), 20.0);
  EXPECT_EQ(variable("twc"), 60.0) << "a minute into the exam";
}

TEST_F(Panels, GainTextsAreEvaluatedAsNumbers) {
  struct Case {
    int row, gain;
    double g;
  };
  for (const Case c : {Case {0, 0, 0.5}, Case {2, 8, 0.375}, Case {1, 0, 768.0}, Case {3, 1, 0.0}, Case {3, 10, 7.6},
                       Case {0, -1, 0.0}, Case {5, 3, 0.0}}) {
    SetUp();
    // With n at 4 and a at 2 the text "N/A", read as a formula, would come out as 4 / 2 = 2. The
    // cases without a valid row or gain expect 0.
    formula_value("n=4");
    formula_value("a=2");  // "N/A" must not read these
    auto r = ppg('B');
    // The row comes from the record but the gain from the capture, so each case has to set both.
    r.gain_scale = static_cast<std::uint8_t>(c.row);
    use(r);
    page_capture.gain = static_cast<std::int16_t>(c.gain);
    ASSERT_EQ(emit_ppg_panel(), 0);
    EXPECT_DOUBLE_EQ(variable("gb"), c.g) << c.row << " " << c.gain;
  }
}

TEST_F(Panels, DopplerAndPpgPanelsSetNoPressureOrModuleValue) {
  // A module value other than the default makes a wrong assignment visible: va or vb would then
  // read 300 and not -1.
  page_capture.module_value = 300;
  use(doppler('A'));
  ASSERT_EQ(emit_doppler_panel(), 0);
  use(ppg('B', 296));
  ASSERT_EQ(emit_ppg_panel(), 0);
  for (const char* name : {"ca", "va", "cb", "vb"}) EXPECT_EQ(variable(name), -1.0) << name;
  EXPECT_EQ(variable("wa"), 296.0);
  EXPECT_EQ(variable("wb"), 296.0);
}

TEST_F(Panels, MarksThatAreNotSetKeepEarlierValues) {
  // The variable has a value from before, as if an earlier step had set it. A mark of -1 must not
  // overwrite it, while a mark at 0 is stored even without samples and only its sample value is
  // left out.
  set_named_variable("ma", 7.0);
  page_capture.mark1 = -1;
  page_capture.mark2 = 0;
  capture(0);  // no samples: mark 2 at 0 is no sample
  page_capture.mark2 = 0;
  use(doppler('A'));
  ASSERT_EQ(emit_doppler_panel(), 0);
  EXPECT_EQ(variable("ma"), 7.0) << "no mark 1: kept";
  EXPECT_EQ(variable("mav"), -1.0);
  EXPECT_EQ(variable("na"), 0.0);
  EXPECT_EQ(variable("nav"), -1.0) << "a mark outside the samples reads no channel";
}

TEST_F(Panels, WithoutAnExamOrCaptureTimeEveryTraceTimeIsZero) {
  struct Case {
    std::int32_t exam, captured;
  };
  // Zero and negative times both count as not set. One missing time is enough, whichever of the
  // two it is.
  for (const Case c : {Case {0, kExam + 60}, Case {kExam, 0}, Case {-5, kExam}}) {
    SetUp();
    page_build.exam_time = c.exam;
    page_capture.capture_time = c.captured;
    use(pvr('A', 0));
    ASSERT_EQ(emit_pvr_panel(), 0);
    use(ppg('B', 296));
    ASSERT_EQ(emit_ppg_panel(), 0);
    use(doppler('C', 592));
    ASSERT_EQ(emit_doppler_panel(), 0);
    // Zero is assigned here, unlike the -1 that stays when the sweep rate has no sample duration.
    // All three generators have to agree on this.
    for (const char* name : {"twa", "twb", "twc"}) EXPECT_EQ(variable(name), 0.0) << name << " " << c.exam << " " << c.captured;
  }
}

TEST_F(Panels, ASweepRateOutsideTheTableSetsNoSpeedOrTime) {
  page_capture.sweep_rate = 9;
  use(ppg('A'));
  ASSERT_EQ(emit_ppg_panel(), 0);
  EXPECT_EQ(variable("sa"), -1.0);
  EXPECT_EQ(variable("twa"), -1.0);
  // The width is counted in columns and needs no sweep rate, so it is still set when speed and
  // time are not.
  EXPECT_EQ(variable("wa"), 296.0);
}

}  // namespace
}  // namespace generator_test
