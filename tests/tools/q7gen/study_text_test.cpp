/*
 * Exercises the conversion between study descriptions and binary files of 300-byte records, and
 * the checker that lists faults in such files. Most tests build a file from text through write(),
 * then look at single bytes, dump it back with study_to_text or pass it to check_study. Two kinds
 * of failure are kept apart: descriptions that study_from_text refuses with a line number, and
 * descriptions it accepts although the resulting file has faults that check_study reports by
 * record number.
 */
#include "tools/q7gen/study_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "records/study_file.h"
#include "tools/q7gen/text_format.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A refused description is recorded as a failure but does not stop the caller, because the ASSERT
// macros cannot be used in a function that returns a value. Callers that index the result
// therefore depend on the text being valid or check the size first.
Bytes write(const std::string& text) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(q7gen::study_from_text(text, out, error)) << error;
  return out;
}

// Copies record i out of the file, counting the header as 0. The file must hold at least (i + 1) *
// 300 bytes, since nothing here checks the length.
StudyRecord record_of(const Bytes& file, std::size_t i) {
  StudyRecord r {};
  std::memcpy(r.bytes, file.data() + i * 300, 300);
  return r;
}

// The name = value lines of a text, comments and blank lines left out.
std::vector<std::string> lines_of(const std::string& text) {
  // Keys and values are joined again as text and in order, so a comparison of two results also
  // notices a changed order or a number spelled differently, such as 1 instead of 0x01.
  std::vector<q7gen::Line> lines;
  std::string error;
  EXPECT_TRUE(q7gen::parse_lines(text, lines, error)) << error;
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.key + " = " + l.value);
  return out;
}

TEST(StudyText, FieldTablesLieInsideTheirRecordsWithoutOverlap) {
  for (const auto& kind : q7gen::study_record_kinds()) {
    std::string error;
    // The limit is 298 and not 300 because the last two bytes of a record hold its checksum, which
    // no field of a table may cover.
    EXPECT_TRUE(q7gen::check_table(kind.fields, 298, error)) << kind.name << ": " << error;
  }
}

// One description line and the bytes it must produce. The offset counts from the start of the
// record named by kind, not from the start of the file, and bytes may be just the beginning of a
// longer field.
struct Placement {
  const char* kind;
  const char* line;
  std::size_t offset;
  Bytes bytes;
};

