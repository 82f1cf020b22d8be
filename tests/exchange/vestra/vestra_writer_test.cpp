// The END call over streams the tests build: which entries become tests, which
// codes they get, what each record holds and how the files are numbered.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/crash_points.h"
#include "tests/exchange/vestra/vestra_fixture.h"

namespace vestratest {
namespace {

// The last n samples of a run, as a record should hold them. Marks are dropped before counting
// because they are not samples, and the smaller of the two counts keeps the start from falling
// before the first element.
std::vector<int> tail(const std::vector<int>& v, std::size_t n) {
  std::vector<int> plain;
  for (int s : v)
    if (s != kMark) plain.push_back(s);
  return {plain.end() - static_cast<std::ptrdiff_t>(std::min(n, plain.size())), plain.end()};
}

// Six lines of two values fill the twelve pressure fields of a record, right before left on each
// line. The first and last line end in a carriage return, which must not get into the values.
const std::vector<std::string> kAbiLines = {
    "  120  BRACHIAL  118\r", "  140 HIGH THIGH 138", "  130 ABOVE KNEE 128", "  110 BELOW KNEE 108",
    "   90 ANKLE P.T.  85",   "   95 ANKLE D.P.  88\r"};

// The number in a stream id picks the page whose header supplies the patient's texts, so "2.pdf"
// takes those of page 2. Three pages let a test see whether patients are mixed up.
struct VestraWriterTest : VestraTest {
  void SetUp() override {
    VestraTest::SetUp();
    page(1, "DOE, JANE", "ID-0001");
    page(2, "ROE, RICHARD", "ID-0002");
    page(3, "POE, EDGAR", "ID-0003");
  }
};

TEST_F(VestraWriterTest, RunsOfElevenSamplesOrFewerMakeNoTest) {
  struct Case {
    int samples;
    std::size_t files;
  };
  for (const Case c : {Case {11, 0}, Case {12, 1}}) {
    // Output of the case before has to go, since it would add to the file count and move the
    // numbering on.
    for (const std::string& f : output_files()) std::remove(root.file("c/export/vestra/" + f).c_str());
    StreamBuilder s;
    s.run(128, ramp(c.samples)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
    EXPECT_EQ(end(s), 0) << c.samples;
    EXPECT_EQ(output_files().size(), c.files) << c.samples;
  }
  // The loop leaves the output of its last case in place, so this reads the record with 12
  // samples.
  const auto records = decode();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, 3);
  ASSERT_NE(records[0].block_at(2), nullptr);  // LOC 15 - base 13
  EXPECT_EQ(records[0].block_at(2)->n, 12);
  EXPECT_EQ(records[0].block_at(2)->samples, hex(ramp(12)));
}

TEST_F(VestraWriterTest, RecordHoldsPatientFieldsAndBlockIndexes) {
  StreamBuilder s;
  // The leading byte is 128 plus a baseline of 7. The gain text "1.5" comes back as index 7 and
  // the speed text "5 " as index 2, so the record holds table indexes and not texts.
  s.run(128 + 7, ramp(40, 30)).wave("1.pdf", "DOPPLER WAVEFORM", "LEFT DORS PEDIS", kDoppler5, "1.5", "5 ");
  ASSERT_EQ(end(s), 0);
  const auto records = decode();
  ASSERT_EQ(records.size(), 1u);
  const DecodedRecord& r = records[0];
  EXPECT_EQ(r.file, "1");
  EXPECT_EQ(r.texts.at("ID"), "ID-0001");
  EXPECT_EQ(r.texts.at("NAME"), "DOE, JANE");
  // This is not the date in the stream's DATE: line.
  EXPECT_EQ(r.texts.at("DATE"), "12/17/2026 06:30 AM");
  EXPECT_EQ(r.texts.at("LINE1"), "Vascular Lab");
  // Eleven bars separate twelve empty fields, as this patient has no pressure block.
  EXPECT_EQ(r.texts.at("PRESSURES"), "|||||||||||");
  ASSERT_EQ(r.blocks.size(), 1u);
  const DecodedBlock& b = r.blocks[0];
  // Block positions count from the first location of the code: 22 - 13 = 9.
  EXPECT_EQ(b.position, 9);  // LOC 22
  EXPECT_EQ(b.test, 5);
  EXPECT_EQ(b.loc, 22);
  EXPECT_EQ(b.prbe, 5);
  EXPECT_EQ(b.gain, 7);
  EXPECT_EQ(b.spd, 2);
  EXPECT_EQ(b.base, 7);
  EXPECT_EQ(b.n, 40);
  EXPECT_EQ(b.samples, hex(ramp(40, 30)));
}

TEST_F(VestraWriterTest, SamplesOfFifteenAndMarksAreReadBack) {
  std::vector<int> samples = ramp(30);
  // The two samples of 15 are set before the mark goes in, because the insert moves the later one
  // from index 20 to 21.
  samples[3] = 15;
  samples[20] = 15;
  samples.insert(samples.begin() + 10, kMark);
  StreamBuilder s;
  s.run(128, samples).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  ASSERT_EQ(end(s), 0);
  const auto records = decode();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_NE(records[0].block_at(2), nullptr);
  // The escaped values count once each and the mark not at all, so the length is still 30.
  EXPECT_EQ(records[0].block_at(2)->n, 30);
  EXPECT_EQ(records[0].block_at(2)->samples, hex(samples));
  EXPECT_EQ(records[0].block_at(2)->m1, 10);  // the mark's sample count
}

TEST_F(VestraWriterTest, TwoWaveformsOfOneLocationKeepTheLater) {
  StreamBuilder s;
  // The first two runs share location 15 and differ in length and values, so the check can tell
  // which one was kept. The third has location 13 and comes last in the stream, yet belongs in
  // position 0, because position follows location and not arrival.
  s.run(128, ramp(20, 30)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  s.run(128, ramp(25, 60)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  s.run(128, ramp(30, 90)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT COM FEMORAL", kDoppler8);
  ASSERT_EQ(end(s), 0);
  const auto records = decode();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].blocks.size(), 2u);
  EXPECT_EQ(records[0].block_at(0)->samples, hex(ramp(30, 90)));
  EXPECT_EQ(records[0].block_at(2)->samples, hex(ramp(25, 60)));
}

TEST_F(VestraWriterTest, AbiPressuresAndLowerDopplerFormCodeFiveInEitherOrder) {
  // The pressures have code 2 and the Doppler code 3. Whichever comes first opens the test, and
  // the other must raise it to 5.
  for (const bool pressures_first : {true, false}) {
    for (const std::string& f : output_files()) std::remove(root.file("c/export/vestra/" + f).c_str());
    StreamBuilder s;
    if (pressures_first) s.pressures("1.pdf", "ABI/SEG. PRESS.", kAbiLines);
    s.run(128, ramp(50)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POST TIBIAL", kDoppler8);
    if (!pressures_first) s.pressures("1.pdf", "ABI/SEG. PRESS.", kAbiLines);
    ASSERT_EQ(end(s), 0);
    const auto records = decode();
    ASSERT_EQ(records.size(), 1u) << pressures_first;
    EXPECT_EQ(records[0].code, 5) << pressures_first;
    EXPECT_EQ(records[0].texts.at("PRESSURES"), "120|118|140|138|130|128|110|108| 90| 85| 95| 88") << pressures_first;
    ASSERT_EQ(records[0].blocks.size(), 1u);
    EXPECT_EQ(records[0].blocks[0].position, 3) << pressures_first;  // LOC 16
  }
}

TEST_F(VestraWriterTest, PatientsAndUnmatchedTestsStayApart) {
  StreamBuilder s;
  // Upper Doppler opens a test (35); an upper pneumo (36) does not join it.
  s.run(128, ramp(20)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT BRACHIAL", kDoppler8);
  s.run(128, ramp(20)).wave("1.pdf", "PNEUMO WAVEFORM", "RIGHT FOREARM", kPneumoAc);
  // Another patient's lower Doppler is a test of its own.
  s.run(128, ramp(20)).wave("2.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  // No row: a pneumo on a Doppler location.
  s.run(128, ramp(20)).wave("1.pdf", "PNEUMO WAVEFORM", "RIGHT POPLITEAL", kPneumoAc);
  ASSERT_EQ(end(s), 0);
  const auto records = decode();
  // Four waveforms but three records, as the one without a code is dropped. The records come out
  // in the order in which their tests were opened in the stream.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].code, 35);
  EXPECT_EQ(records[0].texts.at("NAME"), "DOE, JANE");
  ASSERT_EQ(records[0].blocks.size(), 1u);
  EXPECT_EQ(records[0].blocks[0].position, 2);  // LOC 45 - 43
  EXPECT_EQ(records[1].code, 36);
  ASSERT_EQ(records[1].blocks.size(), 1u);
  EXPECT_EQ(records[1].blocks[0].position, 1);  // LOC 55 - 54
  EXPECT_EQ(records[2].code, 3);
  EXPECT_EQ(records[2].texts.at("NAME"), "ROE, RICHARD");
}

TEST_F(VestraWriterTest, LongRunsKeepTheirLastSamples) {
  struct Case {
    const char* test;
    const char* loc;
    const char* probe;
    int samples;
    int mark_at;  // -1: none
    int code;
    int position;
    std::size_t kept;
  };
  // Each code has its own limit for the samples of a block. A Doppler run of 700 keeps its last
  // 296 and loses the first 404, a run of exactly 296 is kept whole, and a single PPG waveform may
  // hold 592. The mark at 500 falls inside the kept part and must not use up a sample.
  const Case cases[] = {
      {"DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8, 700, -1, 3, 2, 296},
      {"DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8, 700, 500, 3, 2, 296},
      {"PNEUMO WAVEFORM", "LEFT ANKLE", kPneumoAc, 296, -1, 4, 8, 296},
      {"PPG WAVEFORM", "", kPpgAc, 1000, -1, 64, 0, 592},
      {"THORACIC OUTLET", "LEFT BASELINE", kPpgAc, 150, -1, 96, 6, 119},
  };
  for (const Case& c : cases) {
    for (const std::string& f : output_files()) std::remove(root.file("c/export/vestra/" + f).c_str());
    std::vector<int> samples = ramp(c.samples);
    if (c.mark_at >= 0) samples.insert(samples.begin() + c.mark_at, kMark);
    StreamBuilder s;
    s.run(128, samples).wave("1.pdf", c.test, c.loc, c.probe);
    ASSERT_EQ(end(s), 0) << c.test;
    const auto records = decode();
    ASSERT_EQ(records.size(), 1u) << c.test;
    EXPECT_EQ(records[0].code, c.code) << c.test;
    // The position is part of the case because each code counts from its own base: LEFT BASELINE
    // has location 105, which is 105 - 99 = 6.
    const DecodedBlock* b = records[0].block_at(c.position);
    ASSERT_NE(b, nullptr) << c.test;
    EXPECT_EQ(b->n, static_cast<int>(c.kept)) << c.test;
    EXPECT_EQ(b->samples, hex(tail(samples, c.kept))) << c.test;
  }
}

TEST_F(VestraWriterTest, CarotidKeepsItsLast592AndMeasuresThem) {
  std::vector<int> right = ramp(800, 30);
  // Of the 800 samples the first 800 - 592 = 208 are cut, so index 100 is gone before the lowest
  // value is looked for.
  right[100] = 1;    // lowest, but cut off with the first 208
  right[300] = 5;    // lowest kept, first of two
  right[700] = 5;
  right[400] = 250;  // highest kept, first of two
  right[790] = 250;
  StreamBuilder s;
  s.run(128, right).wave("1.pdf", "CAROTID STUDY", "RIGHT CAROTID", kDoppler5);
  s.run(128, ramp(100, 40)).wave("1.pdf", "CAROTID STUDY", "LEFT CAROTID", kDoppler5);
  ASSERT_EQ(end(s), 0);
  const auto records = decode();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, 48);
  const DecodedBlock* r = records[0].block_at(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->n, 592);
  EXPECT_EQ(r->samples, hex(tail(right, 592)));
  // The measures count from the first kept sample: 300 - 208 = 92 for the lowest and 400 - 208 =
  // 192 for the highest. Of two equal values the earlier one is taken.
  EXPECT_EQ(r->m1, 300 - 208);
  EXPECT_EQ(r->m2, 400 - 208);
  const DecodedBlock* l = records[0].block_at(2);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->n, 100);
  // The left run is short enough to be kept whole, and its values rise, so the lowest is the first
  // sample and the highest the last.
  EXPECT_EQ(l->m1, 0);
  EXPECT_EQ(l->m2, 99);
}

TEST_F(VestraWriterTest, RefillMeasuresTheDipAndTheReturn) {
  struct Case {
    int return_at;  // -1: never back to the baseline
    int m2;
  };
  // The first measure is where the lowest value begins, and the second is the first later sample
  // back at the baseline. 2000 is the result when the run ends without a return.
  for (const Case c : {Case {-1, 2000}, Case {400, 400}}) {
    for (const std::string& f : output_files()) std::remove(root.file("c/export/vestra/" + f).c_str());
    // 90 lies below the baseline of 100, so the long flat part doesn't count as a return by
    // itself.
    std::vector<int> samples(500, 90);
    for (int i = 0; i < 50; ++i) samples[static_cast<std::size_t>(i)] = 120;
    // Two equal lowest samples: the first one, at 60, is the expected measure.
    samples[60] = 40;  // the dip
    samples[61] = 40;
    samples[30] = 100;  // at the baseline, but before the dip
    if (c.return_at >= 0) samples[static_cast<std::size_t>(c.return_at)] = 100;
    StreamBuilder s;
    // The leading byte is 228, which is a baseline of 100, the level that the return is measured
    // against.
    s.run(128 + 100, samples).wave("1.pdf", "VENOUS REFILL", "RIGHT VEN. REFILL", kPpgDc);
    ASSERT_EQ(end(s), 0);
    const auto records = decode();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].code, 24);
    const DecodedBlock* b = records[0].block_at(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m1, 60);
    EXPECT_EQ(b->m2, c.m2);
    EXPECT_EQ(b->base, 100);
  }
}

TEST_F(VestraWriterTest, OutflowTakesItsMarkAndKeeps986) {
  std::vector<int> samples = ramp(1000);
  // The mark goes in after 120 samples, and that count is what the first measure must show.
  samples.insert(samples.begin() + 120, kMark);
  StreamBuilder s;
  s.run(128, samples).wave("1.pdf", "VENOUS OUTFLOW", "RIGHT VEN OUTFLOW", kPneumoDc);
  s.run(128, ramp(50)).wave("1.pdf", "VENOUS OUTFLOW", "LEFT VEN OUTFLOW", kPneumoDc);
  ASSERT_EQ(end(s), 0);
  const auto records = decode();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, 16);
  const DecodedBlock* r = records[0].block_at(0);
  ASSERT_NE(r, nullptr);
  // The mark keeps its count from the start of the whole run. Although the first 1000 - 986 = 14
  // samples are cut from the block, it is not moved back to 106, unlike the carotid measures,
  // which count from the first kept sample.
  EXPECT_EQ(r->m1, 120);
  EXPECT_EQ(r->m2, 0);
  EXPECT_EQ(r->n, 986);
  EXPECT_EQ(r->samples, hex(tail(samples, 986)));
  const DecodedBlock* l = records[0].block_at(5);  // LOC 58, after the right run's run-on
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->n, 50);
}

TEST_F(VestraWriterTest, ThoracicOutletFillsTwelveBlocksOf132) {
  // Listed in the order of their locations, 99 to 110, so the loop index is also the expected
  // block position.
  const char* const locs[] = {"RIGHT BASELINE", "RIGHT MANEUVER 1", "RIGHT MANEUVER 2", "RIGHT MANEUVER 3",
                              "RIGHT MANEUVER 4", "RIGHT MANEUVER 5", "LEFT BASELINE", "LEFT MANEUVER 1",
                              "LEFT MANEUVER 2", "LEFT MANEUVER 3", "LEFT MANEUVER 4", "LEFT MANEUVER 5"};
  StreamBuilder s;
  // At 119 samples each block is as full as this code allows, so a wrong block size would make
  // neighbours overlap. Each ramp starts one higher than the last, which shows up a block written
  // to the wrong place.
  for (int i = 0; i < 12; ++i) s.run(128, ramp(119, 20 + i)).wave("1.pdf", "THORACIC OUTLET", locs[i], kPpgAc);
  ASSERT_EQ(end(s), 0);
  const auto records = decode();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, 96);
  ASSERT_EQ(records[0].blocks.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(records[0].blocks[static_cast<std::size_t>(i)].position, i);
    EXPECT_EQ(records[0].blocks[static_cast<std::size_t>(i)].loc, 99 + i);
    EXPECT_EQ(records[0].blocks[static_cast<std::size_t>(i)].samples, hex(ramp(119, 20 + i)));
  }
}

TEST_F(VestraWriterTest, ImpotenceAnklesTakeTheFirstPositions) {
  StreamBuilder s;
  // The pressure block alone has code 106. The waveforms have code 108 and raise the test to 110.
  s.pressures("1.pdf", "IMPOTENCE STUDY", {"  130  BRACHIAL  128", "   90   PENILE    88"});
  s.run(128, ramp(20, 30)).wave("1.pdf", "IMPOTENCE STUDY", "RIGHT ANKLE", kPneumoAc);
  s.run(128, ramp(20, 40)).wave("1.pdf", "IMPOTENCE STUDY", "LEFT ANKLE", kPneumoAc);
  s.run(128, ramp(20, 50)).wave("1.pdf", "IMPOTENCE STUDY", "PENILE", kPneumoAc);
  s.run(128, ramp(20, 60)).wave("1.pdf", "IMPOTENCE STUDY", "RIGHT ANK POST EX", kPneumoAc);
  ASSERT_EQ(end(s), 0);
  const auto records = decode();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, 110);
  // Two lines give four values, and the other eight fields stay empty.
  EXPECT_EQ(records[0].texts.at("PRESSURES"), "130|128| 90| 88||||||||");
  ASSERT_EQ(records[0].blocks.size(), 4u);
  // Positions can't come from subtracting one base here: locations 36 and 41 take 0 and 1, and the
  // penile group starting at 114 goes on from 2.
  EXPECT_EQ(records[0].block_at(0)->loc, 36);
  EXPECT_EQ(records[0].block_at(1)->loc, 41);
  EXPECT_EQ(records[0].block_at(2)->loc, 114);
  EXPECT_EQ(records[0].block_at(3)->loc, 115);
}

