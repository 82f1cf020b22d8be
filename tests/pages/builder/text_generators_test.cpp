// Pressure entries, texts, graphics, lines, notes, THERMO texts and the TIMER's
// lines, each from its record and capture.
#include "pages/builder/text_generators.h"

#include <gtest/gtest.h>

#include "tests/pages/builder/generator_fixture.h"

namespace generator_test {
namespace {

// The letter picks both the header slot ('A' is 0, 'C' is 2) and the variable's name ('C' sets
// pc).
OnePresStepRecord onepres(char letter) {
  OnePresStepRecord r {};
  r.type = kTestOnePres;
  r.mark = 1;
  r.entry_letter = static_cast<std::uint8_t>(letter);
  r.entry_x = 1120;
  r.entry_y = 560;
  r.entry_flags = 0x01;
  return r;
}

// Place and letter work as in onepres, but this record has an options byte, whose bit 5 chooses
// where the variable's value comes from.
DualPresStepRecord dualpres(char letter) {
  DualPresStepRecord r {};
  r.type = kTestDualPres;
  r.mark = 1;
  r.entry_letter = static_cast<std::uint8_t>(letter);
  r.entry_x = 880;
  r.entry_y = 700;
  r.options = 0x03;
  return r;
}

// Condition "1" shows the text and mode 0 takes it literally, so a test needs to change only the
// field it looks at.
TextPageRecord text(const char* literal, const char* format = "%s") {
  TextPageRecord r {};
  r.type = kRecordText;
  r.x = 200;
  r.y = 560;
  set_text(r.condition, "1");
  set_text(r.colour, "7");
  set_text(r.text, literal);
  set_text(r.format, format);
  return r;
}

// Mode 1 evaluates the text as a formula and prints the number through the format.
TextPageRecord value(const char* formula, const char* format) {
  TextPageRecord r = text(formula, format);
  r.mode = 1;
  return r;
}

// The sample is found through window_end as it stands at the call, so a test that moves the window
// must do so first.
void set_pressure(int v) { page_capture.channel2[page_capture.window_end] = static_cast<std::int16_t>(v); }

// ---- Pressure entries ----

using Pressures = GeneratorTest;

TEST_F(Pressures, TheEntryShowsTheOutputLabelOrThePressureAtTheWindowEnd) {
  struct Case {
    const char* label;  // the capture's output label, 5 bytes
    int pressure;
    const char* shown;
    double p;
  };
  // A label wins over the pressure: "95" beats 300. Without one the pressure has three characters:
  // 1234 becomes "***", which reads as 0, while -1234 is cut to "-12". The variable takes the
  // leading number of the shown text, without exponents, so "1e2" gives 1.
  const Case cases[] = {
      {"", 120, "120", 120.0}, {"", 1234, "***", 0.0}, {"", 999, "999", 999.0}, {"", -1, "-1", -1.0},
      {"", -1234, "-12", -12.0}, {"95", 300, "95", 95.0}, {"ABCDE", 0, "ABCD", 0.0}, {"1e2", 0, "1e2", 1.0},
  };
  for (const Case& c : cases) {
    // Needed in each round, because an entry without a label stores its shown value as the
    // capture's label, and the next case would then print that one.
    SetUp();
    // Copies no terminator, so "ABCDE" fills all five bytes and the reader must stop by length.
    // Four characters of it are shown.
    std::memcpy(page_capture.output_label, c.label, std::min<std::size_t>(std::strlen(c.label), 5));
    set_pressure(c.pressure);
    use(onepres('C'));
    ASSERT_EQ(emit_pressure_entry(), 0);
    const PagePressureEntry e = header().pressures[2];
    EXPECT_EQ(std::string(text_of(e.value)), c.shown) << c.label << " " << c.pressure;
    EXPECT_EQ(variable("pc"), c.p) << c.label << " " << c.pressure;
    if (c.label[0] == 0) {
      EXPECT_EQ(std::string(text_of(page_capture.output_label)), c.shown) << "kept as the label";
    }
  }
}

TEST_F(Pressures, TheEntryTakesTheRecordsPlaceAndFlags) {
  // Z is the last letter, so this also checks the last of the slots, 25.
  auto r = onepres('Z');
  r.entry_flags = 0x2B;
  use(r);
  set_pressure(118);
  ASSERT_EQ(emit_pressure_entry(), 0);
  const PagePressureEntry e = header().pressures[25];
  EXPECT_EQ(+e.x, 1120);
  EXPECT_EQ(+e.y, 560);
  EXPECT_EQ(+e.flags, 0x2B) << "the flags byte as the record has it";
  EXPECT_EQ(variable("pz"), 118.0);
  EXPECT_EQ(variable("tpz"), 60.0) << "the trace ended a minute into the exam";
  EXPECT_EQ(variable("pma"), -1.0) << "ONEPRES sets no marks";
}

TEST_F(Pressures, AnEntryLetterOutsideAToZIsLeftOut) {
  // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII and would give slots -1 and 26. A
  // lower-case letter is not folded to its capital.
  for (char letter : {'a', '@', '[', '\0'}) {
    SetUp();
    use(onepres(letter));
    EXPECT_EQ(emit_pressure_entry(), 0);
    use(dualpres(letter));
    EXPECT_EQ(emit_dual_pressure_entry(), 0);
    // Comparing the whole header also catches a write that lands beside the pressure slots. The
    // return value stays 0, so a bad letter does not count as an error.
    PageHeader zero {};
    EXPECT_EQ(std::memcmp(&header(), &zero, sizeof zero), 0) << letter;
  }
}

TEST_F(Pressures, ADualEntrySetsItsMarksAndMayTakeItsValueFromTheResult) {
  // One mark is set and one is missing. For entry D they become pmd and pnd, and the samples at
  // them pmdv and pndv, with -1 where there is no mark.
  page_capture.mark1 = 100;
  page_capture.mark2 = -1;
  set_pressure(142);
  auto r = dualpres('D');
  use(r);
  ASSERT_EQ(emit_dual_pressure_entry(), 0);
  EXPECT_EQ(variable("pd"), 142.0);
  EXPECT_EQ(variable("pmd"), 100.0);
  EXPECT_EQ(variable("pnd"), -1.0) << "always set, -1 for none";
  EXPECT_EQ(variable("pmdv"), 100.0) << "sample 100 is 100";
  EXPECT_EQ(variable("pndv"), -1.0);

  SetUp();
  // The bit changes the variable only: pd takes 7.5 from the result text while the page still
  // shows the pressure, 142.
  r.options = 0x20;
  use(r);
  result("7.5");
  set_pressure(142);
  ASSERT_EQ(emit_dual_pressure_entry(), 0);
  EXPECT_EQ(variable("pd"), 7.5) << "bit 5: the result text";
  EXPECT_EQ(std::string(text_of(header().pressures[3].value)), "142");
  auto one = onepres('E');
  // The same bit value in a ONEPRES record is just part of the flags. The result still holds
  // "7.5", so 142 proves it was not consulted.
  one.entry_flags = 0x20;
  use(one);
  ASSERT_EQ(emit_pressure_entry(), 0);
  EXPECT_EQ(variable("pe"), 142.0) << "not for ONEPRES";

  SetUp();
  // A mark written over the pressure's variable would show here as 5 instead of 290.
  page_capture.mark1 = 5;
  set_pressure(290);
  use(dualpres('M'));
  ASSERT_EQ(emit_dual_pressure_entry(), 0);
  EXPECT_EQ(variable("pm"), 290.0) << "entry M has its pressure, no marks";
}

// ---- Texts ----

using Texts = GeneratorTest;

TEST_F(Texts, TheConditionDecides) {
  struct Case {
    const char* condition;
    bool shown;
  };
  // The condition is a formula, and an empty one hides the text. With pa not set, "pa<0" holds and
  // "pa>0" does not, so an unset variable counts as negative. A value as small as 1e-16 counts as
  // zero.
  for (const Case c : {Case {"", false}, Case {"0", false}, Case {"1", true}, Case {"pa>0", false}, Case {"pa<0", true},
                       Case {"0.0000000000000001", false}}) {
    SetUp();
    auto r = text("RIGHT");
    set_text(r.condition, c.condition);
    use(r);
    ASSERT_EQ(emit_text_field(), 0);
    EXPECT_EQ(texts().size(), c.shown ? 1u : 0u) << '"' << c.condition << '"';
  }
}

TEST_F(Texts, AlignmentMovesTheTextByItsFontsAdvanceNeverLeftOfThePage) {
  struct Case {
    int x;
    std::uint8_t style, align;
    const char* text;
    int placed_x;
  };
  // The low two bits of the style choose the font, with advances of 30, 25, 18 and 30. Four
  // characters right-aligned at 1120 start at 1120 - 4 x 30 = 1000; five centred in font 1 move
  // left by 125 / 2, cut to 62.
  const Case cases[] = {
      {1120, 0x20, 1, "0.92", 1000},   // right: ends at x
      {1040, 0x60, 2, "RIGHT", 965},   // centred: 5 x 30 / 2
      {1040, 0x01, 2, "RIGHT", 978},   // font 1: 25 each, 62 to the left
      {1040, 0x02, 1, "RIGHT", 950},   // font 2: 18
      {1040, 0x03, 1, "RIGHT", 890},   // font 3: 30
      {50, 0x00, 1, "LONG TEXT", 0},   // never below 0
      {50, 0x00, 0, "LEFT", 50},       // left: at x
      {-20, 0x00, 0, "LEFT", 0},
      {300, 0x00, 7, "LEFT", 300},     // another byte: left
  };
  for (const Case& c : cases) {
    SetUp();
    auto r = text(c.text);
    r.x = static_cast<std::int16_t>(c.x);
    r.style = c.style;
    r.align = c.align;
    use(r);
    ASSERT_EQ(emit_text_field(), 0);
    ASSERT_EQ(texts().size(), 1u);
    // The helper's colour 7 goes into bits 2 to 4, so 7 x 4 = 28 is added. The styles in the table
    // leave those bits clear.
    EXPECT_EQ(texts()[0], (Text {c.placed_x, 560, c.style + 28, c.text})) << c.text << " " << int {c.align};
  }
}

TEST_F(Texts, TheColourFormulaIsHeldToTheColours) {
  // The comparison yields 1, so the first formula gives 7 - 1 = 6. Fractions are dropped and the
  // result is held to 0..7. The number is cut to 16 bits before that: 65539 - 65536 = 3, where
  // holding it first would have given 7.
  const std::pair<const char*, int> cases[] = {{"7-(0.79<0.905)", 6}, {"3.9", 3}, {"12", 7}, {"-3", 0}, {"", 0},
                                               {"65539", 3}};
  for (auto [colour, number] : cases) {
    SetUp();
    auto r = text("x");
    r.style = 0x42;
    set_text(r.colour, colour);
    use(r);
    ASSERT_EQ(emit_text_field(), 0);
    ASSERT_EQ(texts().size(), 1u);
    // 0x42 has the colour bits clear, so colour 3 turns it into 0x4E and font and upper bits stay
    // as they were.
    EXPECT_EQ(texts()[0].style, 0x42 + 4 * number) << colour;
  }
}

TEST_F(Texts, ValuesPrintThroughTheRecordsFormat) {
  // Sets ri to 0.9166..., which "%4.2f" rounds to 0.92.
  formula_value("ri=110/120");
  struct Case {
    const char* formula;
    const char* format;
    const char* printed;  // null: left out
  };
  // A value format may hold one number conversion: a second one, a "*" width, "%s" and "%n" all
  // drop the text. "%t" prints seconds as minutes and seconds, 125 being 2 x 60 + 5.
  const Case cases[] = {
      {"ri", "%4.2f", "0.92"}, {"125", "%t", "02:05"}, {"3.7", "%d", "3"}, {"(130-100)/130*100", "%.0f%%", "23%"},
      {"ri", "%n", nullptr},   {"ri", "%s", nullptr},  {"ri", "%*d", nullptr}, {"ri", "%d %d", nullptr},
  };
  for (const Case& c : cases) {
    // Only the page is emptied. A full SetUp would take away ri, which was set once before the
    // loop.
    page_build.page = PageFile {};
    use(value(c.formula, c.format));
    ASSERT_EQ(emit_text_field(), 0) << c.format;
    if (c.printed) {
      ASSERT_EQ(strings().size(), 1u) << c.format;
      EXPECT_EQ(strings()[0], c.printed) << c.format;
    } else {
      EXPECT_TRUE(strings().empty()) << c.format << ": the text is left out";
    }
  }
  auto r = text("x", "%d");
  use(r);
  ASSERT_EQ(emit_text_field(), 0);
  EXPECT_TRUE(strings().empty()) << "a literal through a value format";
}

TEST_F(Texts, ImportModeTwoWithoutImportDataPrintsTheLiteral) {
  // The upper two bits are the merge mode and the lower six the import record: 0x41 is mode 1 with
  // record 1, 0xBF mode 2 with record 63. Without import data the literal is printed in each of
  // these modes.
  for (std::uint8_t import : {0x00, 0x01, 0x41, 0x81, 0xC1, 0xBF}) {
    SetUp();
    auto r = text("Referring physician");
    r.import = import;
    use(r);
    ASSERT_EQ(emit_text_field(), 0);
    ASSERT_EQ(strings().size(), 1u);
    EXPECT_EQ(strings()[0], "Referring physician") << int {import};
  }
}

// A case passes its text and result to fake_import through these, and g_asked brings back the
// record number it was asked for.
std::string g_import;
int g_import_result = 0;
int g_asked = 0;
// Fills the buffer even when it reports a failure, so a caller that ignores the negative result
// would print "SMITH". It writes at most 80 bytes and no terminator, which leaves the returned
// length as the only end mark.
std::int16_t fake_import(int record, char* buffer) {
  g_asked = record;
  std::memcpy(buffer, g_import.data(), std::min<std::size_t>(g_import.size(), 80));
  // The two branches meet as an unsigned size, and narrowing to 16 bits turns a negative result
  // back into -1 or -2.
  return static_cast<std::int16_t>(g_import_result < 0 ? g_import_result : std::min<std::size_t>(g_import.size(), 80));
}

TEST_F(Texts, ImportTextsMergeWithTheLiteralByMode) {
  struct Case {
    std::string imported;
    int result;  // negative: no import data
    std::string literal;
    int mode;
    std::string merged;
  };
  // Lengths around the limit of 79 characters for the merged text. In mode 0 the import comes
  // first, so 70 of it leave room for 9 of the literal; in mode 1 the literal comes first, and 20
  // of it leave 59 for the import.
  const std::string i79(79, 'i'), i80(80, 'i'), l79(79, 'l'), i70(70, 'i'), l20(20, 'l');
  // Modes 0 and 1 join both texts, mode 2 takes the import even when it is empty, and mode 3 falls
  // back to the literal when it is. A negative result gives the literal.
  const Case cases[] = {
      {"SMITH", 0, " JOHN", 0, "SMITH JOHN"},
      {"SMITH", 0, " JOHN", 1, " JOHNSMITH"},
      {"SMITH", 0, " JOHN", 2, "SMITH"},
      {"SMITH", 0, " JOHN", 3, "SMITH"},
      {"", 0, "none", 3, "none"},
      {"", 0, "none", 2, ""},
      {"", 0, "none", 0, "none"},
      {"SMITH", -1, "none", 2, "none"},
      {"SMITH", -2, "none", 0, "none"},
      {i80, 0, "x", 2, i79},
      {i79, 0, "x", 0, i79},
      {i70, 0, l20, 0, i70 + std::string(9, 'l')},
      {i70, 0, l20, 1, l20 + std::string(59, 'i')},
      {"i", 0, l79, 1, l79},
  };
  // The source is a global that other tests use too, so it is put back at the end.
  const ImportRecordSource saved = page_import_record;
  page_import_record = fake_import;
  for (const Case& c : cases) {
    g_import = c.imported;
    g_import_result = c.result;
    // Mode in bits 6 and 7, record 5 below: mode 1 gives 0x45.
    EXPECT_EQ(text_with_import(c.literal, static_cast<std::uint8_t>(c.mode << 6 | 5)), c.merged)
        << c.imported << " " << c.mode;
    EXPECT_EQ(g_asked, 5);
  }
  g_asked = 0;
  // 0xC0 is mode 3 with record 0, which names no record, so the source is not called and g_asked
  // stays 0.
  EXPECT_EQ(text_with_import("plain", 0xC0), "plain") << "no import record named";
  EXPECT_EQ(g_asked, 0);

  g_import = "SMITH";
  g_import_result = 0;
  auto r = text(" JOHN", "Name: %s");
  // Mode 1 with record 3. The texts are merged before the format is applied, so the literal's
  // leading space follows the one in "Name: ".
  r.import = 0x43;
  use(r);
  ASSERT_EQ(emit_text_field(), 0);
  EXPECT_EQ(strings(), (std::vector<std::string> {"Name:  JOHNSMITH"}));
  page_import_record = saved;
}

TEST_F(Texts, ItemsBeyondWhatReadersTakeAreLeftOut) {
  const std::string long_text(70, 'x');
  auto r = text(long_text.c_str());
  use(r);
  int added = 0;
  // More rounds than fit, so that the later ones meet the limit. They still return 0: a text
  // without room is dropped and the build goes on.
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(emit_text_field(), 0);
    added = static_cast<int>(texts().size());
  }
  // Each text costs 7 bytes for its item and 71 in the pool, 70 characters and a terminator. 30000
  // / 78 gives 384, which use 29952 bytes; one more would need 30030.
  EXPECT_EQ(added, 30000 / (7 + 71));
  EXPECT_LE(7 * page_build.page.texts.size() + page_build.page.pool.size(), 30000u);
  std::vector<std::uint8_t> image;
  EXPECT_EQ(page_image(page_build.page, image), kPageWritten) << "the page can still be written";
}

// ---- Graphics ----

GraphicPageRecord graphic(const char* file) {
  GraphicPageRecord r {};
  r.type = kRecordGraphic;
  // The numbers in this record all differ, so two fields swapped on their way to the item would be
  // noticed.
  r.x = 1000;
  r.y = 380;
  set_text(r.file, file);
  r.mirror = 1;
  r.mirror_gap = 20;
  r.w = 400;
  r.h = 1400;
  r.source_x = 3;
  r.source_y = 4;
  r.source_w = 300;
  r.source_h = 1200;
  set_text(r.condition, "1");
  return r;
}

TEST_F(Texts, AGraphicRecordBecomesAGraphicItem) {
  use(graphic("legs.gph"));
  ASSERT_EQ(emit_graphic_item(), 0);
  ASSERT_EQ(page_build.page.graphics.size(), 1u);
  const PageGraphicItem g = page_build.page.graphics[0];
  EXPECT_EQ(+g.x, 1000);
  EXPECT_EQ(+g.y, 380);
  EXPECT_EQ(+g.reserved, 0);
  EXPECT_EQ(std::string(text_of(g.name)), "legs.gph");
  EXPECT_EQ(+g.mirror, 1);
  EXPECT_EQ(+g.mirror_gap, 20);
  EXPECT_EQ(+g.w, 400);
  EXPECT_EQ(+g.h, 1400);
  EXPECT_EQ(+g.source_x, 3);
  EXPECT_EQ(+g.source_y, 4);
  EXPECT_EQ(+g.source_w, 300);
  EXPECT_EQ(+g.source_h, 1200);

  auto r = graphic("");
  // The name fills the field to its last byte, so reading it must stop at the field's end. The
  // item then keeps 12 characters.
  std::memcpy(r.file, "abcdefghij.gph", 13);  // 13 bytes, no NUL
  use(r);
  ASSERT_EQ(emit_graphic_item(), 0);
  EXPECT_EQ(std::string(text_of(page_build.page.graphics[1].name)), "abcdefghij.g") << "cut to 12";

  // The count stays at the 2 items added above.
  r = graphic("x.gph");
  set_text(r.condition, "0");
  use(r);
  ASSERT_EQ(emit_graphic_item(), 0);
  EXPECT_EQ(page_build.page.graphics.size(), 2u) << "condition 0: nothing";
}

TEST_F(Texts, AGraphicOfAnotherKindIsRefused) {
  auto r = graphic("legs.gph");
  // Kind 1 makes the emitter return 1 and add nothing. The condition is looked at first, so the
  // same record with an empty condition returns 0.
  r.kind = 1;
  use(r);
  EXPECT_EQ(emit_graphic_item(), 1);
  EXPECT_TRUE(page_build.page.graphics.empty());
  set_text(r.condition, "");
  use(r);
  EXPECT_EQ(emit_graphic_item(), 0) << "not shown, not refused";
}

// ---- Lines ----

LinesPageRecord lines() {
  LinesPageRecord r {};
  r.type = kRecordLines;
  set_text(r.condition, "1");
  // Both lines start out equal and visible. Thickness, colour and end points are formulas in text
  // form, while the clip edges are plain numbers.
  for (PageLine& l : r.lines) {
    set_text(l.thickness, "2");
    set_text(l.colour, "7");
    l.clip_left = 11;
    l.clip_top = 216;
    l.clip_right = 2388;
    l.clip_bottom = 3138;
    set_text(l.x1, "180");
    set_text(l.y1, "510");
    set_text(l.x2, "1900");
    set_text(l.y2, "510");
  }
  return r;
}

TEST_F(Texts, ALineRecordWritesItsTwoLines) {
  auto r = lines();
  r.lines[0].markers = 0x12;
  set_text(r.lines[1].y1, "bm+500");
  // Has to be set before the record is emitted, as y1 of the second line is worked out then: 380 +
  // 500 = 880.
  formula_value("bm=380");
  use(r);
  ASSERT_EQ(emit_vector_lines(), 0);
  ASSERT_EQ(page_build.page.vectors.size(), 2u);
  const PageVector a = page_build.page.vectors[0], b = page_build.page.vectors[1];
  EXPECT_EQ(+a.x1, 180);
  EXPECT_EQ(+a.y1, 510);
  EXPECT_EQ(+a.x2, 1900);
  EXPECT_EQ(+a.y2, 510);
  EXPECT_EQ(+a.clip_left, 11);
  EXPECT_EQ(+a.clip_top, 216);
  EXPECT_EQ(+a.clip_right, 2388);
  EXPECT_EQ(+a.clip_bottom, 3138);
  // Thickness 2 in the upper four bits, colour 7 in the lower ones.
  EXPECT_EQ(+a.style, 0x27);
  EXPECT_EQ(+a.markers, 0x12);
  EXPECT_EQ(+b.y1, 880);
}

TEST_F(Texts, AnEmptyX1LeavesItsLineOutAndStylesAreHeld) {
  struct Case {
    const char* thickness;
    const char* colour;
    int style;
  };
  // Thickness is cut to a signed byte and then held to 1..5: 257 becomes 1, 300 becomes 44 and so
  // 5, and -3 becomes 1. Colour is held to 0..7, with 2.9 cut to 2. Empty formulas count as 0,
  // which gives thickness 1 and colour 0.
  const Case cases[] = {{"9", "7", 0x57}, {"0", "3", 0x13}, {"-3", "12", 0x17}, {"300", "-1", 0x50},
                        {"257", "2.9", 0x12}, {"", "", 0x10}};
  for (const Case& c : cases) {
    SetUp();
    auto r = lines();
    set_text(r.lines[0].thickness, c.thickness);
    set_text(r.lines[0].colour, c.colour);
    // An empty x1 drops this line alone, which leaves the line under test as the only vector.
    set_text(r.lines[1].x1, "");
    use(r);
    ASSERT_EQ(emit_vector_lines(), 0);
    ASSERT_EQ(page_build.page.vectors.size(), 1u) << "line 2 without x1";
    EXPECT_EQ(+page_build.page.vectors[0].style, c.style) << c.thickness << " " << c.colour;
  }
  SetUp();
  auto r = lines();
  set_text(r.lines[0].x1, "70000");
  set_text(r.lines[0].y2, "-2.9");
  // The condition covers the whole record: with 0 neither line is written, whatever their formulas
  // say.
  set_text(r.condition, "0");
  use(r);
  ASSERT_EQ(emit_vector_lines(), 0);
  EXPECT_TRUE(page_build.page.vectors.empty()) << "condition 0";
  set_text(r.condition, "1");
  use(r);
  ASSERT_EQ(emit_vector_lines(), 0);
  EXPECT_EQ(+page_build.page.vectors[0].x1, 4464) << "16 bits of 70000";
  // The fraction is dropped towards zero, so -2.9 gives -2 and not -3.
  EXPECT_EQ(+page_build.page.vectors[0].y2, -2);
}

// ---- Notes, THERMO and TIMER ----

LineEditStepRecord notes(int flags, const char* caption = "Comments:") {
  LineEditStepRecord r {};
  r.type = kTestLineEdit;
  r.mark = 1;
  r.x = 450;
  r.y = 1350;
  // The low two bits are the mode; bit 2 puts the line below the previous one instead of at y.
  r.flags = static_cast<std::uint8_t>(flags);
  r.caption_style = 0x3D;
  set_text(r.label, caption);
  r.note_style = 0x1C;
  return r;
}

using Notes = GeneratorTest;

TEST_F(Notes, ModesPlaceTheCaptionAndTheNote) {
  struct Case {
    int flags;
    bool loaded;
    const char* note;
    std::vector<Text> expected;
  };
  const Text caption {180, 1350, 0x3D, "Comments:"};  // 9 x 30 to the left of x, in any font
  const Text note {450, 1350, 0x1C, "Knee pain"};
  // Mode 0 shows the caption in any case, mode 1 only together with a note, and mode 3 shows the
  // note without a caption. A note counts only if step data was loaded and the text is not empty.
  const std::vector<Case> cases = {
      {0, true, "Knee pain", {caption, note}},
      {0, false, "Knee pain", {caption}},
      {0, true, "", {caption}},
      {1, true, "Knee pain", {caption, note}},
      {1, false, "Knee pain", {}},
      {1, true, "", {}},
      {3, true, "Knee pain", {note}},
      {3, false, "Knee pain", {}},
  };
  for (const Case& c : cases) {
    SetUp();
    result(c.note);
    use(notes(c.flags));
    ASSERT_EQ(emit_note_text(c.loaded ? 1 : 0), 0);
    EXPECT_EQ(texts(), c.expected) << c.flags << " " << c.loaded << " " << c.note;
    // Holds for the cases that print nothing as well: a record with its own y sets the position
    // for the next line.
    EXPECT_EQ(page_build.last_note_y, 1350);
  }
}

TEST_F(Notes, ModeTwoIsRefused) {
  use(notes(2));
  EXPECT_EQ(emit_note_text(1), 1);
  // Mode 2 again, now with the bit for a line below the previous one, and without step data.
  use(notes(6));
  EXPECT_EQ(emit_note_text(0), 1);
  EXPECT_TRUE(texts().empty());
}

TEST_F(Notes, ANoteLineGoesBelowThePreviousOne) {
  result("first");
  use(notes(0x01));
  ASSERT_EQ(emit_note_text(1), 0);
  result("second");
  use(notes(0x05, ""));
  ASSERT_EQ(emit_note_text(1), 0);
  result("");
  // Had this record used up its line, the next note would stand at 1500 instead of 1450.
  use(notes(0x07, "Skipped:"));
  ASSERT_EQ(emit_note_text(1), 0);  // mode 3 without a note: nothing, the line not used
  // One character more than a note may have; 129 are printed.
  result(std::string(130, 'n'));
  use(notes(0x05, ""));
  ASSERT_EQ(emit_note_text(1), 0);
  const std::vector<Text> expected = {{180, 1350, 0x3D, "Comments:"},
                                      {450, 1350, 0x1C, "first"},
                                      {450, 1400, 0x1C, "second"},
                                      {450, 1450, 0x1C, std::string(129, 'n')}};
  EXPECT_EQ(texts(), expected);
  EXPECT_EQ(page_build.last_note_y, 1450);
}

TimerStepRecord timer() {
  TimerStepRecord r {};
  r.type = kTestTimer;
  r.mark = 1;
  r.x = 1720;
  r.y = 1350;
  // The top bit does not reach the page: the texts come out with style 0x1C.
  r.style = 0x9C;
  set_text(r.caption, "Total walking time:");
  // Bits 2 and 3 say when the caption appears: 1 there means always, 2 only with step data, as in
  // 0x0B.
  r.flags = 0x07;  // the reading; the caption always
  set_text(r.formula, "tt=tm");
  r.symptom_style = 0x9C;
  // The bytes 0x0F and 0x10 are replaced by the names of the symptom's side and site.
  const char* labels[3] = {"Onset of pain \x0F \x10", "Maximal pain \x0F \x10", "Test stopped"};
  for (int i = 0; i < 3; ++i) {
    // Bit 0 places the line below the previous one and bit 1 prints the time. Bits 2 and 3 hold 1
    // for a label shown always and 2 for one shown when the symptom was timed.
    r.symptoms[i].flags = 0x0B;  // below the previous line, with its time, labelled when timed
    r.symptoms[i].x = 1720;
    set_text(r.symptoms[i].text, labels[i]);
  }
  set_text(r.symptoms[0].formula, "t1=tm");
  return r;
}

// Symptom i marked at `reading`, `seconds` into the exam, with its side and site.
void mark_symptom(int i, const char* reading, int seconds, int side, int site) {
  const std::int32_t t = kExam + seconds;
  // A TIMER capture keeps its symptom times in the bytes of the first channel, 20 apart, so the
  // four bytes are copied in rather than stored as samples.
  std::memcpy(reinterpret_cast<std::uint8_t*>(&page_capture) + offsetof(TestCapture, channel1) + 20 * i, &t, 4);
  // Side in the high byte, site in the low one: BOTH THIGHS, side 2 and site 1, is 0x0201.
  page_capture.channel2[i] = static_cast<std::int16_t>(side << 8 | site);
  // The result text is divided into fields of 10 characters: the timer's own reading first, then
  // one for each symptom.
  std::memcpy(page_capture.result + 10 + 10 * i, reading, std::strlen(reading));
}

void timer_capture() {
  // Comes first, because the time, reading and marks below are written into the same capture.
  GeneratorTest::capture(0);
  page_capture.capture_time = kExam + 400;
  std::memcpy(page_capture.result, "05:00", 5);
  mark_symptom(0, "01:30", 190, 2, 1);
  mark_symptom(2, "04:10", 350, 0, 2);
}

TEST_F(Notes, ATimerShowsItsReadingCaptionAndMarkedSymptoms) {
  timer_capture();
  use(timer());
  ASSERT_EQ(emit_timer_symptoms(1), 0);
  // Each character is 30 wide. The reading starts at 1720 - 5 x 30 = 1570 and the 19-character
  // caption ends there, starting at 1000. The first label has 25 characters once its names are
  // filled in, so it starts at 1570 - 750 = 820.
  const std::vector<Text> expected = {
      {1570, 1350, 0x1C, "05:00"},                       // right-aligned at x
      {1000, 1350, 0x1C, "Total walking time:"},         // ending where the reading begins
      {1570, 1400, 0x1C, "01:30"},
      {820, 1400, 0x1C, "Onset of pain BOTH THIGHS"},   // side 2, site 1
      {1570, 1450, 0x1C, "04:10"},                       // symptom 2 not marked: no line
      {1210, 1450, 0x1C, "Test stopped"},
  };
  EXPECT_EQ(texts(), expected);
  EXPECT_EQ(page_build.last_note_y, 1450);
  EXPECT_EQ(variable("tt"), 400.0) << "tm: the capture's seconds into the exam";
  EXPECT_EQ(variable("t1"), 190.0) << "tm: the symptom's";

  result("Knee pain");
  // Timer and notes share last_note_y, so a note with bit 2 set carries on where the symptoms
  // ended.
  use(notes(0x05));
  ASSERT_EQ(emit_note_text(1), 0);
  EXPECT_EQ(texts().back(), (Text {450, 1500, 0x1C, "Knee pain"})) << "50 below the timer's last line";
}

TEST_F(Notes, WithoutStepDataATimerShowsOnlyWhatItAlwaysShows) {
  GeneratorTest::capture(0);
  auto r = timer();
  r.flags = 0x0B;  // the caption only with step data
  // The first three symptoms need a time and vanish without taking up a line, so this one stands
  // at 1350 + 50 = 1400. With no step data its side and site are both 0, RIGHT and BUTTOCK.
  r.symptoms[3].flags = 0x05;  // labelled always, below the previous line
  r.symptoms[3].x = 1720;
  set_text(r.symptoms[3].text, "\x0F|\x10");
  use(r);
  // Set beforehand so that the timer's own formula "tt=tm" would be seen to overwrite it.
  formula_value("tt=1");
  ASSERT_EQ(emit_timer_symptoms(0), 0);
  EXPECT_EQ(texts(), (std::vector<Text> {{1720 - 13 * 30, 1400, 0x1C, "RIGHT|BUTTOCK"}}));
  EXPECT_EQ(variable("tt"), 1.0) << "no formula without step data";
  EXPECT_EQ(page_build.last_note_y, 1400);
}

TEST_F(Notes, SymptomSidesAndSitesHaveTheirNames) {
  struct Case {
    int side, site;
    const char* label;
  };
  // BOTH takes the plural of the site. A side or site without a name gives an empty text, and the
  // space between the two marks in the label stays, hence " CALF" and "RIGHT ".
  const Case cases[] = {{0, 0, "RIGHT BUTTOCK"}, {1, 6, "LEFT ANKLE"}, {2, 1, "BOTH THIGHS"}, {2, 0, "BOTH BTCKS."},
                        {2, 2, "BOTH CALVES"},   {3, 2, " CALF"},       {0, 7, "RIGHT "},      {3, 7, " "}};
  for (const Case& c : cases) {
    SetUp();
    GeneratorTest::capture(0);
    mark_symptom(1, "02:00", 120, c.side, c.site);
    EXPECT_EQ(symptom_side(page_capture, 1), c.side);
    EXPECT_EQ(symptom_site(page_capture, 1), c.site);
    auto r = timer();
    r.flags = 0;
    // Bit 0 is clear, so the line uses the symptom's own y and not last_note_y.
    r.symptoms[1].flags = 0x04;  // labelled always, at its own y
    r.symptoms[1].y = 2000;
    set_text(r.symptoms[1].text, "\x0F \x10");
    use(r);
    // Calls the emitter for symptom 1 alone, so the timer's reading and caption stay out of the
    // result.
    ASSERT_EQ(emit_symptom_line(1, 1), 0);
    ASSERT_EQ(strings().size(), 1u);
    EXPECT_EQ(strings()[0], c.label) << c.side << " " << c.site;
    EXPECT_EQ(texts()[0].y, 2000);
  }
}

TEST_F(Notes, ALabelThatWouldStartLeftOfThePageIsLeftOut) {
  timer_capture();
  auto r = timer();
  r.x = 100;  // the reading right-aligned at 0; the caption cannot end there
  // The time starts at 400 - 150 = 250, too close to the edge for a label 750 wide, so the time is
  // printed without it.
  r.symptoms[0].x = 400;
  r.symptoms[2].flags = 0x09;  // labelled when timed, without its time
  // "Test stopped" is 360 wide and would start at -160. Unlike a text field, which is moved to 0,
  // a label is dropped.
  r.symptoms[2].x = 200;
  use(r);
  ASSERT_EQ(emit_timer_symptoms(1), 0);
  EXPECT_EQ(strings(), (std::vector<std::string> {"05:00", "01:30"}));
}

ThermoPageRecord thermo(int flags) {
  ThermoPageRecord r {};
  r.type = kTestThermo;
  r.mark = 1;
  r.x = 1720;
  r.y = 1200;
  r.flags = static_cast<std::uint8_t>(flags);
  r.style = 0x01;
  // Each formula uses a variable the emitter sets first: tm for this one, ti for formula2.
  set_text(r.formula1, "w=tm*2");
  set_text(r.colour, "6");
  set_text(r.format, "(%s)");
  set_text(r.formula2, "u=ti+1");
  return r;
}

TEST_F(Notes, AThermoTextSetsTmAndTiAndShowsTheResult) {
  result("05:00 walked");
  use(thermo(0));
  ASSERT_EQ(emit_thermo_text(1), 0);
  EXPECT_EQ(variable("tm"), 5.0) << "\"05:00 \": the leading number";
  EXPECT_EQ(variable("w"), 10.0);
  EXPECT_EQ(variable("ti"), 60.0);
  EXPECT_EQ(variable("u"), 61.0);
  // The format's brackets count towards the width: 14 characters of 25 each in font 1 start at
  // 1370. Colour 6 adds 24 to the style.
  EXPECT_EQ(texts(), (std::vector<Text> {{1720 - 14 * 25, 1200, 0x01 + 24, "(05:00 walked)"}}));

  page_build.page = PageFile {};
  // Bit 0 starts the text at x instead of ending it there; bit 1, used below, suppresses it.
  use(thermo(1));
  ASSERT_EQ(emit_thermo_text(1), 0);
  EXPECT_EQ(texts(), (std::vector<Text> {{1720, 1200, 0x19, "(05:00 walked)"}})) << "left-aligned";
  page_build.page = PageFile {};
  use(thermo(2));
  ASSERT_EQ(emit_thermo_text(1), 0);
  EXPECT_TRUE(texts().empty()) << "no text";
  auto refused = thermo(0);
  set_text(refused.format, "%d");
  use(refused);
  ASSERT_EQ(emit_thermo_text(1), 0);
  EXPECT_TRUE(texts().empty()) << "a text through a value format";
}

TEST_F(Notes, AThermoRecordWithoutStepDataSetsNoTimes) {
  // Gives tm an old value, so that its removal can be told from never having been set.
  formula_value("tm=9");
  // The capture buffer as the record walk leaves it when a step's data is not found.
  std::memset(&page_capture, 0, sizeof page_capture);
  use(thermo(0));
  ASSERT_EQ(emit_thermo_text(0), 0);
  // The two variables end differently: tm no longer exists, while ti exists with the value 0.
  EXPECT_FALSE(has_user_variable("tm")) << "\"TM=\" deletes it";
  EXPECT_EQ(variable("ti"), 0.0) << "\"TI=0\"";
  EXPECT_TRUE(texts().empty());
}

}  // namespace
}  // namespace generator_test