// Every layout checked at the offsets the record formats give, many of them odd.
TEST(StudyText, FieldsLandAtTheirOffsets) {
  // Numbers of two bytes are stored low byte first: 300 is 0x012C and is expected as 2C 01. A zero
  // after a short text checks its terminator, while side fills its six bytes completely and has
  // none, with site following directly at offset 8.
  const Placement cases[] = {
      {"header", "step_count = 300", 32, {0x2C, 0x01}},
      {"header", "title = \"Carotid\"", 2, {'C', 'a', 'r', 'o', 't', 'i', 'd', 0}},
      {"doppler", "side = \" LEFT \"", 2, {' ', 'L', 'E', 'F', 'T', ' '}},
      {"doppler", "site = \"CCA\"", 8, {'C', 'C', 'A', 0}},
      {"doppler", "panel_letter = \"C\"", 32, {'C'}},
      {"doppler", "panel_x = 1300", 33, {0x14, 0x05}},
      {"doppler", "probe = 16", 38, {16}},
      {"doppler", "gain = 7", 41, {7}},
      {"doppler", "baseline = 300", 44, {0x2C, 0x01}},
      {"doppler", "trace_width = 296", 49, {0x28, 0x01}},
      {"doppler", "first_column = 592", 51, {0x50, 0x02}},
      {"doppler", "label2 = \"\\x0D MHz\"", 125, {0x0D, ' ', 'M'}},
      {"doppler", "output_code = -2", 197, {0xFE}},
      {"doppler", "switch_off = 3", 199, {3}},
      {"doppler", "legacy = 0x01", 200, {1}},
      {"doppler", "stopwatch = 0x01", 203, {1}},
      {"dualppg", "gain = 6", 39, {6}},
      {"dualppg", "baseline = 128", 42, {128, 0}},
      {"dualppg", "trace_width = 200", 45, {200, 0}},
      {"dualppg", "first_column = 296", 47, {0x28, 0x01}},
      {"dualppg", "label1 = \"TOE\"", 49, {'T', 'O', 'E', 0}},
      {"dualppg", "output_code = 8", 193, {8}},
      {"dualppg", "switch_off = 1", 195, {1}},
      {"dualppg", "stopwatch = 0x01", 196, {1}},
      {"dualpres", "options = 0x28", 37, {0x28}},
      {"dualpres", "inflate_target = 220", 39, {220, 0}},
      {"dualpres", "deflate_target = 10", 42, {10, 0}},
      {"dualpres", "baseline = 128", 49, {128, 0}},
      {"dualpres", "pressure_limit = 250", 52, {250, 0}},
      {"dualpres", "switch_off = 1", 56, {1}},
      {"dualpres", "stopwatch = 0x01", 60, {1}},
      {"dualpvr", "target = 65", 38, {65, 0}},
      {"dualpvr", "pressure_high = 75", 42, {75, 0}},
      {"dualpvr", "pressure_limit = 250", 48, {250, 0}},
      {"dualpvr", "gain = 5", 53, {5}},
      {"dualpvr", "trace_width = 296", 59, {0x28, 0x01}},
      {"dualpvr", "first_column = 888", 61, {0x78, 0x03}},
      {"dualpvr", "label2 = \"\\x0A\"", 135, {0x0A, 0}},
      {"dualpvr", "alt_target = 60", 207, {60, 0}},
      {"dualpvr", "output_code = 9", 209, {9}},
      {"dualpvr", "switch_off = 1", 211, {1}},
      {"dualpvr", "stopwatch = 0x01", 212, {1}},
      {"onepvr", "first_column = 888", 61, {0x78, 0x03}},
      {"onepvr", "switch_off = 2", 212, {2}},
      {"oneppg", "label2 = \"\\x0B\"", 121, {0x0B, 0}},
      {"oneppg", "switch_off = 3", 196, {3}},
      {"vrt", "first_column = 296", 47, {0x28, 0x01}},
      {"vrt", "switch_off = 4", 200, {4}},
      {"onepres", "entry_x = 1120", 33, {0x60, 0x04}},
      {"onepres", "probe = 15", 39, {15}},
      {"onepres", "inflate_target = 180", 41, {180, 0}},
      {"onepres", "deflate_target = 20", 44, {20, 0}},
      {"onepres", "gain = 2", 48, {2}},
      {"onepres", "baseline = 64", 51, {64, 0}},
      {"onepres", "volume = 5", 55, {5}},
      {"onepres", "pressure_limit = 250", 56, {250, 0}},
      {"onepres", "cuff = 0x02", 58, {2}},
      {"onepres", "output_code = 8", 59, {8}},
      {"onepres", "switch_off = 1", 61, {1}},
      {"onepres", "legacy = 0x01", 62, {1}},
      {"onepres", "stopwatch = 0x01", 65, {1}},
      {"timer", "title = \"Treadmill\"", 2, {'T', 'r'}},
      {"timer", "flags = 0x07", 68, {7}},
      {"timer", "start_value = 300", 71, {0x2C, 0x01}},
      {"timer", "formula = \"t=tm\"", 73, {'t', '=', 't', 'm', 0}},
      {"timer", "alarms = 0xE01E 0 0 0 0 0 0 0 0 0x1770", 83, {0x1E, 0xE0, 0, 0}},
      {"timer", "alarms = 0 0 0 0 0 0 0 0 0 0x1770", 101, {0x70, 0x17}},
      {"timer", "symptom_style = 0x9C", 103, {0x9C}},
      {"timer", "symptom1_flags = 0x0B", 104, {0x0B}},
      {"timer", "symptom2_text = \"Pain \\x0F\"", 155, {'P', 'a', 'i', 'n', ' ', 0x0F}},
      {"timer", "symptom4_text = \"Stop\"", 247, {'S', 't', 'o', 'p'}},
      {"timer", "symptom4_formula = \"x\"", 278, {'x'}},
      {"lineedit", "x = 450", 32, {0xC2, 0x01}},
      {"lineedit", "label = \"Notes:\"", 38, {'N', 'o'}},
      {"lineedit", "max_length = 60", 119, {60}},
      {"lineedit", "note_style = 0x1C", 120, {0x1C}},
      {"lineedit", "default_value = \"Left: \"", 121, {'L', 'e'}},
      {"lineedit", "paragraph = 3", 202, {3}},
      {"lineedit", "switch_off = 1", 203, {1}},
      {"lineedit", "import = 0x42", 205, {0x42}},
      {"text", "condition = \"1\"", 37, {'1', 0}},
      {"text", "colour = \"7\"", 117, {'7', 0}},
      {"text", "mode = 1", 197, {1}},
      {"text", "text = \"pc/bm\"", 198, {'p', 'c'}},
      {"text", "format = \"%4.2f\"", 278, {'%', '4'}},
      {"text", "align = 2", 288, {2}},
      {"text", "import = 0x81", 290, {0x81}},
      {"graphic", "file = \"legs.gph\"", 36, {'l', 'e', 'g', 's'}},
      {"graphic", "mirror = 1", 49, {1}},
      {"graphic", "kind = 0", 52, {0}},
      {"graphic", "w = 400", 53, {0x90, 0x01}},
      {"graphic", "source_h = 1400", 63, {0x78, 0x05}},
      {"graphic", "condition = \"1\"", 65, {'1'}},
      {"formulas", "formula2 = \"b=2\"", 113, {'b', '='}},
      {"formulas", "formula3 = \"c=3\"", 193, {'c', '='}},
      {"doppler", "export_field = 77", 198, {77}},
      {"dualppg", "export_field = 24", 194, {24}},
      {"dualpres", "export_field = 142", 55, {142}},
      {"dualpvr", "export_field = 34", 210, {34}},
      {"onepvr", "export_field = 35", 211, {35}},
      {"oneppg", "export_field = 25", 195, {25}},
      {"vrt", "export_field = 81", 199, {81}},
      {"onepres", "export_field = 128", 60, {128}},
      {"lineedit", "export_field = 205", 204, {205}},
      {"text", "export_field = 240", 289, {240}},
      {"graphic", "export_field = 9", 145, {9}},
      {"formulas", "export_field = 241", 112, {241}},
      {"thermo", "export_field = 12", 253, {12}},
      {"lines", "condition = \"1\"", 32, {'1'}},
      {"lines", "line1_thickness = \"2\"", 53, {'2'}},
      {"lines", "line1_markers = 0x12", 65, {0x12}},
      {"lines", "line1_clip_left = 11", 66, {11, 0}},
      {"lines", "line1_x1 = \"150\"", 74, {'1', '5', '0'}},
      {"lines", "line1_y2 = \"9\"", 149, {'9'}},
      {"lines", "line2_thickness = \"3\"", 174, {'3'}},
      {"lines", "line2_markers = 0x34", 186, {0x34}},
      {"lines", "line2_clip_bottom = 3138", 193, {0x42, 0x0C}},
      {"lines", "line2_x1 = \"1\"", 195, {'1'}},
      {"lines", "line2_y2 = \"7\"", 270, {'7'}},
      {"thermo", "formula1 = \"a\"", 38, {'a'}},
      {"thermo", "colour = \"7\"", 118, {'7'}},
      {"thermo", "format = \"%s\"", 198, {'%', 's'}},
      {"thermo", "switch_off = 2", 254, {2}},
      {"thermo", "formula2 = \"b\"", 255, {'b'}},
      {"end", "field5_default = \"ABI\"", 2, {'A', 'B', 'I'}},
      {"end", "field4_label = \"Ref: \"", 32, {'R', 'e', 'f'}},
      {"end", "field4_default = \"Dr\"", 73, {'D', 'r'}},
      {"end", "field6_label = \"Tech: \"", 114, {'T'}},
      {"end", "field6_default = \"AB\"", 144, {'A', 'B'}},
      {"end", "field8_default = \"Z\"", 264, {'Z'}},
      {"end", "field_flags_a = 0x2E", 294, {0x2E}},
      {"end", "page_length = 1", 295, {1, 0}},
      {"end", "field_flags_b = 0x11", 297, {0x11}},
  };
  for (const Placement& c : cases) {
    const bool header = std::string(c.kind) == "header";
    // A description has to begin with its one header, so a header case uses that record itself and
    // every other kind is placed in a second record behind it.
    const std::string text =
        std::string("record = header\n") + (header ? "" : "record = " + std::string(c.kind) + "\n") + c.line + "\n";
    const Bytes file = write(text);
    // For a doppler gain at offset 41 this gives 341, as the header takes up the first 300 bytes;
    // a header field keeps its own offset.
    const std::size_t at = (header ? 0 : 300) + c.offset;
    // Stops before the iterators below could run past the end of a file that came out too short.
    ASSERT_GE(file.size(), at + c.bytes.size()) << c.line;
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + c.bytes.size())), c.bytes)
        << c.kind << ": " << c.line;
  }
}

