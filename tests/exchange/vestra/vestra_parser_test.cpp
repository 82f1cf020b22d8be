// The free-data reader, the code table and the grouping rules, over byte
// arrays the tests build.
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/vestra/freedata.h"
#include "exchange/vestra/vestra_grouping.h"
#include "exchange/vestra/vestra_tables.h"
#include "tests/exchange/vestra/stream_builder.h"

namespace vestratest {
namespace {

// Takes plain ints so that a stream can be listed as numbers without a cast on each. A value is
// cut to its low eight bits, so 256 would go in as 0.
std::vector<std::uint8_t> bytes(std::initializer_list<int> b) {
  std::vector<std::uint8_t> out;
  for (int v : b) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// The length is capped at the size of the field, so an id that fills its array with no closing
// zero is still read within bounds.
std::string id_of(const FreeDataEntry& e) { return {e.id, ::strnlen(e.id, sizeof e.id)}; }
// Same cap for a pressure field of four bytes. Leading blanks are kept, so " 90" and "90" compare
// as different texts.
std::string text3(const char (&t)[4]) { return {t, ::strnlen(t, 4)}; }

TEST(VestraTables, NamesAndTexts) {
  EXPECT_EQ(kVestraNames.size(), 123u);
  const std::pair<int, const char*> named[] = {{0, "TOE PRESSURES"},   {1, "ABI/SEG. PRESS."}, {13, "RIGHT COM FEMORAL"},
                                               {76, "RIGHT CAROTID"},   {81, ""},                {98, "THORACIC OUTLET"},
                                               {104, "RIGHT MANEUVER 5"}, {111, "IMPOTENCE STUDY"}, {122, "POST EXER. PRS."}};
  for (const auto& [index, name] : named) EXPECT_EQ(kVestraNames[static_cast<std::size_t>(index)], name) << index;
  // Exactly one name may be empty. A second one would make the search for the empty text
  // ambiguous, and that search is how a header with a blank LOC.: line gets its location.
  int empty = 0;
  for (std::string_view n : kVestraNames) {
    empty += n.empty();
    // Byte 15 opens a two-byte pair in the stream, so a name holding it could not be written out
    // as plain text.
    EXPECT_EQ(n.find('\x0f'), std::string_view::npos) << n;
    EXPECT_LE(n.size(), 74u) << n;  // a LOC.: line stays within what a reader keeps
  }
  EXPECT_EQ(empty, 1);
  // The empty text is a real entry and not the same as "not found": a waveform with no location is
  // stored under 81, and code rows such as test 11 with loc 81 rely on it.
  EXPECT_EQ(vestra_name_index(""), 81);
  EXPECT_EQ(vestra_name_index("RIGHT CAROTID "), kVestraNameNone);  // whole texts only
  EXPECT_EQ(vestra_probe_index_of("8 MHZ DOPPLER"), 4);
  EXPECT_EQ(vestra_probe_index_of("8 MHZ"), kVestraProbeNone);
  EXPECT_EQ(vestra_gain_index_of("384 Hz/mm"), 17);
  EXPECT_EQ(vestra_gain_index_of("384"), kVestraGainNone);
  EXPECT_EQ(vestra_speed_index_of("1 THEN 25"), 5);
  EXPECT_EQ(vestra_speed_index_of("5"), kVestraSpeedNone);
}

TEST(VestraTables, WordMaps) {
  // The position is the probe word of a capture and the value its index in the probe texts: words
  // 15 and 16 give 4 and 5, the two Doppler probes. Several words share one text, so the map can't
  // be turned round.
  const int probes[] = {0, 1, 2, 3, 0, 0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 4, 5};
  for (int w = 0; w < 17; ++w) EXPECT_EQ(vestra_probe_index(w), probes[w]) << w;
  // Words on either side of 0..16 fall back to index 0 and are not refused.
  for (int w : {-1, -32768, 17, 300}) EXPECT_EQ(vestra_probe_index(w), 0) << w;
  // Words 0 to 2 share index 8, then the index falls by one a step down to 0 at word 10. Scale 1
  // moves the result to the second half of the table: word 0 gives 8 + 9 = 17, the text "384
  // Hz/mm". A scale of 2 acts like 0.
  const int gains[] = {8, 8, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  for (int g = 0; g < 11; ++g) {
    EXPECT_EQ(vestra_gain_index(g, 0), gains[g]) << g;
    EXPECT_EQ(vestra_gain_index(g, 1), gains[g] + 9) << g;
    EXPECT_EQ(vestra_gain_index(g, 2), gains[g]) << g;
  }
  // A word outside 0..10 counts as index 0 before the 9 is added. It doesn't act like word 0,
  // which would give 17 here.
  for (int g : {-1, 11}) EXPECT_EQ(vestra_gain_index(g, 1), 9) << g;
  // Sweeps past both ends of the maps with both scales, because the results are used to pick a
  // text from a table and must stay below its size.
  for (int w = -3; w < 40; ++w) {
    EXPECT_LT(vestra_gain_index(w, static_cast<std::uint8_t>(w & 1)), 18) << w;
    EXPECT_LT(vestra_speed_index(w), 5) << w;  // "1 THEN 25" is never written
  }
  // Speed runs backwards like gain: word 0 is the last of the five indexes in use and word 4 the
  // first.
  EXPECT_EQ(vestra_speed_index(0), 4);
  EXPECT_EQ(vestra_speed_index(4), 0);
}

TEST(VestraTables, CodeRows) {
  const auto rows = vestra_code_rows();
  ASSERT_EQ(rows.size(), 134u);
  // Two rows with the same test, location and probe would offer two codes for one entry, so the
  // triple has to be unique. insert() reports a repeat through its second value, and the message
  // names the code of the repeated row.
  std::set<std::tuple<int, int, int>> keys;
  for (const VestraCodeRow& r : rows) EXPECT_TRUE(keys.insert({r.test, r.loc, r.prbe}).second) << int(r.code);
  struct Case {
    int test, loc, prbe, code;
  };
  // 0xFF means that no row fits. Many cases sit on the edge of a location range: test 5 with probe
  // 5 has code 3 at loc 22, and loc 23 is outside. Others have a good location with the wrong
  // probe, such as 5, 13, 3, or fall in a gap, such as loc 81 between 80 and 82.
  const Case cases[] = {
      {1, 0, 0, 2},     {5, 13, 4, 3},     {5, 22, 5, 3},     {5, 23, 4, 0xFF}, {5, 13, 3, 0xFF}, {8, 33, 2, 4},
      {8, 42, 2, 4},    {0, 0, 0, 10},     {6, 23, 0, 11},    {8, 32, 2, 12},   {4, 53, 3, 16},   {4, 58, 3, 16},
      {4, 54, 3, 0xFF}, {2, 80, 1, 24},    {2, 81, 1, 0xFF},  {2, 82, 1, 24},   {10, 0, 0, 34},   {5, 43, 5, 35},
      {5, 52, 4, 35},   {8, 54, 2, 36},    {8, 58, 2, 0xFF},  {8, 62, 2, 36},   {7, 0, 0, 42},    {9, 72, 0, 43},
      {8, 63, 2, 44},   {3, 76, 5, 48},    {3, 77, 5, 0xFF},  {3, 78, 4, 0xFF}, {5, 81, 4, 56},   {11, 81, 0, 64},
      {12, 81, 1, 72},  {8, 81, 2, 80},    {87, 0, 0, 88},    {98, 99, 0, 96},  {98, 110, 0, 96}, {98, 111, 0, 0xFF},
      {111, 0, 0, 106}, {111, 36, 2, 108}, {111, 116, 2, 108}, {111, 112, 2, 0xFF}, {122, 0, 0, 112}, {123, 0, 0, 0xFF},
  };
  for (const Case& c : cases) {
    // The entry starts zeroed and gets just these three values, so a lookup that leaned on another
    // field would show up here.
    FreeDataEntry e {};
    e.test = static_cast<std::uint8_t>(c.test);
    e.loc = static_cast<std::uint8_t>(c.loc);
    e.prbe = static_cast<std::uint8_t>(c.prbe);
    EXPECT_EQ(lookup_vestra_code(e), c.code) << c.test << " " << c.loc << " " << c.prbe;
  }
}

// Codes of one family lie in the same block of eight, and their offsets in the block add up when
// two kinds join: 2 and 3 make 5, and 10 and 11 (8 + 2 and 8 + 3) make 13. Offsets 3 and 4 don't
// join each other, so a test raised to 5 takes another 3 but no 4. Equal offsets in different
// blocks, such as 2 and 34, stay apart.
TEST(VestraGrouping, CodesAgreeAndRaise) {
  struct Case {
    int group, candidate;
    bool joins;
    int raised;
  };
  const Case cases[] = {
      {2, 3, true, 5},    {3, 2, true, 5},     {2, 4, true, 6},     {4, 2, true, 6},    {5, 3, true, 5},
      {5, 4, false, 5},   {6, 4, true, 6},     {10, 11, true, 13},  {12, 10, true, 14}, {34, 35, true, 37},
      {34, 36, true, 38}, {35, 36, false, 35}, {36, 35, false, 36}, {35, 35, true, 35}, {42, 43, true, 45},
      {106, 108, true, 110}, {110, 108, true, 110}, {16, 16, true, 16}, {48, 48, true, 48}, {2, 2, true, 2},
      {3, 35, false, 3},  {2, 10, false, 2},   {88, 88, true, 88},  {96, 96, true, 96}, {2, 34, false, 2},
  };
  for (const Case& c : cases) {
    // The call may raise its first argument, so it works on a copy. When it refuses a candidate,
    // the group's code has to stay as it was.
    int e = c.group;
    EXPECT_EQ(vestra_codes_agree(e, c.candidate), c.joins) << c.group << " " << c.candidate;
    EXPECT_EQ(e, c.raised) << c.group << " " << c.candidate;
  }
}

TEST(VestraParser, MeasuresRuns) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stream;  // from the leading byte
    int length, mark, ended_by;
  };
  // The first byte is the baseline plus 128 and is not a sample. After it, 15 0 stands for one
  // sample of 15, 15 4 is a mark, and 15 1, 15 2 or 15 3 ends the run. The mark holds the number
  // of samples before it: 1, 2, mark, 3 gives length 3 and mark 2. A run cut off by the end of the
  // stream keeps what it has and reports 0 as its end.
  const Case cases[] = {
      {"plain to a header", bytes({128, 1, 2, 3, 15, 2}), 3, 0, 2},
      {"literal 15 counts", bytes({128, 1, 15, 0, 3, 15, 1}), 3, 0, 1},
      {"mark counts nothing", bytes({128, 1, 2, 15, 4, 3, 15, 3}), 3, 2, 3},
      {"escape escape", bytes({128, 1, 15, 15, 0, 2, 15, 2}), 3, 0, 2},
      {"unknown pair dropped", bytes({128, 1, 15, 9, 2, 15, 2}), 2, 0, 2},
      {"stream ends", bytes({128, 1, 2}), 2, 0, 0},
      {"escape at the end", bytes({128, 1, 15}), 1, 0, 0},
      {"nothing at all", bytes({}), 0, 0, 0},
  };
  for (const Case& c : cases) {
    const FreeDataRun run = measure_run(c.stream, 0);
    EXPECT_EQ(run.length, c.length) << c.what;
    EXPECT_EQ(run.mark, c.mark) << c.what;
    EXPECT_EQ(run.ended_by, c.ended_by) << c.what;
    // An empty stream has no leading byte, so its baseline and first sample position are left
    // unchecked.
    if (!c.stream.empty()) {
      EXPECT_EQ(run.baseline, 0) << c.what;
      EXPECT_EQ(run.first_sample, 1u) << c.what;
    }
  }
}

TEST(VestraParser, RunCountStopsAt6001) {
  // Leading byte 200, which is a baseline of 200 - 128 = 72.
  std::vector<std::uint8_t> stream(1, 200);
  stream.insert(stream.end(), 6500, 7);
  // The later pair goes in first, so that position 6100 still counts plain samples. The next
  // insert pushes this pair back by two bytes.
  stream.insert(stream.begin() + 6100, {15, 4});  // past the count: not recorded
  // Index 5000 has the leading byte and 4999 samples before it, hence the expected mark of 4999.
  // Had the late pair been recorded too, it would have replaced that value.
  stream.insert(stream.begin() + 5000, {15, 4});
  const FreeDataRun run = measure_run(stream, 0);
  EXPECT_EQ(run.length, 6001);
  EXPECT_EQ(run.mark, 4999);
  EXPECT_EQ(run.baseline, 72);
}

TEST(VestraParser, WaveformEntriesNeedTheirOwnRun) {
  // A waveform header takes the run directly before it, and that run can be used once. Two of the
  // four waveform headers below break this rule and must leave no entry.
  StreamBuilder s;
  s.run(128, ramp(20)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);  // kept
  s.wave("1.pdf", "DOPPLER WAVEFORM", "LEFT POPLITEAL", kDoppler8);                      // run already used
  s.run(128, ramp(20)).pressures("2.pdf", "TOE PRESSURES", {"  100 GREAT TOE   90"});
  s.wave("2.pdf", "DOPPLER WAVEFORM", "LEFT POPLITEAL", kDoppler8);  // a block between run and header
  // An unknown pair, loose text and a mark outside a run must neither make an entry nor spoil the
  // run that follows.
  s.raw_bytes({15, 7}).raw("junk").raw_bytes({15, 4});
  s.run(130, ramp(12)).wave("3.pdf", "PNEUMO WAVEFORM", "LEFT ANKLE", kPneumoAc, "16 ", "1 ", "PRES:65");
  const auto entries = read_freedata_entries(s.bytes);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].waveform);
  EXPECT_EQ(entries[0].entry.loc, 15);
  EXPECT_EQ(entries[0].entry.prbe, 4);
  EXPECT_EQ(entries[0].entry.gain, 2);
  EXPECT_EQ(entries[0].entry.spd, 0);
  // The unary plus hands over the value of the field, not a reference to it.
  EXPECT_EQ(+entries[0].entry.run_length, 20);
  EXPECT_EQ(std::string(entries[0].entry.date_time), "12/13/94 04:38 PM  ");
  EXPECT_EQ(std::string(entries[0].entry.facility), "Facility");
  EXPECT_FALSE(entries[1].waveform);
  EXPECT_EQ(entries[1].entry.test, 0);
  EXPECT_EQ(text3(entries[1].entry.pressures[0]), "100");
  EXPECT_EQ(text3(entries[1].entry.pressures[1]), " 90");
  const FreeDataEntry& pvr = entries[2].entry;
  EXPECT_EQ(id_of(pvr), "3.pdf");
  EXPECT_EQ(+pvr.measure1, 65);
  EXPECT_EQ(+pvr.measure2, 0);
  EXPECT_EQ(pvr.baseline, 2);
  EXPECT_EQ(pvr.gain, 0);
  EXPECT_EQ(pvr.spd, 4);
  EXPECT_EQ(std::string(pvr.date_time), "12/13/94 04:38 PM  ");  // the PRES: line moves the date on
  ASSERT_GT(+pvr.run_offset, 0);
  // run_offset points at the first sample, one past the leading byte, so the baseline has to be
  // fetched from the byte before it. The ramp starts at 20.
  EXPECT_EQ(s.bytes[static_cast<std::size_t>(pvr.run_offset) - 1], 130);  // the leading byte
  EXPECT_EQ(s.bytes[static_cast<std::size_t>(pvr.run_offset)], 20);
}

