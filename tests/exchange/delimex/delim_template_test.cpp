// The template expander as tables: templates over a record whose slots the test
// fills, into outputs held in memory, then the file-backed outputs on a
// temporary root.
#include "exchange/delimex/delim_template.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/crash_points.h"
#include "tests/support/temp_root.h"

namespace {

// The 255 slots fill the record to its end: 255 slots of 81 bytes are 20655, which leaves 40 bytes
// in front of slot 1.
constexpr std::size_t kRecordSize = 20695;

// Gives a view, not a copy. A temporary string passed in lives until the end of the full
// expression, which is long enough for the expander call it is written in.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A record with chosen slots and the captures its references name.
class TestFields final : public DelimFields {
 public:
  // Builds the view over record_, so record_ has to be declared before view_ and must not be
  // resized. Later changes by set and set_byte then show through slot().
  TestFields() : record_(kRecordSize, 0), view_(record_, "C:\\DATA\\") {}

  // Writes strings one after another into the slot, each ended by a NUL.
  void set(int field, std::initializer_list<std::string_view> strings) {
    std::uint8_t* slot = record_.data() + kDelimRecordSlotsAt + kDelimSlotSize * static_cast<std::size_t>(field - 1);
    // Clears what an earlier call left, so that the strings after the last one given read as
    // empty.
    std::memset(slot, 0, kDelimSlotSize);
    std::size_t at = 0;
    for (std::string_view s : strings) {
      std::memcpy(slot + at, s.data(), s.size());
      at += s.size() + 1;
    }
  }
  // Changes one byte at an offset counted from 0. It has to come after set for the same field,
  // which clears the slot.
  void set_byte(int field, std::size_t at, char c) {
    record_[kDelimRecordSlotsAt + kDelimSlotSize * static_cast<std::size_t>(field - 1) + at] = static_cast<std::uint8_t>(c);
  }
  void add_capture(const std::string& ref, const TestCapture& capture) { captures_[ref] = capture; }
  const std::vector<std::string>& loads() const { return loads_; }

  std::span<const std::uint8_t> slot(int field) const override { return view_.slot(field); }
  // Notes the reference before looking it up, so loads() also shows the ones that were asked for
  // and not found.
  bool load_capture(std::string_view ref, TestCapture& out) const override {
    loads_.emplace_back(ref);
    const auto it = captures_.find(std::string(ref));
    if (it == captures_.end()) return false;
    out = it->second;
    return true;
  }