TEST(StudyText, FreshRecordsCarryTypeMarkCountAndChecksums) {
  const Bytes file = write("record = header\nrecord = dualppg\nrecord = text\nrecord = end\n");
  ASSERT_EQ(file.size(), 4u * 300);
  // With four records the stored count is 3, filled in by the writer since the description gives
  // no step_count. This is the low byte of the 16-bit field at offset 32.
  EXPECT_EQ(file[32], 3);     // records after the header
  EXPECT_EQ(file[36], 0x2C);  // record size 300
  EXPECT_EQ(file[37], 0x01);
  // The first byte of a record is its type: 5 for dualppg, 3 for text and 255 for end. The second
  // is the mark, which the writer sets to 1 for dualppg and leaves at 0 for text.
  EXPECT_EQ(file[300], 5);
  EXPECT_EQ(file[301], 1);    // a step record's mark
  EXPECT_EQ(file[600], 3);
  EXPECT_EQ(file[601], 0);
  EXPECT_EQ(file[900], 255);
  // A result of 0 means the stored checksum agrees with the record, so the writer has to compute
  // it after the count, type and mark are in place.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(check_study_record(record_of(file, i)), 0) << i;
}

TEST(StudyText, DescriptionRoundTripsThroughTheFile) {
  // Written exactly as the dump spells it, with fields in table order and alarms as four hex
  // digits, because the lines are compared as text. Type 13 has no field names here, so its
  // content is given as raw bytes: 40 is the offset and 0102 the two bytes stored at 40 and 41.
  const std::string text =
      "# a study\n"
      "record = header\ntitle = \"Carotid Doppler\"\n\n"
      "record = doppler\nside = \"RIGHT \"\nsite = \"Common Carotid\"\npanel_letter = \"A\"\npanel_x = 150\n"
      "probe_flags = 0x02\nprobe = 16\ngain = 5\nsweep_rate = 4\nbaseline_flags = 0x04\nbaseline = 64\n"
      "trace_width = 296\nlabel2 = \"\\x0D MHz \\x0B mm/s \\x09\"\n\n"
      "record = timer\ntitle = \"Walk\"\nalarms = 0x203C 0xE12C 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000\n"
      "symptom1_text = \"Pain \\x0F \\x10\"\n\n"
      "record = 13\nmark = 1\nraw = 40 0102\n\n"
      "record = end\nfield_flags_a = 0x2E\n";
  const Bytes file = write(text);
  const std::string dumped = q7gen::study_to_text(file);
  // Comments and blank lines are left out of the comparison, so the dump is free to place its own.
  // The next check then makes sure that the dumped text still produces the same bytes.
  EXPECT_EQ(lines_of(dumped), lines_of(text));
  EXPECT_EQ(write(dumped), file);
}

