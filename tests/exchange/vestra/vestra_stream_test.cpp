// One patient's part of the free-data stream, written from test captures the
// test builds and read back by the independent decoder.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/vestra/freedata.h"
#include "exchange/vestra/freedata_writer.h"
#include "kit/fixed_text.h"
#include "tests/support/outside_tools.h"
#include "tests/support/temp_root.h"

namespace vestratest {
namespace {

// Holds one patient's stream and a temporary folder for the decoder's input. The writers append to
// stream.bytes, so a test that loops clears the bytes between cases. The pressure slots are kept
// apart from the bytes and outlive such a clear.
struct VestraStreamTest : ::testing::Test {
  q7test::TempRoot root;
  VestraPatientStream stream;

  void SetUp() override { stream.id = "5.pdf"; }

  // Builds a capture whose window spans all its samples. The samples go to channel 1, and the cuff
  // pressure is repeated beside each of them in channel 2.
  static TestCapture capture(const std::vector<int>& samples, int baseline = 0, int cuff = 0) {
    // Zeroing matters: probe, gain and sweep rate 0 are what give the texts "PPG AC", "1" and "1"
    // that many tests below expect.
    TestCapture t {};
    // The start lies one before the first sample and the end on the last. For an empty list both
    // are -1, which gives an empty window.
    t.window_start = -1;
    t.window_end = static_cast<std::int16_t>(samples.size()) - 1;
    t.sample_count = static_cast<std::int16_t>(samples.size());
    t.baseline = static_cast<std::int16_t>(baseline);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      t.channel1[i] = static_cast<std::int16_t>(samples[i]);
      t.channel2[i] = static_cast<std::int16_t>(cuff);
    }
    return t;
  }

  // The stream as the decoder reads it, one item a line.
  std::vector<std::string> decoded() const {
    // The decoder is a separate program and reads a file. Each call overwrites the same one, so a
    // test can decode several streams in turn.
    root.write("freedata", stream.bytes);
    return q7test::output_lines({Q7_PYTHON, Q7_VESTRA_DECODE_PY, "stream", root.file("freedata")});
  }
};

// The tests set nothing but the stream's id, so the headers they write share this date, time and
// facility.
const std::string kTail = "|DATE:12/13/94|TIME:04:38 PM  |FAC.:Facility";

TEST_F(VestraStreamTest, SamplesAndBaselineBytes) {
  struct Case {
    std::vector<int> samples;
    int baseline;
    const char* run;
  };
  // Samples are stored as one byte. 256 comes out as ff and 257 as 00, one below the value and
  // then cut to the low byte, while -3 is just cut to fd. The leading byte is the baseline plus
  // 128, also cut: 143 + 128 = 271 leaves 15.
  const Case cases[] = {
      {{256, 257, 15, -3, 255, 100}, 0, "RUN base=128 n=6 marks= samples=ff000ffdff64"},
      {{1, 2}, 64, "RUN base=192 n=2 marks= samples=0102"},
      {{1, 2}, 143, "RUN base=15 n=2 marks= samples=0102"},  // a leading 15 stays unescaped
      {{}, -128, "RUN base=0 n=0 marks= samples="},
  };
  for (const Case& c : cases) {
    stream.bytes.clear();
    ASSERT_TRUE(write_vestra_doppler(stream, capture(c.samples, c.baseline), 14, 0));
    const auto lines = decoded();
    // A waveform decodes to two lines, the run first and then its header. The reader needs that
    // order too, as it pairs a header with the run before it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.run);
  }
}

TEST_F(VestraStreamTest, ExportBytesChooseLocationAndTestName) {
  struct Case {
    int type;
    int export_byte;
    const char* header;  // nullptr: nothing written
  };
  // The export byte is the index of the location name plus one: 14 gives name 13, 123 the last
  // name and 82 the empty one at 81, while 0 and 124 lie outside the table. For types 5 and 9 the
  // location also picks the test name: in these cases 24 and 33 are toes, 64 and 73 fingers, and
  // 74 is neither. Type 2 is not a waveform this call writes.
  const Case cases[] = {
      {6, 0, nullptr},
      {6, 200, nullptr},
      {6, 124, nullptr},
      {6, 14, "TEST:DOPPLER WAVEFORM|LOC.:RIGHT COM FEMORAL"},
      {6, 123, "TEST:DOPPLER WAVEFORM|LOC.:POST EXER. PRS."},
      {6, 82, "TEST:DOPPLER WAVEFORM|LOC.:"},
      {5, 24, "TEST:TOE WAVEFORM|LOC.:RIGHT GREAT TOE"},
      {9, 33, "TEST:TOE WAVEFORM|LOC.:LEFT TOE 5"},
      {9, 64, "TEST:FINGER WAVEFORM|LOC.:RIGHT THUMB"},
      {5, 73, "TEST:FINGER WAVEFORM|LOC.:LEFT FINGER 5"},
      {5, 74, "TEST:PPG WAVEFORM|LOC.:LOWER ARTERIAL"},
      {12, 81, "TEST:VENOUS REFILL|LOC.:RIGHT VEN. REFILL"},
      {2, 14, nullptr},
  };
  for (const Case& c : cases) {
    stream.bytes.clear();
    const bool wrote = write_vestra_waveform(stream, c.type, capture({50, 60}), static_cast<std::uint8_t>(c.export_byte), 0);
    EXPECT_EQ(wrote, c.header != nullptr) << c.type << " " << c.export_byte;
    // A refusal has to come before the first byte is added, or a run without a header would be
    // left in the stream.
    if (!c.header) {
      EXPECT_TRUE(stream.bytes.empty()) << c.type << " " << c.export_byte;
      continue;
    }
    const auto lines = decoded();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string("WAVE I.D.:5.pdf|") + c.header + "|PRBE:PPG AC       |GAIN:1  |SPD.:1 " + kTail)
        << c.type << " " << c.export_byte;
  }
  // Bit 0x01 in the flags keeps a capture out of the export, although its export byte 14 is a good
  // one.
  TestCapture flagged = capture({50, 60});
  flagged.flags = 0x01;
  EXPECT_FALSE(write_vestra_doppler(stream, flagged, 14, 0));
}