 private:
  std::vector<std::uint8_t> record_;
  DelimRecordFields view_;
  std::map<std::string, TestCapture> captures_;
  // Mutable because load_capture is const in the interface but has to record its calls.
  mutable std::vector<std::string> loads_;
};

// Window start -1 .. end 2: the samples 0, 1 and 2.
TestCapture three_samples() {
  // The window start is exclusive and the end inclusive, which is how -1 and 2 give three samples.
  TestCapture c;
  std::memset(&c, 0, sizeof c);
  // 12 characters and the closing NUL.
  std::memcpy(c.study_name, "00000020.sty", 13);
  c.sample_count = 3;
  c.window_start = -1;
  c.window_end = 2;
  c.mark1 = c.mark2 = -1;
  c.channel1[0] = 10;
  c.channel1[1] = 20;
  c.channel1[2] = 255;
  c.channel1[3] = 999;  // outside the window
  return c;
}

// The patient fields and a waveform field as the per-patient phase leaves them.
void fill_sample_record(TestFields& f) {
  // The letters G, S, A, C, V and P after a tilde pick strings 1 to 6 of a slot in this order; a
  // number without a letter picks the first.
  f.set(5, {"G5", "S5", "A5", "C5", "V5", "P5", "1.3"});
  f.set(123, {"ABC"});
  f.set(201, {"DOE, JANE"});
  f.set(203, {"05/19/2008"});
  f.set(204, {"09:05 PM"});
  // The 24-hour form of the hour sits behind the visible text, at offsets 20 and 21. The G picture
  // letters read it, so "09:05 PM" can be written as 21:05.
  f.set_byte(204, 20, '2');
  f.set_byte(204, 21, '1');
  f.set(205, {"should never show"});  // the slot after 204: a picture must not reach it
  // The seventh string is the capture reference a W escape uses. The next three fields vary only
  // that string: one climbs out of the folder, one has no page number and one names a test that
  // isn't there.
  f.set(77, {"1", "8", "25", "", "", "DP8", "3.12"});
  f.set(78, {"1", "8", "25", "", "", "DP8", "../3.12"});
  f.set(79, {"1", "8", "25", "", "", "DP8", "3"});
  f.set(80, {"1", "8", "25", "", "", "DP8", "4.12"});  // no such test
  f.add_capture("3.12", three_samples());
}

// One template and the exact text it must leave in the default output.
struct TemplateCase {
  const char* what;
  std::string tmpl;
  std::string expected;  // the default output
};

const TemplateCase kTemplateCases[] = {
    {"plain text is copied", "P,R\r\n", "P,R\r\n"},
    {"a fourth digit ends the number and is copied", "~1234", "ABC4"},
    {"a tilde escape writes one tilde", "~~", "~"},
    {"an unknown escape letter is written without its tilde", "~Q", "Q"},
    {"lower-case f is no file switch", "~fx", "fx"},
    {"field 240 is no field: the next character is copied", "~240x", "x"},
    {"field 0 is no field", "~0y", "y"},
    {"three digits cap at 256, no field", "~G999x", "x"},
    {"a letter without digits is dropped with its pending character", "~G,", ","},
    {"a pending tilde starts the next escape", "~5~S5", "G5S5"},
    {"each letter its string", "~5|~G5|~S5|~A5|~C5|~V5|~P5", "G5|G5|S5|A5|C5|V5|P5"},
    {"a field's string pending at the end is written", "x~G5", "xG5"},
    {"a bare number pending at the end is written", "~5", "G5"},
    {"an escape cut at the end writes nothing", "a~", "a"},
    {"a letter cut at the end writes nothing", "a~G", "a"},
    {"an empty slot writes nothing", "[~G9]", "[]"},
    {"a date picture", "~D203MM/DD/YYYY", "05/19/2008"},
    {"a date picture in another order", "~D203YYYY-MM-DD", "2008-05-19"},
    {"a date picture ends with its last letter", "~D203MM/DD/YYYY MDY", "05/19/2008 MDY"},
    {"a tilde ends a date picture", "~D203M~G201", "0DOE, JANE"},
    {"a D escape that ends the template", "a~D203", "a"},
    {"many picture letters stay within the slot", "~D203" + std::string(200, 'M'), "05/19/2008"},
    {"a 12-hour time picture", "~T204HH:MM P,x", "09:05 P,x"},
    {"a 24-hour time picture", "~T204GG:MM P", "21:05 P"},
    {"a time picture on an empty slot writes its other characters",
     "~T206HH:MM P,x", ": ,x"},
    {"a time picture without P never completes", "~T204GG:MM\r\nHP", "21:05\r\n0P"},
    {"a T escape that ends the template", "a~T204", "a"},
    {"the sample template's patient row",
     "P,\"~G201\",~D203MM/DD/YYYY,~T204GG:MM\r\n", "P,\"DOE, JANE\",05/19/2008,21:05\r\n"},
    {"a loop of values and commas", "~W77\\D,\\^", "10.000000,20.000000,255.000000,"},
    {"a loop's closing backslash opens a specifier the text ends", "~W77\\D,\\^.", "10.000000,20.000000,255.000000,."},
    {"numbers from 1 and rounded values", "~W77\\I,\\.0D\r\n^", "1,10\r\n2,20\r\n3,255\r\n"},
    {"numbers from 0 and samples over 255", "~W77\\i:\\.2d;^", "0:0.04;1:0.08;2:1.00;"},
    {"flags, width and precision", "~W77\\-6.1D|\\+D|\\05I|\\ 4.2d;^",
     "10.0  |+10.000000|00001| 0.04;20.0  |+20.000000|00002| 0.08;255.0 |+255.000000|00003| 1.00;"},
    {"a '#' flag is dropped for numbers", "~W77\\#I\\^", "123"},
    {"escaped '^' and '\\' are written", "~W77\\^\\\\;\\^", "^\\;^\\;^\\;"},
    {"a '^' inside a specifier does not end the loop text", "~W77\\^x\\^.", "^x^x^x."},
    {"%n in a loop writes nothing for that specifier", "~W77\\%nD,\\I;^", ",1;,2;,3;"},
    {"a '*' width is refused", "~W77\\*D,\\^", ",,,"},
    {"a length modifier is refused", "~W77\\lD,\\^", ",,,"},
    {"a width of three digits is refused", "~W77\\123D,\\^", ",,,"},
    {"a precision of three digits is refused", "~W77\\.123D,\\^", ",,,"},
    {"literal text in a format is refused", "~W77\\5x2D,\\^", ",,,"},
    {"a reference that climbs out of the data folder", "a~W78\\D\\^b", "ab"},
    {"a reference without a page number", "a~W79\\D\\^b", "ab"},
    {"a reference to a missing test", "a~W80\\D\\^b", "ab"},
    {"a loop text left open", "a~W77\\D,", "a"},
    {"a W escape that ends the template", "a~W77", "a"},
    {"a file name left open switches nothing", "a~FOTHER", "a"},
};

class TemplateTable : public ::testing::TestWithParam<TemplateCase> {};

// Runs each row against fresh fields and outputs, so no row sees a file left by another. The last
// check shows that none of the templates created a second file.
TEST_P(TemplateTable, WritesTheDefaultOutput) {
  const TemplateCase& c = GetParam();
  TestFields fields;
  fill_sample_record(fields);
  DelimMemoryOutputs out;
  // An output has to be started before the expander writes, and finished before its text is read.
  ASSERT_TRUE(out.start("VELMORA.ASC"));
  expand_delim_template(bytes_of(c.tmpl), fields, out);
  EXPECT_TRUE(out.finish());
  EXPECT_EQ(out.file("VELMORA.ASC"), c.expected) << c.what;
  EXPECT_EQ(out.names(), std::vector<std::string> {"VELMORA.ASC"}) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Delim, TemplateTable, ::testing::ValuesIn(kTemplateCases));

TEST(DelimTemplate, LoopTextKeepsItsFirstEightyCharacters) {
  TestFields fields;
  fill_sample_record(fields);
  DelimMemoryOutputs out;
  ASSERT_TRUE(out.start("VELMORA.ASC"));
  // 85 letters: five are dropped, the loop still ends at its '^'.
  expand_delim_template(bytes_of("~W77" + std::string(85, 'x') + "^."), fields, out);
  out.finish();
  // The 80 kept letters are written once for each of the three samples, and the full stop after
  // the '^' once.
  EXPECT_EQ(out.file("VELMORA.ASC"), std::string(3 * 80, 'x') + ".");
}

TEST(DelimTemplate, LoopStartsBehindTheWindowStartAndSkipsNegativeIndices) {
  TestFields fields;
  fill_sample_record(fields);
  TestCapture c = three_samples();
  c.window_start = -3;
  c.window_end = 1;
  fields.add_capture("3.12", c);
  DelimMemoryOutputs out;
  ASSERT_TRUE(out.start("VELMORA.ASC"));
  expand_delim_template(bytes_of("~W77\\I,\\i,\\.0D;\\^"), fields, out);
  out.finish();
  // Samples -2 and -1 do not exist; 0 and 1 are the third and fourth of the window.
  EXPECT_EQ(out.file("VELMORA.ASC"), "3,2,10;4,3,20;");
}

// Fields 78 and 79 are stopped by the form of their reference. Field 80 is well formed, so the
// loader is asked and finds nothing. The last escape has no loop text and loads nothing either.
TEST(DelimTemplate, OnlyWellFormedReferencesReachTheLoader) {
  TestFields fields;
  fill_sample_record(fields);
  DelimMemoryOutputs out;
  ASSERT_TRUE(out.start("VELMORA.ASC"));
  expand_delim_template(bytes_of("~W77x^~W78x^~W79x^~W80x^~W77"), fields, out);
  out.finish();
  EXPECT_EQ(fields.loads(), (std::vector<std::string> {"3.12", "4.12"}));
}

// The format starts with the '%' that replaces the backslash, and the conversion is the letter
// that ended the specifier.
struct LoopFormatCase {
  const char* format;
  char conversion;
  const char* directive;  // nullptr: refused
};

const LoopFormatCase kLoopFormats[] = {
    {"%", 'D', "%f"},        {"%05.2", 'D', "%05.2f"}, {"%-+ #0", 'd', "%-+ #0f"}, {"%#5", 'I', "%5i"},
    {"%.", 'i', "%.i"},      {"%99.99", 'D', "%99.99f"}, {"%n", 'D', nullptr},    {"%%n", 'D', nullptr},
    {"%*", 'D', nullptr},    {"%.*", 'D', nullptr},     {"%l", 'I', nullptr},    {"%hh", 'i', nullptr},
    {"%123", 'D', nullptr},  {"%1.123", 'D', nullptr},  {"%5x", 'D', nullptr},   {"%5", 'x', nullptr},
    {"5", 'D', nullptr},     {"", 'D', nullptr},
};

// The template's text ends up as a printf format with one value behind it. A '*' would take a
// further argument, a length modifier would change the type expected and %n would write to memory,
// so anything beyond flags, width and precision gives no directive.
TEST(DelimTemplate, LoopFormatsAreFlagsWidthAndPrecisionOnly) {
  for (const LoopFormatCase& c : kLoopFormats) {
    const auto directive = parse_loop_format(c.format, c.conversion);
    if (c.directive == nullptr) {
      EXPECT_FALSE(directive.has_value()) << c.format << c.conversion;
    } else {
      // Compares the optional itself with the string, so a format refused by mistake fails the
      // check without an empty optional being read.
      EXPECT_EQ(directive, std::string(c.directive)) << c.format << c.conversion;
    }
  }
}

// Uses the lowest 16-bit sample with the largest precision the parser accepts; the result has to
// fit in the value buffer's limit.
TEST(DelimTemplate, WidestValueStaysWithinItsLimit) {
  DelimMemoryOutputs out;
  ASSERT_TRUE(out.start("V"));
  TestCapture c = three_samples();
  c.channel1[0] = -32768;
  // With the start at -1 this leaves one sample, so the output is a single value.
  c.window_end = 0;
  expand_sample_loop(out, "\\99.99D", c);
  out.finish();
  const std::string text = *out.file("V");
  EXPECT_EQ(text.size(), 106u);  // "-32768." and 99 decimals
  EXPECT_LE(text.size(), kDelimValueLimit);
  EXPECT_EQ(text.substr(0, 9), "-32768.00");
}

// The number k counts the NUL-ended strings of a slot from 1.
struct SlotStringCase {
  std::vector<std::uint8_t> slot;
  int k;
  std::string expected;
};

TEST(DelimTemplate, SlotStringsAreReadWithinTheSlot) {
  // Without a NUL the first string has to stop at the slot's end, and there is no second one.
  std::vector<std::uint8_t> full(kDelimSlotSize, 'x');  // no NUL at all
  // Strings 1 and 2 are "a" and "bc". Beyond them the zero bytes read as empty strings, and number
  // 0 gives an empty string as well.
  std::vector<std::uint8_t> two {'a', 0, 'b', 'c', 0};
  two.resize(kDelimSlotSize, 0);
  std::vector<std::uint8_t> tail(kDelimSlotSize, 0);
  tail[kDelimSlotSize - 2] = 'z';  // string 80 is "z", cut at the slot's end
  // Each zero byte before these two ends an empty string, so string 80 starts at offset 79 of the
  // 81 bytes. It is "zy", runs to the slot's end without a NUL and leaves nothing for string 81.
  tail[kDelimSlotSize - 1] = 'y';
  const SlotStringCase cases[] = {
      {two, 1, "a"},   {two, 2, "bc"}, {two, 3, ""},   {two, 7, ""},  {two, 0, ""},
      {full, 1, std::string(kDelimSlotSize, 'x')}, {full, 2, ""},
      {tail, 80, "zy"}, {tail, 81, ""},
  };
  for (const SlotStringCase& c : cases) {
    EXPECT_EQ(delim_slot_string(c.slot, c.k), c.expected) << c.k;
  }
}

// The reference becomes a file name in the data folder, so the whole text has to match: digits,
// one dot, digits. A valid part inside a longer text, as in "../3.12" or "3.12x", is not enough.
TEST(DelimTemplate, StepReferencesAreDigitsDotDigits) {
  for (const char* good : {"3.12", "0.1", "123.999"}) EXPECT_TRUE(is_delim_step_ref(good)) << good;
  for (const char* bad : {"", "3", ".12", "3.", "../3.12", "3.12x", "3.1.2", "a.1", "3 .12", "-3.12"}) {
    EXPECT_FALSE(is_delim_step_ref(bad)) << bad;
  }
}

// --- F switches, in memory ----------------------------------------------------

struct SwitchCase {
  const char* what;
  std::string tmpl;
  // Keyed by the name as the outputs keep it, so a row also checks how a long name was shortened.
  std::map<std::string, std::string> files;  // every file afterwards
  std::vector<std::string> removed;
};

// The first switch deletes the default file if it is still empty, even when the new name is
// refused and its text discarded. In "~FONE^~FTWO^x" this removes VELMORA.ASC, but ONE stays
// although it is empty, since the second switch deletes nothing. Returning to a name used before
// appends to it, and the spelling of its first use is kept: "s.csv" then "FS.CSV" leaves one file
// with "bd".
const SwitchCase kSwitchCases[] = {
    {"a name of 10 letters keeps its first 8", "~FABCDEFGHIJ^x", {{"ABCDEFGH", "x"}}, {"VELMORA.ASC"}},
    {"8.3 stays whole", "~FABCDEFGH.TXT^x", {{"ABCDEFGH.TXT", "x"}}, {"VELMORA.ASC"}},
    {"a 9th character that is no dot is dropped", "~FABCDEFGHX.TXT^x", {{"ABCDEFGH.TXT", "x"}}, {"VELMORA.ASC"}},
    {"characters past 8 + 3 are dropped", "~FABCDEFGH.TXTXX^x", {{"ABCDEFGH.TXT", "x"}}, {"VELMORA.ASC"}},
    {"a shorter name keeps its extension", "~FVELMORA.CSV^x", {{"VELMORA.CSV", "x"}}, {"VELMORA.ASC"}},
    {"an extension keeps 3 characters", "~FABC.DEFGH^x", {{"ABC.DEF", "x"}}, {"VELMORA.ASC"}},
    {"a name without a dot keeps 8", "~FAB_DE-GHIJ^x", {{"AB_DE-GH", "x"}}, {"VELMORA.ASC"}},
    {"a name that is no plain component discards until the next switch", "~F..\\x^lost~FOK^kept",
     {{"OK", "kept"}}, {"VELMORA.ASC"}},
    {"a name with a slash is refused too", "~Fa/b^lost~FOK^kept", {{"OK", "kept"}}, {"VELMORA.ASC"}},
    {"an empty name discards", "~F^lost", {}, {"VELMORA.ASC"}},
    {"a file that cannot be opened discards", "~FREFUSED^lost~FOK^kept", {{"OK", "kept"}}, {"VELMORA.ASC"}},
    {"the default file keeps what was written before the switch", "a~FONE^b",
     {{"VELMORA.ASC", "a"}, {"ONE", "b"}}, {}},
    {"a second switch never deletes", "~FONE^~FTWO^x", {{"ONE", ""}, {"TWO", "x"}}, {"VELMORA.ASC"}},
    {"switching back to the default file continues it", "a~FS.CSV^b~FVELMORA.ASC^c",
     {{"VELMORA.ASC", "ac"}, {"S.CSV", "b"}}, {}},
    {"names compare without regard to case", "a~Fs.csv^b~Fvelmora.asc^c~FS.CSV^d",
     {{"VELMORA.ASC", "ac"}, {"s.csv", "bd"}}, {}},
    {"the sample template for a step's samples", "~FSAMPLES.CSV^~W77\\I,\\.0D\r\n^~FVELMORA.ASC^",
     {{"VELMORA.ASC", ""}, {"SAMPLES.CSV", "1,10\r\n2,20\r\n3,255\r\n"}}, {"VELMORA.ASC"}},
};

class SwitchTable : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchTable, OpensDeletesAndDiscards) {
  const SwitchCase& c = GetParam();
  TestFields fields;
  fill_sample_record(fields);
  DelimMemoryOutputs out;
  // Has to be set before the expansion; the rows that don't name this file are not affected by it.
  out.refuse("REFUSED");
  ASSERT_TRUE(out.start("VELMORA.ASC"));
  // Starting the default output is not a switch, so the flag is still set here.
  EXPECT_TRUE(out.first_file());
  expand_delim_template(bytes_of(c.tmpl), fields, out);
  out.finish();
  std::map<std::string, std::string> files;
  // The names come from the outputs themselves, so each lookup finds its file.
  for (const std::string& name : out.names()) files[name] = *out.file(name);
  EXPECT_EQ(files, c.files) << c.what;
  EXPECT_EQ(out.removed(), c.removed) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Delim, SwitchTable, ::testing::ValuesIn(kSwitchCases));