TEST(VestraParser, StatisticsLineGivesBothMeasures) {
  StreamBuilder s;
  // "xS: 9876" is eight characters, so the first number loses its last five digits, while the
  // second is still found behind the whole first number.
  s.run(128, ramp(20)).wave("1.pdf", "PPG WAVEFORM", "", kPpgAc, "8  ", "25", "xS: 987654321 42 rest");
  const auto entries = read_freedata_entries(s.bytes);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(+entries[0].entry.measure1, 9876);  // the line cut after 8 characters
  EXPECT_EQ(+entries[0].entry.measure2, 42);
  EXPECT_EQ(entries[0].entry.loc, 81);
  EXPECT_EQ(std::string(entries[0].entry.date_time), "12/13/94 04:38 PM  ");
}

TEST(VestraParser, FieldsNeverOverflow) {
  StreamBuilder s;
  const std::string long_line(200, '7');
  // The id has 20 characters and is cut to 11. The lines mix the two layouts, three values after a
  // leading P and two otherwise, with more of them than the twelve fields can hold.
  s.pressures("12345678901234567890", "ABI/SEG. PRESS.",
              {"P  A  111   222  333", "xxxxxx   ABI    ignored", "  1  LINE        2", "P  D  444   555  666",
               "P  E  777   888  999", "P  F  aaa   bbb  ccc", long_line});
  s.raw_bytes({15, 1}).raw("I.D.:" + long_line + "\rTEST:" + long_line + "\rDATE:" + long_line + "\rTIME:" + long_line +
                           "\rFAC.:" + long_line + "\r");
  const auto entries = read_freedata_entries(s.bytes);
  ASSERT_EQ(entries.size(), 2u);
  const FreeDataEntry& e = entries[0].entry;
  EXPECT_EQ(id_of(e), "12345678901");
  EXPECT_EQ(e.test, 1);
  // Line 6 ('P', k 0) fills 0..2; line 7 is skipped; line 8 (k 2) fills 4, 5;
  // line 9 ('P', k 3) 9..11; lines 10 and 11 would fill 12..17 and are dropped.
  const char* const want[12] = {"111", "222", "333", "", "1  ", "2", "", "", "", "444", "555", "666"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(text3(e.pressures[i]), want[i]) << i;
  const FreeDataEntry& f = entries[1].entry;
  EXPECT_EQ(id_of(f), "77777777777");
  EXPECT_EQ(f.test, kVestraNameNone);
  // The date is cut to eight characters and the time to eleven, with a blank between them.
  EXPECT_EQ(std::string(f.date_time), "77777777 77777777777");
  EXPECT_EQ(std::string(f.facility), "777777777777777");
}

TEST(VestraGrouping, TestsFormByPatientAndSortStably) {
  StreamBuilder s;
  s.run(128, ramp(20, 30)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POST TIBIAL", kDoppler8);  // g1, LOC 16
  s.run(128, ramp(20, 40)).wave("2.pdf", "DOPPLER WAVEFORM", "RIGHT POPLITEAL", kDoppler8);    // g2
  s.run(128, ramp(20, 50)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT COM FEMORAL", kDoppler8);  // g1, LOC 13
  s.pressures("1.pdf", "ABI/SEG. PRESS.", {"  120  BRACHIAL  118"});                          // g1 -> 5
  s.run(128, ramp(20, 60)).wave("1.pdf", "DOPPLER WAVEFORM", "RIGHT POST TIBIAL", kDoppler8);  // g1, LOC 16 again
  s.run(128, ramp(20, 70)).wave("1.pdf", "PNEUMO WAVEFORM", "RIGHT ANKLE", kPneumoAc);         // g3 (4 into 5: no)
  std::vector<VestraEntry> entries;
  std::vector<int> codes;
  ASSERT_EQ(parse_freedata(s.bytes, entries, codes), 0);
  // Entry 0 is a filler, so a group number indexes the codes directly. Group 1 begins as 3, and
  // the pressure block with code 2 raises it to 5.
  EXPECT_EQ(codes, (std::vector<int> {0, 5, 3, 4}));
  std::vector<std::pair<int, int>> order;
  for (const VestraEntry& v : entries) order.emplace_back(+v.entry.group, +v.entry.loc);
  // Sorted by group and then by location. The pressure block has location 0 and so leads its
  // group.
  EXPECT_EQ(order, (std::vector<std::pair<int, int>> {{1, 0}, {1, 13}, {1, 16}, {1, 16}, {2, 15}, {3, 36}}));
  EXPECT_LT(+entries[2].entry.run_offset, +entries[3].entry.run_offset);  // stream order kept
  // Of two entries with the same group and location the earlier in the stream gets group 0, which
  // takes it out of its test. This depends on the stable order checked above.
  keep_latest_entries(entries);
  EXPECT_EQ(+entries[2].entry.group, 0);
  EXPECT_EQ(+entries[3].entry.group, 1);
}

}  // namespace
}  // namespace vestratest