TEST_F(VestraStreamTest, ProbeGainAndSpeedTexts) {
  struct Case {
    int probe, gain, scale, speed;
    const char* texts;
  };
  // The numbers are the words of the capture, turned into texts by the index maps. Gain 3 with
  // scale 1 gives index 7 + 9 = 16, "256 Hz/mm". Gain and speed of -1 give the texts "16" and
  // "25", as the highest words do, while probe -1 gives the same text as word 0.
  const Case cases[] = {
      {15, 3, 1, 1, "PRBE:8 MHZ DOPPLER|GAIN:256 Hz/mm|SPD.:2 "},
      {16, 10, 0, 4, "PRBE:5 MHZ DOPPLER|GAIN:16 |SPD.:25"},
      {-1, -1, 0, -1, "PRBE:PPG AC       |GAIN:16 |SPD.:25"},
      {11, 0, 1, 2, "PRBE:PNEUMO DC    |GAIN:384 Hz/mm|SPD.:5 "},
  };
  for (const Case& c : cases) {
    stream.bytes.clear();
    TestCapture t = capture({50, 60});
    t.probe = static_cast<std::int16_t>(c.probe);
    t.gain = static_cast<std::int16_t>(c.gain);
    t.sweep_rate = static_cast<std::int16_t>(c.speed);
    ASSERT_TRUE(write_vestra_doppler(stream, t, 14, static_cast<std::uint8_t>(c.scale)));
    const auto lines = decoded();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string("WAVE I.D.:5.pdf|TEST:DOPPLER WAVEFORM|LOC.:RIGHT COM FEMORAL|") + c.texts + kTail);
  }
}

