// The matchers on small made-up studies and pages: menu order, the third study,
// a page that is only a header, a study of no steps, two panels for one record,
// changed templates, a text as long as the record allows, a block chain that
// points back, and the label template rules case by case.
#include "archive/recognition/study_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/recognition/riproc.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

StudyRecord record(std::uint8_t type) {
  StudyRecord r {};
  r.bytes[0] = type;
  r.bytes[1] = 1;
  return r;
}
void put16(StudyRecord& r, std::size_t at, int v) {
  r.bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
  r.bytes[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void put_text(StudyRecord& r, std::size_t at, const std::string& text) {
  std::memcpy(r.bytes + at, text.data(), text.size());
}

// A Doppler panel record for panel letter A at (x, y) with two label templates.
StudyRecord doppler_panel(int x, int y, const std::string& t1, const std::string& t2 = "") {
  StudyRecord r = record(6);
  r.bytes[32] = 'A';
  put16(r, 33, x);
  put16(r, 35, y);
  put_text(r, 53, t1);
  put_text(r, 125, t2);
  return r;
}

StudyRecord end_record(const std::string& field4_label = "") {
  StudyRecord r = record(255);
  put_text(r, 32, field4_label);
  return r;
}

// A study file: the header whose step count is the records after it (or
// `steps` when given), then the records.
Bytes study_file(const std::vector<StudyRecord>& records, int steps = -1) {
  StudyRecord header = record(0);
  put16(header, 32, steps < 0 ? static_cast<int>(records.size()) : steps);
  Bytes out(header.bytes, header.bytes + kStudyRecordSize);
  for (const StudyRecord& r : records) out.insert(out.end(), r.bytes, r.bytes + kStudyRecordSize);
  return out;
}

struct Studies {
  std::map<int, Bytes> files;
  static int load(int number, StudyBuffer& study, void* context) {
    const auto& files = static_cast<Studies*>(context)->files;
    const auto it = files.find(number);
    if (it == files.end()) return -1;
    return load_study_bytes(it->second, study);
  }
};

std::vector<StudyMenuRecord> menu_of(const std::vector<int>& studies) {
  std::vector<StudyMenuRecord> out(studies.size() + 1);
  std::memset(out.data(), 0, out.size() * sizeof out[0]);
  for (std::size_t i = 0; i < studies.size(); ++i) {
    out[i + 1].kind = kMenuEntryStudy;
    std::snprintf(out[i + 1].study, sizeof out[i + 1].study, "%d", studies[i]);
  }
  return out;
}

// A built page with these panels (each at (x, y) with one label) and text items.
struct PageContent {
  std::vector<std::pair<std::pair<int, int>, std::string>> panels;
  std::vector<std::pair<std::pair<int, int>, std::string>> texts;  // style 0
  std::string left_line4;
};
Bytes page_bytes(const PageContent& content) {
  PageFile p;
  p.header.mark[0] = kPageMark1;
  p.header.mark[1] = kPageMark2;
  std::memcpy(p.header.left_line4, content.left_line4.data(), content.left_line4.size());
  std::size_t used = 0;
  for (std::size_t i = 0; i < content.panels.size(); ++i) {
    PagePanel& panel = p.header.panels[i];
    panel.x = static_cast<std::int16_t>(content.panels[i].first.first);
    panel.y = static_cast<std::int16_t>(content.panels[i].first.second);
    panel.label1 = static_cast<std::int16_t>(add_panel_label(p.header, used, content.panels[i].second));
    panel.label2 = static_cast<std::int16_t>(add_panel_label(p.header, used, ""));
  }
  for (const auto& [at, text] : content.texts) {
    PageTextItem item {};
    item.x = static_cast<std::int16_t>(at.first);
    item.y = static_cast<std::int16_t>(at.second);
    item.string_offset = static_cast<std::int16_t>(p.pool.size());
    p.texts.push_back(item);
    p.pool.insert(p.pool.end(), text.begin(), text.end());
    p.pool.push_back('\0');
  }
  Bytes out;
  EXPECT_EQ(page_image(p, out), kPageWritten);
  return out;
}

int recognise(const Bytes& page, Studies& studies, const std::vector<int>& order) {
  int study = -1;
  EXPECT_EQ(identify_study_image(page, menu_of(order), Studies::load, &studies, study), 0);
  return study;
}

class StudyMatch : public testing::Test {
 protected:
  q7test::TempRoot root;  // the log of failed loads goes to its C:\TEMP
  void SetUp() override { root.mkdir("c/temp"); }
};

TEST_F(StudyMatch, TheThirdStudyAfterTwoShorterOnes) {
  Studies s;
  s.files[1] = study_file({end_record()});
  s.files[2] = study_file({doppler_panel(100, 900, "X"), end_record()});
  s.files[3] = study_file({doppler_panel(100, 200, "LEFT"), doppler_panel(100, 900, "X"), end_record()});
  const Bytes page = page_bytes({{{{100, 200}, "LEFT"}}, {}, ""});
  EXPECT_EQ(recognise(page, s, {1, 2, 3}), 3);
  EXPECT_EQ(recognise(page, s, {3, 2, 1}), 3);
}

TEST_F(StudyMatch, AHeaderOnlyPageIsTheFirstStudyWhoseLabelsFit) {
  Studies s;
  s.files[1] = study_file({end_record("Ref: ")});
  s.files[2] = study_file({end_record("Referring: ")});
  s.files[3] = study_file({end_record("")});
  const Bytes page = page_bytes({{}, {}, "Referring: DR. MORGAN"});
  EXPECT_EQ(recognise(page, s, {1, 2, 3}), 2);
  EXPECT_EQ(recognise(page, s, {1, 3, 2}), 3) << "an empty label fits anything";
  EXPECT_EQ(recognise(page, s, {1}), 0);
  // A study of the menu that is gone ends the search.
  EXPECT_EQ(recognise(page, s, {1, 7, 2}), 0);
  // A study that cannot be read is passed over.
  s.files[5] = Bytes(450, 0);
  s.files[5][32] = 3;
  EXPECT_EQ(recognise(page, s, {5, 2}), 2);
}

TEST_F(StudyMatch, AStudyOfNoStepsLoadsOnlyItsHeader) {
  Studies s;
  s.files[1] = study_file({end_record()}, 0);
  s.files[2] = study_file({end_record()}, 250);  // counts above 200 are 200; the end record stops the load
  StudyBuffer b;
  ASSERT_EQ(load_study_bytes(s.files[1], b), 0);
  EXPECT_EQ(b.loaded, 1);
  ASSERT_EQ(load_study_bytes(s.files[2], b), 0);
  EXPECT_EQ(b.loaded, 2);
  const Bytes page = page_bytes({{}, {}, ""});
  EXPECT_EQ(recognise(page, s, {1}), 0) << "no end record: the header matcher fails it";
  EXPECT_EQ(recognise(page, s, {1, 2}), 2);
}

TEST_F(StudyMatch, EachElementNeedsARecordOfItsOwn) {
  Studies s;
  s.files[1] = study_file({doppler_panel(100, 200, "L"), end_record()});
  s.files[2] = study_file({doppler_panel(100, 200, "L"), doppler_panel(100, 200, "L"), end_record()});
  Bytes page = page_bytes({{{{100, 200}, "L"}, {{100, 200}, "L"}}, {}, ""});
  // Both panels are letter A's position: only panel 0 has the letter 'A'.
  s.files[2] = study_file({doppler_panel(100, 200, "L"), end_record()});
  StudyRecord second = doppler_panel(100, 200, "L");
  second.bytes[32] = 'B';
  s.files[3] = study_file({doppler_panel(100, 200, "L"), second, end_record()});
  EXPECT_EQ(recognise(page, s, {1, 2}), 0) << "two panels, one record";
  EXPECT_EQ(recognise(page, s, {1, 2, 3}), 3);
}

TEST_F(StudyMatch, ChangedTemplatesAreAnotherStudy) {
  Studies s;
  s.files[1] = study_file({doppler_panel(100, 200, "RIGHT CCA"), end_record()});
  s.files[2] = study_file({doppler_panel(100, 200, "RIGHT ICA"), end_record()});
  EXPECT_EQ(recognise(page_bytes({{{{100, 200}, "RIGHT ICA"}}, {}, ""}), s, {1, 2}), 2);
  EXPECT_EQ(recognise(page_bytes({{{{100, 200}, "LEFT ICA"}}, {}, ""}), s, {1, 2}), 0);
}

TEST_F(StudyMatch, TextComparisonsStayInsideTheRecord) {
  // A type 3 record's text at 198 fills the record to its end: 102 bytes.
  StudyRecord title = record(3);
  put16(title, 32, 300);
  put16(title, 34, 100);
  const std::string text102(102, 'T');
  put_text(title, 198, text102);
  Studies s;
  s.files[1] = study_file({title, end_record()});
  EXPECT_EQ(recognise(page_bytes({{}, {{{300, 100}, text102}}, ""}), s, {1}), 1);
  // 134 characters that begin with the record's 102: never compared past it.
  EXPECT_EQ(recognise(page_bytes({{}, {{{300, 100}, text102 + std::string(32, 'T')}}, ""}), s, {1}), 0);
  EXPECT_FALSE(rec_text_equals(title, 198, text102 + "T"));
  EXPECT_EQ(rec_text(title, 198, 134).size(), 102u);
  EXPECT_EQ(rec_s16(title, 299), 0) << "a word that would leave the record";
  EXPECT_EQ(rec_u8(title, 300), 0);
}

TEST_F(StudyMatch, ABlockChainThatPointsBackEnds) {
  Studies s;
  StudyRecord line = record(20);
  s.files[1] = study_file({line, end_record()});
  PageFile p;
  p.header.mark[0] = kPageMark1;
  p.header.mark[1] = kPageMark2;
  p.vectors.push_back(PageVector {});
  Bytes page;
  ASSERT_EQ(page_image(p, page), kPageWritten);
  // The lines block's next pointer made to point at the block itself.
  std::int32_t block = 0;
  std::memcpy(&block, page.data() + offsetof(PageHeader, block_offset), 4);
  ASSERT_GT(block, 0);
  std::memcpy(page.data() + block + 4, &block, 4);
  const int found = recognise(page, s, {1});
  EXPECT_TRUE(found == 0 || found == 1);
}

struct TemplateCase {
  TemplateRule rule;
  const char* label;
  const char* templ;
  bool gain;
  bool matches;
};

TEST(LabelTemplate, RulesAbAndC) {
  const TemplateCase cases[] = {
      {TemplateRule::A, "RIGHT CCA", "RIGHT CCA", false, true},
      {TemplateRule::A, "RIGHT CCA", "RIGHT ICA", false, false},
      {TemplateRule::A, "\x02RIGHT", "\x01RIGHT", false, true},        // below 8 skips one
      {TemplateRule::A, "G:5 X", "\x09X", false, false},               // 9 skips 3 without gain text
      {TemplateRule::A, "G:5X", "\x09X", false, true},
      {TemplateRule::A, "Gain 10.0 dB X", "\x09" "X", true, false},   // 14 with gain text
      {TemplateRule::A, "Gain 10.0 dB, X", "\x09X", true, true},
      {TemplateRule::A, "\x03\x01Gain 10.0 dB, X", "\x09X", true, true},  // a control first: 2 more
      {TemplateRule::A, "25mX", "\x0AX", false, true},                 // 10: 3 past text
      {TemplateRule::A, "\x01" "25mmX", "\x0CX", false, true},        // 12: 5 past a control
      {TemplateRule::A, "abX", "\x0BX", false, true},                  // 11: 2
      {TemplateRule::B, "5xY", "\x09Y", false, false},
      {TemplateRule::B, "5x Y", "\x09" " Y", false, false},
      {TemplateRule::B, "5xYZ", "\x09Z", false, true},
      {TemplateRule::B, "5x YZ", "\x09YZ", false, true},
      {TemplateRule::B, "\x01" "2345Z", "\x09Z", false, true},        // 9 after a control: 5
      {TemplateRule::C, "8MHzX", "\x0DX", false, false},               // 13 skips one
      {TemplateRule::C, "8X", "\x0DX", false, true},
      {TemplateRule::C, "G:5X", "\x09X", false, true},
      {TemplateRule::C, "Gain 10dBX", "\x09X", true, true},           // 9 with gain text: 9
      {TemplateRule::C, "Gain 10dBX", "\x09X", false, false},
      {TemplateRule::C, "\x01\x01Gain 10dBX", "\x09X", true, true},  // and 2 more after a control
      // The template may outrun the label, never the other way round.
      {TemplateRule::A, "AB", "ABCDEF", false, false},
      {TemplateRule::A, "ABCDEF", "AB", false, true},
      {TemplateRule::B, "", "", false, true},
  };
  for (const TemplateCase& c : cases)
    EXPECT_EQ(match_label_template(c.rule, c.label, c.templ, c.gain), c.matches)
        << static_cast<int>(c.rule) << " [" << c.label << "] [" << c.templ << "]";
}

}  // namespace