TEST_F(VestraWriterTest, DefaultInfLineByTestCode) {
  struct Case {
    const char* file;  // nullptr: no default.inf
    const char* name;
    const char* id;
  };
  // The test code picks the line, counting from one, so code 3 uses the third. The name ends at
  // the first bar and the ID at the second: without any bar both stay empty, and with one bar just
  // the name is taken. Lines may end in a line feed with or without a carriage return, and texts
  // that are too long are cut.
  const Case cases[] = {
      {nullptr, "", ""},
      {"one|1|\r\ntwo|2|\r\n", "", ""},                       // fewer lines than code 3
      {"a|\nb|\nLAB WITHOUT BARS\n", "", ""},                 // no bar
      {"a|\nb|\nVASCULAR LAB|ID TEXT\n", "VASCULAR LAB", ""},  // one bar
      {"a|\nb|\r\nVASCULAR LAB|LE ART|rest\r\n", "VASCULAR LAB", "LE ART"},
      {"a\nb\nNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN|IIIIIIIIIIIIIIIIIIIIIIIII|", "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNN",
       "IIIIIIIIIIIIIIIIIIII"},
  };
  for (const Case& c : cases) {
    for (const std::string& f : output_files()) std::remove(root.file("c/export/vestra/" + f).c_str());
    // The file of the case before has to go, or the case without a default.inf would still find
    // one.
    std::remove(root.file("c/kesp/default.inf").c_str());
    if (c.file) root.write("c/kesp/default.inf", std::string(c.file));
    StreamBuilder s;
    s.run(128, ramp(20)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
    ASSERT_EQ(end(s), 0);
    const auto records = decode();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].texts.at("INFNAME"), c.name) << (c.file ? c.file : "none");
    EXPECT_EQ(records[0].texts.at("INFID"), c.id) << (c.file ? c.file : "none");
  }
}

