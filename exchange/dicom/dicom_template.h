// The DICOM export's text templates: C:\PROGRAMS\DICOM<d>.CFG expanded over a
// patient's export record into the page's <N>.txt, which the sender puts into the
// object's comments. One pass, one character at a time:
//   ~~         a tilde              ~X   X (the tilde dropped)
//   ~<n>, ~G<n> ~S<n> ~A<n> ~C<n> ~V<n> ~P<n>
//              string 1..6 of field n (1..210); another n writes nothing
//   ~D<n>MM/DD/YYYY   the field's date, picture characters M, D, Y
//   ~T<n>HH:MM P      the field's time: H, M, P (A or P) and G (24-hour hour)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "exchange/frame/export_record.h"

inline constexpr int kDicomFields = kDicomRecord.slots;
inline constexpr std::size_t kDicomSlotSize = kExportSlotSize;

// The field slots the expander reads (1..210, 81 bytes each: consecutive
// NUL-terminated strings). The export record offers them.
class DicomFieldSource {
 public:
  virtual ~DicomFieldSource() = default;
  virtual std::span<const std::uint8_t, kDicomSlotSize> field_slot(int field) const = 0;
};

// The expander's state between characters, so that a template can be fed as it
// is read.
class DicomTemplate {
 public:
  explicit DicomTemplate(const DicomFieldSource& fields) : fields_(fields) {}
  void put(char c, std::string& out);
  // The end of the template: an unfinished escape or picture is dropped.
  void finish();

 private:
  enum class State { kText, kEscape, kNumber, kDate, kTime };
  void end_escape(char pending, std::string& out);
  void picture_char(char c, std::string& out);
  void slot_char(std::size_t position, std::string& out) const;

  const DicomFieldSource& fields_;
  State state_ = State::kText;
  char letter_ = 0;
  int number_ = 0;
  int counts_[4] {};  // date: M D Y; time: H M P G
};

// The whole template text expanded and appended to `out`.
void expand_dicom_template(std::string_view text, const DicomFieldSource& fields, std::string& out);

// A DICOM export record's own bytes as field slots: the name key (30 bytes), ten
// template selection bytes, then the 210 slots.
inline constexpr std::size_t kDicomRecordSize = kDicomRecord.size;
inline constexpr std::size_t kDicomSelectionAt = kExportSelectionAt;
inline constexpr std::size_t kDicomSlotsAt = kExportSlotsAt;
class DicomRecordFields : public DicomFieldSource {
 public:
  // `record` holds kDicomRecordSize bytes and outlives this view.
  explicit DicomRecordFields(std::span<const std::uint8_t> record) : record_(record) {}
  std::span<const std::uint8_t, kDicomSlotSize> field_slot(int field) const override;

 private:
  std::span<const std::uint8_t> record_;
};

// Appends to `out` the templates C:\PROGRAMS\DICOM<d>.CFG of each template d the
// record selects (a non-zero selection byte; template 0 always), in order of d; a
// missing template is skipped. `read_template` gives a template's text by DOS path
// (nothing when missing); by default the file itself.
using DicomTemplateReader = std::optional<std::string> (*)(const std::string& dos_path);
std::optional<std::string> read_dicom_template_file(const std::string& dos_path);
void expand_selected_templates(std::span<const std::uint8_t, kDicomRecordSize> record, std::string& out,
                               DicomTemplateReader read_template = read_dicom_template_file);