TEST_F(VestraStreamTest, PneumoHeadersCarryTheLastCuffPressure) {
  struct Case {
    std::vector<int> samples;
    int cuff;
    const char* pres;  // "" for no line
  };
  // A negative cuff pressure leaves the line out, but an empty window still writes it, with 0.
  const Case cases[] = {{{50, 60, 70}, 65, "|PRES:65"}, {{}, 65, "|PRES:0"}, {{50}, -4, ""}};
  for (const Case& c : cases) {
    stream.bytes.clear();
    ASSERT_TRUE(write_vestra_onepvr(stream, capture(c.samples, 0, c.cuff), 37, 0));
    const auto lines = decoded();
    ASSERT_EQ(lines.size(), 2u);
    // The pressure line stands between the speed and the date, so it shifts the lines after it. A
    // reader has to allow for that.
    EXPECT_EQ(lines[1], std::string("WAVE I.D.:5.pdf|TEST:PNEUMO WAVEFORM|LOC.:RIGHT ANKLE|PRBE:PPG AC       |GAIN:1  "
                                    "|SPD.:1 ") + c.pres + kTail);
  }
  // Only the samples inside the window count: the cuff of the window's end.
  stream.bytes.clear();
  // The cuff is 90 but for the 77 at index 2, where the window is made to end. Taking the last
  // sample of the capture would give 90.
  TestCapture t = capture({50, 60, 70, 80}, 0, 90);
  t.channel2[2] = 77;
  t.window_end = 2;
  ASSERT_TRUE(write_vestra_dualpvr(stream, t, 37, 0));
  // The bars on both sides make sure that 77 is the whole value.
  EXPECT_NE(decoded()[1].find("|PRES:77|"), std::string::npos);
}

TEST_F(VestraStreamTest, PressureTexts) {
  struct Case {
    const char* label;
    int cuff;
    const char* text;
  };
  // A label that isn't empty wins over the cuff value. Either way the text is three characters
  // wide: short values are padded on the left, the label "1234" is cut to "123", and a cuff of
  // 1200 doesn't fit and becomes "***".
  const Case cases[] = {{" 123", 0, "123"}, {"45", 0, " 45"}, {"", 1200, "***"}, {"1234", 0, "123"},
                        {"", 85, " 85"},    {"", 999, "999"}, {"", -7, " -7"},   {"  12", 0, " 12"}};
  for (const Case& c : cases) {
    TestCapture t = capture({10, 20}, 0, c.cuff);
    set_text(t.output_label, c.label);
    EXPECT_EQ(vestra_pressure_text(t), c.text) << '"' << c.label << "\" " << c.cuff;
  }
  // For pressures the export byte is 128 plus the slot number, so 127 is just below the range. 197
  // reaches slot 69, the last one, and 198 is refused.
  TestCapture t = capture({10}, 0, 50);
  EXPECT_FALSE(store_vestra_onepres(stream, t, 127));
  EXPECT_FALSE(store_vestra_dualpres(stream, t, 198));
  EXPECT_TRUE(store_vestra_onepres(stream, t, 197));
  EXPECT_EQ(stream.slots[69], " 50");
}

TEST_F(VestraStreamTest, AbiBlockAnkleLines) {
  // Stores one labelled value in a slot. ASSERT_TRUE leaves just this lambda when it fails, so the
  // test goes on to its next line.
  auto store = [this](int slot, const char* label) {
    TestCapture t = capture({10});
    set_text(t.output_label, label);
    ASSERT_TRUE(store_vestra_onepres(stream, t, static_cast<std::uint8_t>(128 + slot)));
  };
  // Slots 0 and 7 are the right and left value of the BRACHIAL line. Slot 5 is the right ANKLE
  // P.T. and slot 13 the left ANKLE D.P.
  store(0, "120");
  store(7, "118");
  store(5, "90");
  store(13, "88");
  store(5, "95");  // a later step replaces
  write_pressure_blocks(stream);
  auto lines = decoded();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "PRES I.D.:5.pdf|TEST:ABI/SEG. PRESS." + kTail +
                          "|RIGHT           LEFT|  120  BRACHIAL  118|      HIGH THIGH    |      ABOVE KNEE    "
                          "|      BELOW KNEE    |   95 ANKLE P.T.    |      ANKLE D.P.  88");
  // Clearing the bytes leaves the slots set, so 120 and 118 appear again. Slot 11 switches the
  // block to one plain ANKLE line, and 95 and 88 are no longer shown although their slots still
  // hold them.
  stream.bytes.clear();
  store(11, "70");
  write_pressure_blocks(stream);
  lines = decoded();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "PRES I.D.:5.pdf|TEST:ABI/SEG. PRESS." + kTail +
                          "|RIGHT           LEFT|  120  BRACHIAL  118|      HIGH THIGH    |      ABOVE KNEE    "
                          "|      BELOW KNEE    |        ANKLE     70");
}