TEST_F(VestraWriterTest, ClinicAndOperatorTextsFromTheHeader) {
  root.write("c/kesp/default.inf", std::string("a|\nb|\nLAB|INF ID|\n"));
  // Right line 2 "CP" puts the text from its sixth byte in place of the ID; the
  // text may run on past the ID's 20 bytes.
  page(1, "DOE, JANE", "ID-0001", "CP - ABCDEFGHIJKLMNOPQRSTUVWX", "xOp--------Operator Name");
  // Same layout with the letters in the wrong case, "Cp" and "xOP". Neither may match, so the ID
  // stays the one from default.inf and the operator stays empty.
  page(2, "ROE, RICHARD", "ID-0002", "Cp no", "xOP--------Not an operator");
  StreamBuilder s;
  s.run(128, ramp(20)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  s.run(128, ramp(20)).wave("2.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  ASSERT_EQ(end(s), 0);
  const auto records = decode();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].texts.at("INFNAME"), "LAB");
  EXPECT_EQ(records[0].texts.at("INFID"), "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(records[0].texts.at("OP"), "Operator Name");
  EXPECT_EQ(records[1].texts.at("INFID"), "INF ID");
  EXPECT_EQ(records[1].texts.at("OP"), "");
}

TEST_F(VestraWriterTest, RecordsAreNumberedAfterTheFolder) {
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  };
  // A new file gets the highest number in the folder plus one. Names are read by their leading
  // digits, so "9x" counts as 9 and leads to "10", while "abc" counts for nothing.
  const Case cases[] = {{{}, "1"}, {{"17", "abc", "3.txt"}, "18"}, {{"abc", "9x"}, "10"}};
  for (const Case& c : cases) {
    for (const std::string& f : output_files()) std::remove(root.file("c/export/vestra/" + f).c_str());
    for (const std::string& f : c.present) root.write("c/export/vestra/" + f, std::string("old"));
    StreamBuilder s;
    s.run(128, ramp(20)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
    ASSERT_EQ(end(s), 0);
    EXPECT_TRUE(root.exists("c/export/vestra/" + c.expected)) << c.expected;
    EXPECT_EQ(root.read("c/export/vestra/" + c.expected).size(), kVestraRecordSize) << c.expected;
    // The files that were there before must all remain.
    EXPECT_EQ(output_files().size(), c.present.size() + 1) << c.expected;
  }
}

TEST_F(VestraWriterTest, FirstRecordAsOneReplacesOnlyOnce) {
  // A file "1" is already there, so normal numbering would begin at 2.
  root.write("c/export/vestra/1", std::string("an earlier batch"));
  StreamBuilder s;
  s.run(128, ramp(20)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  s.run(128, ramp(20)).wave("2.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  s.run(128, ramp(20)).wave("3.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  // The flag sends the first record to "1" over the old file, and the later ones go on from there.
  // If it held for each record, the three would overwrite each other and one file would be left.
  ASSERT_EQ(end(s, kVestraCodeFirstIsOne), 0);
  EXPECT_EQ(output_files(), (std::vector<std::string> {"1", "2", "3"}));
  const auto records = decode();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].texts.at("NAME"), "DOE, JANE");
  EXPECT_EQ(records[1].texts.at("NAME"), "ROE, RICHARD");
  EXPECT_EQ(records[2].texts.at("NAME"), "POE, EDGAR");
}

TEST_F(VestraWriterTest, AnUnreadableHeaderLeavesNoFile) {
  StreamBuilder s;
  s.run(128, ramp(20)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  s.run(128, ramp(20)).wave("7.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);  // no page 7
  // This id has a folder part in front of a page that exists. It must not be taken for page 1.
  s.run(128, ramp(20)).wave("../1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  s.run(128, ramp(20)).wave("2.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  ASSERT_EQ(end(s), 0);
  // A record that fails on its header uses up no number, so the last patient gets "2" and not "4".
  EXPECT_EQ(output_files(), (std::vector<std::string> {"1", "2"}));
  const auto records = decode();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].texts.at("NAME"), "DOE, JANE");
  EXPECT_EQ(records[1].texts.at("NAME"), "ROE, RICHARD");
  // The trace holds six blanks for the call and one for each test. The two tests that left no file
  // are counted too.
  EXPECT_EQ(root.read("c/temp/temp.001"), std::vector<std::uint8_t>(6 + 4, ' '));
}

TEST_F(VestraWriterTest, AFullDiskOnTheSecondFileFailsTheCallAndKeepsTheFirst) {
  StreamBuilder s;
  s.run(128, ramp(20)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  s.run(128, ramp(20)).wave("2.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  // A dry run counts the file calls: two record files and two deletes.
  host::arm_crash_points({});
  ASSERT_EQ(end(s), 0);
  const int passed = host::crash_points_passed();
  // With the two deletes taken off, the rest must split evenly between two record files of the
  // same size. An odd count would mean that the sum below picks the wrong call.
  ASSERT_EQ((passed - 2) % 2, 0);
  const int per_file = (passed - 2) / 2;
  ASSERT_GE(per_file, 2);
  // The dry run's records have to go, so that the second run numbers its files from 1 again.
  for (const std::string& f : output_files()) std::remove(root.file("c/export/vestra/" + f).c_str());

  // The first file uses the points up to per_file, the second file's opening is the next one, and
  // its first write is the one after that.
  host::arm_crash_points({per_file + 2, ENOSPC});  // the second file's first write
  EXPECT_EQ(end(s), 11);
  // Disarmed before the checks, so that no later file call can meet the failure.
  host::arm_crash_points({});
  // The second file had been opened when the write failed, so it has to be removed again. The
  // first one is complete and stays.
  EXPECT_EQ(output_files(), std::vector<std::string> {"1"});
  EXPECT_EQ(root.read("c/export/vestra/1").size(), kVestraRecordSize);
  // Both work files are deleted on the failing path as well.
  EXPECT_FALSE(root.exists("c/temp/freedata"));
  EXPECT_FALSE(root.exists("c/temp/vestradb"));
  EXPECT_EQ(decode().size(), 1u);
}

TEST_F(VestraWriterTest, TraceFileCountsTheStagesAndItsFailureFailsTheCall) {
  StreamBuilder s;
  s.run(128, ramp(20)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  s.pressures("2.pdf", "ABI/SEG. PRESS.", kAbiLines);
  ASSERT_EQ(end(s), 0);
  EXPECT_EQ(root.read("c/temp/temp.001"), std::vector<std::uint8_t>(6 + 2, ' '));
  EXPECT_EQ(output_files().size(), 2u);

  for (const std::string& f : output_files()) std::remove(root.file("c/export/vestra/" + f).c_str());
  // symlink() fails if the name is taken, so the trace file of the first call has to go first.
  std::remove(root.file("c/temp/temp.001").c_str());
  // Writes to /dev/full fail with ENOSPC, which makes the trace file fail without any armed crash
  // point.
  ASSERT_EQ(::symlink("/dev/full", root.file("c/temp/temp.001").c_str()), 0);
  EXPECT_EQ(end(s), 11);
  // A failed trace ends the call before a record is left in the folder, and the stream is still
  // deleted.
  EXPECT_TRUE(output_files().empty());
  EXPECT_FALSE(root.exists("c/temp/freedata"));
}

TEST_F(VestraWriterTest, StreamsWithoutTestsWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool present;
    int result;
  };
  StreamBuilder no_code;
  // The probe text is in no table, so the entry is read with its run but finds no code.
  no_code.run(128, ramp(20)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", "NO PROBE");
  StreamBuilder header_alone;
  header_alone.wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);
  // A missing stream file is the one error here. A stream that is there but yields no test counts
  // as success, whether it is empty, has no byte 15, or holds a header that can't be used.
  const Case cases[] = {
      {"missing", {}, false, 11},
      {"empty", {}, true, 0},
      {"no mark", {'a', 'b', 13}, true, 0},
      {"no code", no_code.bytes, true, 0},
      {"header without run", header_alone.bytes, true, 0},
  };
  for (const Case& c : cases) {
    // Written anew for each case because the call deletes it. Without that, the last check would
    // pass in the later cases even if nothing were deleted.
    root.write("c/temp/vestradb", std::string(43, 'x'));
    if (c.present) root.write("c/temp/freedata", c.bytes);
    // Called directly and not through end(), because the first case needs a call with no stream
    // file in place.
    EXPECT_EQ(vestra_end_phase(kOut, 0), c.result) << c.what;
    EXPECT_TRUE(output_files().empty()) << c.what;
    EXPECT_FALSE(root.exists("c/temp/freedata")) << c.what;
    EXPECT_FALSE(root.exists("c/temp/vestradb")) << c.what;
  }
}

}  // namespace
}  // namespace vestratest
