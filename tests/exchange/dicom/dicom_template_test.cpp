#include "exchange/dicom/dicom_template.h"

#include "tests/exchange/dicom/dicom_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Field slots filled as the export record fills them: strings back to back.
class Fields : public DicomFieldSource {
 public:
  Fields() : bytes_(kDicomFields * kDicomSlotSize, 0) {}
  void set(int field, std::initializer_list<std::string_view> strings) {
    std::uint8_t* slot = bytes_.data() + (field - 1) * kDicomSlotSize;
    std::size_t at = 0;
    for (std::string_view s : strings) {
      for (char c : s) slot[at++] = static_cast<std::uint8_t>(c);
      slot[at++] = 0;
    }
  }
  void set_byte(int field, std::size_t at, char c) { bytes_[(field - 1) * kDicomSlotSize + at] = static_cast<std::uint8_t>(c); }
  void fill(int field, char c) {
    for (std::size_t i = 0; i < kDicomSlotSize; ++i) set_byte(field, i, c);
  }
  std::span<const std::uint8_t, kDicomSlotSize> field_slot(int field) const override {
    if (field < 1 || field > kDicomFields) ADD_FAILURE() << "field " << field << " read";
    return std::span<const std::uint8_t, kDicomSlotSize>(bytes_.data() + (field - 1) * kDicomSlotSize,
                                                          kDicomSlotSize);
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

Fields patient() {
  Fields f;
  f.set(201, {"SMITH JOHN"});
  f.set(202, {"0042-7"});
  f.set(203, {"03/07/2025"});
  f.set(204, {"02:05 PM"});
  f.set_byte(204, 20, '1');
  f.set_byte(204, 21, '4');
  f.set(12, {"Right ABI", "1.02", "A3", "C4", "V5", "P6"});
  f.set(13, {"09/1"});  // shorter than its picture
  return f;
}

TEST(DicomTemplateText, EscapesFieldsAndPictures) {
  const Fields f = patient();
  const struct {
    const char* text;
    const char* out;
  } cases[] = {
      {"~G201 ~D203MM/DD/YYYY ~T204GG:MM P", "SMITH JOHN 03/07/2025 14:05 P"},
      {"~T204HH:MM P.", "02:05 P."},
      {"~T204H:MM PHM", "0:05 P2M"},  // one H leaves the picture open until the second
      {"~211x", "x"},
      {"~0x", "x"},
      {"~2561y", "y"},          // any number of digits, capped: still outside
      {"~99999999999999z", "z"},
      {"a~~b", "a~b"},
      {"~X~Q", "XQ"},
      {"[~202]", "[0042-7]"},
      {"~12|~S12|~A12|~C12|~V12|~P12|", "Right ABI|1.02|A3|C4|V5|P6|"},
      {"~G12~G202.", "Right ABI0042-7."},  // the pending '~' starts the next escape
      {"~211~202.", "0042-7."},
      {"~G", ""},                         // unfinished at the end: dropped
      {"~G201", ""},
      {"~D203MM/DD", "03/07"},            // unfinished picture: what was written stays
      {"~D203YYYY-MM-DD!", "2025-03-07!"},
      {"~D203MM~202.", "030042-7."},        // '~' ends a picture and starts an escape
      {"~D13MM/DD/YYYY.", "09/1/."},       // NUL bytes of a short text are not written
      {"~D203MMMM/DD/YYYY", "03/07/2025"}, // extra M after the two: nothing more
      {"~Gx", "x"},
      {"~", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    expand_dicom_template(c.text, f, out);
    EXPECT_EQ(out, c.out) << c.text;
  }
}

// A slot without a terminator: the string ends with the slot.
TEST(DicomTemplateText, AStringRunningToTheSlotEndStopsThere) {
  Fields f;
  f.fill(5, 'Q');
  std::string out;
  expand_dicom_template("<~5>~S5.", f, out);
  EXPECT_EQ(out, "<" + std::string(kDicomSlotSize, 'Q') + ">.");
}

// Fed in pieces, the expander gives what one pass over the whole text gives.
TEST(DicomTemplateText, StateCarriesAcrossPieces) {
  const Fields f = patient();
  const std::string text = "Name: ~G201\r\nExam: ~D203MM/DD/YYYY ~T204GG:MM P~~\r\n";
  std::string whole;
  expand_dicom_template(text, f, whole);
  for (std::size_t split = 0; split <= text.size(); ++split) {
    DicomTemplate t(f);
    std::string out;
    for (char c : text.substr(0, split)) t.put(c, out);
    for (char c : text.substr(split)) t.put(c, out);
    t.finish();
    EXPECT_EQ(out, whole) << split;
  }
  EXPECT_EQ(whole, "Name: SMITH JOHN\r\nExam: 03/07/2025 14:05 P~\r\n");
}

// The record's selection bytes choose the templates; template 0 always goes,
// a missing one is skipped, and the record's own slots fill them.
using DicomTemplateFiles = dicomtest::DicomEndTest;

TEST_F(DicomTemplateFiles, TheRecordsSelectedTemplatesAreExpandedInOrder) {
  std::array<std::uint8_t, kDicomRecordSize> record {};
  const std::string name = "SMITH JOHN";
  std::copy(name.begin(), name.end(), record.begin());
  auto set_slot = [&](int field, std::string_view text) {
    std::copy(text.begin(), text.end(), record.begin() + kDicomSlotsAt + kDicomSlotSize * (field - 1));
  };
  set_slot(201, name);
  set_slot(12, "1.02");
  set_slot(210, "Arterial Doppler");
  record[kDicomSelectionAt + 3] = '3';
  record[kDicomSelectionAt + 5] = '5';
  root.write("c/programs/DICOM0.CFG", "Patient: ~G201\r\n");
  root.write("c/programs/dicom3.cfg", "ABI ~12 (~210)\r\n");
  root.write("c/programs/DICOM4.CFG", "never selected\r\n");
  std::string out;
  expand_selected_templates(record, out);
  EXPECT_EQ(out, "Patient: SMITH JOHN\r\nABI 1.02 (Arterial Doppler)\r\n");

  std::filesystem::remove(root.file("c/programs/DICOM0.CFG"));
  out.clear();
  expand_selected_templates(record, out);
  EXPECT_EQ(out, "ABI 1.02 (Arterial Doppler)\r\n");
}

}  // namespace