TEST(StudyText, AnyFileRoundTripsByteForByte) {
  // The fixed seed makes the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // The sizes stand for one whole record, five whole records, four records with 34 bytes left
  // over, and a file one byte short of a single record.
  for (std::size_t size : {std::size_t {300}, std::size_t {1500}, std::size_t {1234}, std::size_t {299}}) {
    Bytes file(size);
    for (auto& b : file) b = static_cast<std::uint8_t>(rng());
    // Offsets 300 and 600 are the type bytes of the second and third records. The size condition
    // keeps both writes inside the file, and setting them makes sure that named fields and raw
    // bytes are both used in the dump.
    if (size > 600) file[300] = 6, file[600] = 42;  // a known kind and an unknown type
    const std::string text = q7gen::study_to_text(file);
    // Random records practically never have a matching checksum, so the dump has to state the
    // stored one; recomputing it would change the bytes.
    EXPECT_EQ(write(text), file) << size;
    EXPECT_EQ(q7gen::study_to_text(write(text)), text) << size;
  }
}

TEST(StudyText, WrongChecksumIsWrittenOnPurposeAndTheReaderRefusesIt) {
  // An explicit checksum replaces the computed one for that record alone, which is why the header
  // still passes below.
  const Bytes file = write("record = header\nrecord = doppler\ngain = 5\nchecksum = 1\n");
  EXPECT_EQ(check_study_record(record_of(file, 0)), 0);
  EXPECT_EQ(check_study_record(record_of(file, 1)), 1);
  // Record 1 starts at 300 and its checksum at offset 298 within it, so the low byte is at 598.
  EXPECT_EQ(file[598], 1);
  EXPECT_NE(q7gen::study_to_text(file).find("checksum = 1\n"), std::string::npos);
  // The fault list numbers records from the header as 0, so the doppler record is record 1. The
  // list is checked for being empty before its first entry is read.
  const auto faults = q7gen::check_study(file);
  ASSERT_FALSE(faults.empty());
  EXPECT_EQ(faults[0], "record 1: checksum");
}