TEST_F(VestraStreamTest, PostExerciseBlockBySlot66) {
  auto store = [this](int slot, const char* label) {
    TestCapture t = capture({10});
    set_text(t.output_label, label);
    ASSERT_TRUE(store_vestra_dualpres(stream, t, static_cast<std::uint8_t>(128 + slot)));
  };
  store(54, "130");
  store(55, "80");
  store(61, "82");
  write_pressure_blocks(stream);
  auto lines = decoded();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "PRES I.D.:5.pdf|TEST:POST EX. PRESS." + kTail +
                          "|RIGHT           LEFT|  130  BRACHIAL     |   80  ANKLE P1   82|       ANKLE P2     |       ANKLE P3     |       ANKLE P4     |       ANKLE P5     ");
  stream.bytes.clear();
  // A value in slot 66 changes both the test name and the layout. PER1 now shows slot 66 followed
  // by the two ankle values 80 and 82, and the brachial 130 has no place.
  store(66, "1");
  write_pressure_blocks(stream);
  lines = decoded();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "PRES I.D.:5.pdf|TEST:POST EXER. PRS." + kTail +
                          "|RIGHT           LEFT|PER1    1    80   82|PER2                |PER3                |PER4                ");
}

TEST_F(VestraStreamTest, EveryBlockOnlyWhenOneOfItsSlotsIsSet) {
  // The slots are block edges: 14 and 23 both give the toe block, and 42 and 53 both give the
  // impotence block. One value in any of them must bring out its own block and no other.
  const std::pair<int, const char*> firsts[] = {{14, "TOE PRESSURES"},    {24, "SEGMENTAL PRESS."},
                                                {32, "FINGER PRESSURES"}, {42, "IMPOTENCE STUDY"},
                                                {23, "TOE PRESSURES"},    {53, "IMPOTENCE STUDY"}};
  for (const auto& [slot, name] : firsts) {
    // A fresh stream for each case, since a slot left set would bring out its block again.
    VestraPatientStream s;
    s.id = "5.pdf";
    TestCapture t = capture({10});
    set_text(t.output_label, "77");
    ASSERT_TRUE(store_vestra_onepres(s, t, static_cast<std::uint8_t>(128 + slot)));
    write_pressure_blocks(s);
    // decoded() reads the fixture's stream, so the local one is copied there first.
    stream = s;
    const auto lines = decoded();
    ASSERT_EQ(lines.size(), 1u) << slot;
    EXPECT_EQ(lines[0].substr(0, lines[0].find(kTail)), std::string("PRES I.D.:5.pdf|TEST:") + name) << slot;
    EXPECT_NE(lines[0].find(" 77"), std::string::npos) << slot;
  }
  // With no slot set not even a header may be written.
  stream = {};
  write_pressure_blocks(stream);
  EXPECT_TRUE(stream.bytes.empty());
}

TEST_F(VestraStreamTest, TheReaderTakesBackWhatTheWriterWrote) {
  // The 15 has to be escaped on the way out and restored on the way in, and 256 has to come back
  // as 255. Export byte 42 becomes location 41, and probe word 9 becomes index 2.
  TestCapture t = capture({40, 15, 60, 256, 70, 80, 90, 100, 110, 120, 130, 140, 150}, 20, 65);
  t.probe = 9;
  ASSERT_TRUE(write_vestra_onepvr(stream, t, 42, 0));
  TestCapture p = capture({10});
  set_text(p.output_label, "99");
  store_vestra_onepres(stream, p, 128);
  write_pressure_blocks(stream);
  const auto entries = read_freedata_entries(stream.bytes);
  ASSERT_EQ(entries.size(), 2u);
  const FreeDataEntry& w = entries[0].entry;
  EXPECT_EQ(w.test, 8);
  EXPECT_EQ(w.loc, 41);
  EXPECT_EQ(w.prbe, 2);
  EXPECT_EQ(+w.run_length, 13);
  EXPECT_EQ(w.baseline, 20);
  EXPECT_EQ(+w.measure1, 65);
  // Thirteen samples are asked for, not thirteen bytes: the escaped 15 takes two bytes in the
  // stream but counts once.
  EXPECT_EQ(read_record_samples(stream.bytes, static_cast<std::size_t>(w.run_offset), 13),
            (std::vector<std::uint8_t> {40, 15, 60, 255, 70, 80, 90, 100, 110, 120, 130, 140, 150}));
  EXPECT_EQ(entries[1].entry.test, 1);
  EXPECT_EQ(std::string(entries[1].entry.pressures[0]), " 99");
}

}  // namespace
}  // namespace vestratest