// The current file and the first-file flag belong to the outputs and not to one expansion. ONE
// gets "1" from one template and "2" from the next, which gives "12".
TEST(DelimOutputs, FirstFileFlagLastsUntilTheFirstSwitchAcrossTemplates) {
  TestFields fields;
  fill_sample_record(fields);
  DelimMemoryOutputs out;
  ASSERT_TRUE(out.start("VELMORA.ASC"));
  // Two records' templates that write nothing keep the default file current and empty.
  expand_delim_template(bytes_of("~G9"), fields, out);
  expand_delim_template(bytes_of("~G9"), fields, out);
  EXPECT_TRUE(out.first_file());
  expand_delim_template(bytes_of("~FONE^1"), fields, out);
  EXPECT_FALSE(out.first_file());
  // The template after it carries on in ONE.
  expand_delim_template(bytes_of("2~FTWO^"), fields, out);
  out.finish();
  // ONE holds text and is not the first file, so the switch to TWO leaves it alone.
  EXPECT_EQ(out.file("ONE"), "12");
  EXPECT_EQ(out.file("TWO"), "");
  EXPECT_EQ(out.removed(), std::vector<std::string> {"VELMORA.ASC"});
}

// With the flag set, the first opening of a name drops its old text. The return to VELMORA.ASC is
// its second opening, so "c" is added to "a" and does not replace it. Without the flag the new
// text goes behind the old in both files.
TEST(DelimOutputs, FromStartEmptiesOnlyTheFirstOpenOfAName) {
  struct Case {
    bool from_start;
    const char* velmora;
    const char* samples;
  };
  for (const Case& c : {Case {true, "ac", "b"}, Case {false, "old rows\r\nac", "old samplesb"}}) {
    TestFields fields;
    DelimMemoryOutputs out(c.from_start);
    // The old files have to be there before start, which opens the first of them.
    out.put_file("VELMORA.ASC", "old rows\r\n");
    out.put_file("S.CSV", "old samples");
    ASSERT_TRUE(out.start("VELMORA.ASC"));
    expand_delim_template(bytes_of("a~FS.CSV^b~FVELMORA.ASC^c"), fields, out);
    out.finish();
    EXPECT_EQ(out.file("VELMORA.ASC"), c.velmora) << c.from_start;
    EXPECT_EQ(out.file("S.CSV"), c.samples) << c.from_start;
  }
}