TEST(StudyText, StepCountBeyond200IsKeptInTheFileAndCappedByTheReaders) {
  // Just one record follows, yet the given count of 300 is stored as it stands and the header's
  // checksum is computed over it.
  const Bytes file = write("record = header\nstep_count = 300\nrecord = doppler\n");
  EXPECT_EQ(check_study_record(record_of(file, 0)), 0);
  // The limit is applied when the count is read, not when it is written: study_step_count turns
  // 300 into 200, while the dump below must still show 300 or the file could not be rebuilt.
  EXPECT_EQ(study_step_count(record_of(file, 0)), 200);
  EXPECT_NE(q7gen::study_to_text(file).find("step_count = 300\n"), std::string::npos);
  // The count that matches the records is not written out.
  EXPECT_EQ(q7gen::study_to_text(write("record = header\nrecord = doppler\n")).find("step_count"), std::string::npos);
}

TEST(StudyText, FileSizeCutsTheLastRecord) {
  // 500 bytes are the header and the first 200 bytes of the doppler record. Its gain at 300 + 41
  // survives, but its checksum at 598 is cut off.
  const Bytes file = write("file_size = 500\nrecord = header\nrecord = doppler\ngain = 5\n");
  EXPECT_EQ(file.size(), 500u);
  EXPECT_EQ(file[341], 5);
  // The dump has to carry the odd length too, otherwise writing it again would give two full
  // records of 600 bytes.
  EXPECT_EQ(write(q7gen::study_to_text(file)), file);
}

TEST(StudyText, BadDescriptionsAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Several inputs lie just past a limit: 128 for volume, seven characters for the six bytes of
  // side, and two raw bytes at offset 299, where only one is left in the record. The line number
  // counts from 1 and names the offending line, not the start of its record.
  const Case cases[] = {
      {"record = header\nrecord = sonar\n", "line 2: unknown record kind 'sonar'"},
      {"record = doppler\n", "line 1: the first record is the header"},
      {"record = header\nrecord = header\n", "line 2: only the first record is the header"},
      {"title = \"x\"\n", "line 1: 'title' before the first record"},
      {"record = header\nrecord = doppler\nvolume = 128\n", "line 3: volume is out of range"},
      {"record = header\nrecord = doppler\ninflate_target = 1\n", "line 3: unknown field 'inflate_target' in a doppler record"},
      {"record = header\nrecord = doppler\nside = \"RIGHT  \"\n", "line 3: side holds at most 6 bytes"},
      {"record = header\nrecord = doppler\nsite = CCA\n", "line 3: site takes a quoted text"},
      {"record = header\nrecord = doppler\npanel_letter = \"AB\"\n", "line 3: panel_letter takes one character"},
      {"record = header\nrecord = timer\nalarms = 1 2\n", "line 3: alarms takes 10 numbers"},
      {"record = header\nrecord = 13\ngain = 1\n", "line 3: unknown field 'gain' in a type 13 record"},
      {"record = header\nraw = 299 0102\n", "line 2: bytes beyond the end"},
      {"record = header\nchecksum = 70000\n", "line 2: checksum takes a 16-bit number"},
  };
  for (const Case& c : cases) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(q7gen::study_from_text(c.text, out, error)) << c.text;
    // The whole message is compared, not a part of it, so any change of wording in study_from_text
    // has to be made here as well.
    EXPECT_EQ(error, c.message) << c.text;
  }
}

TEST(StudyCheck, FaultsTheReadersWouldTripOver) {
  // A description that converts without error, and one fault that check_study must then report for
  // it. The text is a std::string because some cases are put together from a shared piece.
  struct Case {
    const char* what;
    std::string text;
    const char* fault;
  };
  // One half of a two-record group, always with side RIGHT. Used once it leaves a group with an
  // odd step count; used twice the count is even, but LEFT is still missing.
  const std::string pair = "record = dualppg\nside = \"RIGHT \"\nsite = \"Toe\"\ngain = 5\nbaseline = 9\ntrace_width = 296\n"
                     "panel_letter = \"A\"\n";
  const Case cases[] = {
      {"gain that would become another command", "record = header\nrecord = doppler\ngain = 50\nsweep_rate = 1\n"
       "trace_width = 296\npanel_letter = \"A\"\n", "record 1: a setting is out of range"},
      {"odd group of a pair program", "record = header\n" + pair,
       "record 1: a pair program's group has an odd step count"},
      {"step mark", "record = header\nrecord = lineedit\nmark = 0\n", "record 1: step mark is not 1"},
      {"program-less type", "record = header\nrecord = 9\nmark = 1\n", "record 1: type 9 has no step program"},
      {"type that stops the page", "record = header\nrecord = 13\n", "record 1: type 13 ends the page builder"},
      {"text that never shows", "record = header\nrecord = text\ntext = \"x\"\n", "record 1: a text with no condition never shows"},
      {"notes mode 2", "record = header\nrecord = lineedit\nflags = 0x02\n", "record 1: notes mode 2 stops the page builder"},
      {"pressure letter twice", "record = header\nrecord = onepres\nentry_letter = \"A\"\nrecord = onepres\n"
       "entry_letter = \"A\"\n", "record 2: pressure entry A is also record 1's"},
      {"format word", "record = header\nformat = 1\n", "record 0: format word is not 0"},
      {"count beyond the file", "record = header\nstep_count = 3\n", "the file holds fewer records than the header counts"},
      {"%n in a text", "record = header\nrecord = text\ncondition = \"1\"\nformat = \"%n\"\n",
       "record 1: print format refused: %n writes to memory"},
      {"a text for a value", "record = header\nrecord = text\ncondition = \"1\"\nmode = 1\nformat = \"%s\"\n",
       "record 1: print format refused: a conversion that does not print a value"},
      {"two conversions", "record = header\nrecord = text\ncondition = \"1\"\nmode = 1\nformat = \"%d%d\"\n",
       "record 1: print format refused: a second conversion"},
      {"a width from the arguments", "record = header\nrecord = text\ncondition = \"1\"\nformat = \"%*s\"\n",
       "record 1: print format refused: a width or precision taken from the arguments"},
      {"a THERMO text through a value format", "record = header\nrecord = thermo\nswitch_off = 1\nformat = \"%d\"\n",
       "record 1: print format refused: a conversion that does not print a text"},
      {"a waveform type without its program", "record = header\nrecord = vrt\n", "record 1: type 12 has no step program"},
  };
  for (const Case& c : cases) {
    const auto faults = q7gen::check_study(write(c.text));
    // The expected fault may stand anywhere in the list, since these short records leave many
    // fields unset and can have other faults too. On failure the first reported fault is shown.
    EXPECT_NE(std::find(faults.begin(), faults.end(), c.fault), faults.end()) << c.what << ": got "
        << (faults.empty() ? "nothing" : faults[0]);
  }
  // Two panels on the same columns, and a pair of two sites.
  const std::string overlap = "record = header\nrecord = doppler\ngain = 5\ntrace_width = 296\npanel_letter = \"A\"\n"
                              "record = doppler\ngain = 5\ntrace_width = 296\npanel_letter = \"B\"\nfirst_column = 288\n";
  // The second trace starts at column 288 while the first is 296 wide, so with the first starting
  // at 0 they share the eight columns 288 to 295.
  auto faults = q7gen::check_study(write(overlap));
  // Here the list must hold exactly one fault, so both records need a gain, a width and different
  // panel letters; leaving one out could add a second entry.
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0], "record 2: panel columns overlap record 1's");
  const std::string pairs = "record = header\n" + pair + pair;
  faults = q7gen::check_study(write(pairs));
  // The fault is reported under the first record of the group. It is searched for rather than
  // expected in front, because the two identical records can cause further faults.
  EXPECT_NE(std::find(faults.begin(), faults.end(), "record 1: not a RIGHT and LEFT pair of one site"), faults.end());
}

}  // namespace