// A failed start leaves the outputs discarding, so a write after it is accepted but creates no
// file.
TEST(DelimOutputs, NothingIsWrittenWhenTheFirstOutputCannotOpen) {
  TestFields fields;
  fill_sample_record(fields);
  DelimMemoryOutputs out;
  out.refuse("VELMORA.ASC");
  EXPECT_FALSE(out.start("VELMORA.ASC"));
  EXPECT_TRUE(out.discarding());
  out.write("x");
  EXPECT_TRUE(out.names().empty());
}

// --- Files -------------------------------------------------------------------

class DelimFiles : public ::testing::Test {
 protected:
  // Maps DOS paths into a temporary folder: "C:\EXPORT\DELIM\" is found under "c/export/delim".
  q7test::TempRoot root;
  // Clears the armed failure even when an ASSERT has left the test early; otherwise it could
  // strike file calls in a later test.
  void TearDown() override { host::arm_crash_points({}); }
};

TEST_F(DelimFiles, FromStartLeavesNothingOfALongerOldFile) {
  // The old files are far longer than the new text, so a file overwritten without being cut would
  // show its old tail.
  root.write("c/export/delim/VELMORA.ASC", std::string(500, 'o'));
  root.write("c/export/delim/S.CSV", std::string(500, 'p'));
  TestFields fields;
  {
    DelimFileOutputs out("C:\\EXPORT\\DELIM\\", true);
    ASSERT_TRUE(out.start("VELMORA.ASC"));
    // The lower-case name in the second switch returns to the file opened as VELMORA.ASC, so row2
    // follows row1 in one file.
    expand_delim_template(bytes_of("row1\r\n~FS.CSV^s~Fvelmora.asc^row2\r\n"), fields, out);
    EXPECT_TRUE(out.finish());
  }
  const auto text = [&](const char* name) {
    const auto b = root.read(std::string("c/export/delim/") + name);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(text("VELMORA.ASC"), "row1\r\nrow2\r\n");
  EXPECT_EQ(text("S.CSV"), "s");
}

// The old rows count as content: the first switch would delete an empty default file but has to
// keep this one. The new file may be read and written by its owner alone.
TEST_F(DelimFiles, WithoutFromStartOutputsAreAppendedToAndCreatedPrivate) {
  root.write("c/export/delim/VELMORA.ASC", std::string("old\r\n"));
  TestFields fields;
  DelimFileOutputs out("C:\\EXPORT\\DELIM\\", false);
  ASSERT_TRUE(out.start("VELMORA.ASC"));
  // Not empty (old rows): the first switch keeps it.
  expand_delim_template(bytes_of("~FNEW.CSV^n~FVELMORA.ASC^new\r\n"), fields, out);
  EXPECT_TRUE(out.finish());
  const auto v = root.read("c/export/delim/VELMORA.ASC");
  EXPECT_EQ(std::string(v.begin(), v.end()), "old\r\nnew\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(root.file("c/export/delim/NEW.CSV").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DelimFiles, EmptyFirstFileIsDeletedOnlyByTheFirstSwitch) {
  // The folder has to exist first, as starting an output does not create it.
  root.mkdir("c/export/delim");
  TestFields fields;
  DelimFileOutputs out("C:\\EXPORT\\DELIM\\", false);
  ASSERT_TRUE(out.start("VELMORA.ASC"));
  expand_delim_template(bytes_of("~FONE.ASC^~FTWO.ASC^"), fields, out);
  // The expander's text stays in memory until finish, so the folder still has no files although
  // two switches have been made.
  EXPECT_TRUE(root.list("c/export/delim").empty()) << "nothing is written before the end";
  out.finish();
  // Both files are empty, but only the default one was removed: ONE.ASC was left by the second
  // switch.
  EXPECT_EQ(root.list("c/export/delim"), (std::vector<std::string> {"ONE.ASC", "TWO.ASC"}));
}

// An export without rows still produces its file, because finish writes the started output even
// when nothing was added and no switch removed it.
TEST_F(DelimFiles, NoTemplateLeavesTheDefaultFileEmptyAndThere) {
  root.mkdir("c/export/delim");
  DelimFileOutputs out("C:\\EXPORT\\DELIM\\", true);
  ASSERT_TRUE(out.start("VELMORA.ASC"));
  EXPECT_TRUE(out.finish());
  EXPECT_EQ(root.list("c/export/delim"), std::vector<std::string> {"VELMORA.ASC"});
  EXPECT_TRUE(root.read("c/export/delim/VELMORA.ASC").empty());
}

// The missing folder is noticed at the start, before any text is expanded, and is not created on
// the way.
TEST_F(DelimFiles, MissingFolderFailsTheStart) {
  DelimFileOutputs out("C:\\EXPORT\\NONE\\", false);
  EXPECT_FALSE(out.start("VELMORA.ASC"));
  EXPECT_FALSE(root.exists("c/export/none"));
}

// Outputs are written at the end, each whole: one that cannot be written (its
// name is a folder's, or the disk fails) is reported and leaves its old file;
// the others are written all the same.
TEST_F(DelimFiles, AnOutputThatCannotBeWrittenIsReportedAndTheOthersWritten) {
  // A folder under the output's name makes the write of that output fail.
  root.mkdir("c/export/delim/BAD");
  root.write("c/export/delim/OK", std::string("old"));
  TestFields fields;
  {
    DelimFileOutputs out("C:\\EXPORT\\DELIM\\", false);
    ASSERT_TRUE(out.start("VELMORA.ASC"));
    expand_delim_template(bytes_of("a~FBAD^lost~FOK^kept"), fields, out);
    // One failed output makes the whole result false, though the files before and after it are
    // written, as the checks below show.
    EXPECT_FALSE(out.finish());
    // The exact list also shows that the failed write leaves no additional file in the folder.
    EXPECT_EQ(root.list("c/export/delim"), (std::vector<std::string> {"BAD", "OK", "VELMORA.ASC"}));
    const auto ok = root.read("c/export/delim/OK");
    // Without the from-start flag the new text is appended, so "old" and "kept" give "oldkept".
    // The next block needs this content as its old file.
    EXPECT_EQ(std::string(ok.begin(), ok.end()), "oldkept");
    const auto first = root.read("c/export/delim/VELMORA.ASC");
    EXPECT_EQ(std::string(first.begin(), first.end()), "a");
  }
  {
    // The replace's create (1), then its write (2) fails: the old file stays whole.
    host::arm_crash_points({2, EIO});
    DelimFileOutputs out("C:\\EXPORT\\DELIM\\", true);
    ASSERT_TRUE(out.start("OK"));
    out.write("x");
    EXPECT_FALSE(out.finish());
    // Disarmed before the file is read, so that the armed failure can't disturb the check.
    host::arm_crash_points({});
    const auto ok = root.read("c/export/delim/OK");
    EXPECT_EQ(std::string(ok.begin(), ok.end()), "oldkept");
  }
}

TEST_F(DelimFiles, RecordFieldsReadSlotsAndWholeCapturesFromTheDataFolder) {
  std::vector<std::uint8_t> record(kRecordSize, 0);
  record[kDelimRecordSlotsAt] = 'a';                                   // slot 1
  // The last slot ends exactly where the record ends.
  record[kRecordSize - kDelimSlotSize] = 'z';                          // slot 255
  DelimRecordFields fields(record, "C:\\DATA\\");
  EXPECT_EQ(fields.slot(1).size(), kDelimSlotSize);
  EXPECT_EQ(fields.slot(1)[0], 'a');
  EXPECT_EQ(fields.slot(255)[0], 'z');
  // Numbers outside 1 to 255 give an empty span rather than bytes beside the slots.
  EXPECT_TRUE(fields.slot(256).empty());
  EXPECT_TRUE(fields.slot(0).empty());
  // Slot 2 starts at 40 + 81 = 121, past the 100 bytes of this shortened record, so it is empty
  // too.
  EXPECT_TRUE(DelimRecordFields(std::span(record).first(100), "C:\\DATA\\").slot(2).empty());

  TestCapture c = three_samples();
  c.window_end = 5000;  // breaks the index rule: read back as an empty capture
  // The capture file is the plain memory image of the structure, so its size has to be exact.
  std::vector<std::uint8_t> file(kTestCaptureSize);
  std::memcpy(file.data(), &c, kTestCaptureSize);
  root.write("c/data/3.12", file);
  // One byte less than a whole capture, which has to be refused and not filled up.
  root.write("c/data/4.12", std::vector<std::uint8_t>(file.begin(), file.end() - 1));
  // A real capture outside the data folder: the last check below asks for it by a climbing path,
  // so its refusal can't be put down to a missing file.
  root.write("c/x.12", file);

  TestCapture loaded;
  ASSERT_TRUE(fields.load_capture("3.12", loaded));
  // A capture that breaks the rule still loads, but with no samples and the window -1 to 0. That
  // window covers index 0, so the loop has to look at the sample count as well.
  EXPECT_EQ(loaded.sample_count, 0);
  EXPECT_EQ(loaded.window_start, -1);
  EXPECT_EQ(loaded.window_end, 0);
  // A capture without samples writes no row for its window's one index.
  DelimMemoryOutputs out;
  ASSERT_TRUE(out.start("V"));
  expand_sample_loop(out, "row", loaded);
  out.finish();
  EXPECT_EQ(out.file("V"), "");
  EXPECT_FALSE(fields.load_capture("4.12", loaded));  // short
  EXPECT_FALSE(fields.load_capture("5.12", loaded));  // missing
  // The loader checks the form of a reference itself and does not depend on the expander having
  // done so.
  EXPECT_FALSE(fields.load_capture("..\\x.12", loaded));
}

}  // namespace
