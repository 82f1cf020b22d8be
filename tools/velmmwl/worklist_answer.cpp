/*
 * Turns dcmdump's text for one worklist answer into the contents of the entry's result files, and
 * the query tool's messages into error records. read_answer comes first: it parses the dump line
 * by line into a flat list of items, whatever their sequence depth, and picks the named fields
 * from that list. The functions that build the files then only read the finished WorklistAnswer.
 * Screen and error records have a fixed width in bytes, so texts are cut or padded to keep the
 * columns in place.
 */
#include "tools/velmmwl/worklist_answer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace velmmwl {

namespace {

constexpr std::size_t kRecordSize = 80;
constexpr std::size_t kImportRecordSize = 4920;

struct Known {
  const char* tag;
  const char* description;
};
// Tags are in lower case here because parse_dcmdump_line lowers them before they are compared.
constexpr Known kDescriptions[] = {
    {"0008,0050", "Accession Number"},
    {"0008,0060", "Modality"},
    {"0008,0090", "Referring Physician's Name"},
    {"0010,0010", "Patient's Name"},
    {"0010,0020", "Patient ID"},
    {"0010,0030", "Patient's Birth Date"},
    {"0010,0040", "Patient's Sex"},
    {"0020,000d", "Study Instance UID"},
    {"0032,1060", "Requested Procedure Description"},
    {"0040,0001", "Scheduled Station AE Title"},
    {"0040,0002", "Scheduled Procedure Step Start Date"},
    {"0040,0003", "Scheduled Procedure Step Start Time"},
    {"0040,0007", "Scheduled Procedure Step Description"},
    {"0040,0100", "Scheduled Procedure Step Sequence"},
};

// Also cuts a text longer than size, since resize works both ways.
std::string padded(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

std::string cut(std::string_view text, std::size_t size) { return std::string(text.substr(0, size)); }

bool hex4(std::string_view s) {
  return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

// Reads by fixed position once the indent is gone: in "(0010,0020) LO [4711] # 4, 1 PatientID" the
// tag starts at 1, the VR at 12 and the rest at 14. Item and delimiter lines carry "na" in place
// of a VR and fail the upper case test.
std::optional<DumpItem> parse_dcmdump_line(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  line.remove_prefix(start);
  // "(gggg,eeee) VR " at least.
  if (line.size() < 15 || line[0] != '(' || line[5] != ',' || line[10] != ')' || line[11] != ' ') return std::nullopt;
  if (!hex4(line.substr(1, 4)) || !hex4(line.substr(6, 4))) return std::nullopt;
  DumpItem item;
  item.tag = std::string(line.substr(1, 9));
  for (char& c : item.tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  item.vr = std::string(line.substr(12, 2));
  if (!std::isupper(static_cast<unsigned char>(item.vr[0])) || !std::isupper(static_cast<unsigned char>(item.vr[1])))
    return std::nullopt;
  const std::string_view rest = line.substr(14);
  // The value runs from the first '[' to the last ']' before the trailing comment. Searching from
  // the back lets a value hold " #" or ']' itself: "[BED #4] # 6, 1 PatientID" gives "BED #4". A
  // line without brackets, such as a sequence, gets an empty value.
  const std::size_t open = rest.find('[');
  const std::size_t comment = rest.rfind(" #");
  if (open != std::string_view::npos && (comment == std::string_view::npos || open < comment)) {
    const std::size_t close = rest.substr(0, comment).rfind(']');
    if (close != std::string_view::npos && close > open) item.value = std::string(rest.substr(open + 1, close - open - 1));
  }
  // The answer's texts end up in fixed text fields: no control characters.
  for (char& c : item.value)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return item;
}

std::string patient_name(std::string_view person_name) {
  std::vector<std::string> parts(1);
  for (char c : person_name.substr(0, person_name.find('='))) {  // the alphabetic group only
    if (c == '^') parts.emplace_back();
    else parts.back() += c;
  }
  // Fixes the count at five, so the indexes below are valid for short names and further components
  // are dropped.
  parts.resize(5);
  for (std::string& p : parts) {
    while (!p.empty() && p.back() == ' ') p.pop_back();
    while (!p.empty() && p.front() == ' ') p.erase(0, 1);
  }
  std::string names = parts[1];
  if (!parts[2].empty()) names += (names.empty() ? "" : " ") + parts[2];
  // The comma parts after the family name, the last ones only while they hold something.
  std::vector<std::string> after = {names, parts[3], parts[4]};
  while (!after.empty() && after.back().empty()) after.pop_back();
  // "DOE^JOHN^A^DR" becomes "DOE, JOHN A, DR". With no given name, "DOE^^^DR" becomes "DOE, , DR":
  // the empty part holds the place, so person_name in hand_off.cpp can still tell the prefix from
  // the given name.
  std::string out = parts[0];
  for (const std::string& p : after) out += ", " + p;
  return out;
}

std::string last_error_line(std::string_view messages) {
  std::string last;
  while (!messages.empty()) {
    const std::size_t end = messages.find('\n');
    std::string_view line = messages.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // dcmtk marks errors with "E: " and fatal errors with "F: ". Later matches overwrite earlier
    // ones, and without a match the result is empty.
    if (line.starts_with("E: ") || line.starts_with("F: ")) last = std::string(line.substr(3));
    if (end == std::string_view::npos) break;
    messages.remove_prefix(end + 1);
  }
  return last;
}

std::string query_failure_cause(std::string_view messages) {
  std::string lower(messages);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Cause {
    const char* found;
    const char* cause;
  };
  static constexpr Cause kCauses[] = {
      {"connection refused", "connection refused"},
      {"unknown host", "no such host"},
      {"name or service not known", "no such host"},
      {"timeout", "timed out"},
      {"timed out", "timed out"},
      {"association rejected", "association rejected"},
      {"no route to host", "host unreachable"},
      {"network is unreachable", "host unreachable"},
  };
  // The order of the table decides, not the order of the messages: if both a refusal and a timeout
  // were logged, the refusal is reported.
  for (const Cause& c : kCauses)
    if (lower.find(c.found) != std::string::npos) return c.cause;
  return last_error_line(messages);
}

WorklistAnswer read_answer(std::string_view dump) {
  WorklistAnswer a;
  // Needs a.items to be filled already. The first item with the tag settles the field even if its
  // value is empty, so later repeats are ignored.
  auto first = [&](const char* tag, std::string& field, bool& set) {
    for (const DumpItem& item : a.items)
      if (item.tag == tag && !set) {
        field = item.value;
        set = true;
      }
  };
  while (!dump.empty()) {
    const std::size_t end = dump.find('\n');
    const std::string_view line = dump.substr(0, end);
    if (auto item = parse_dcmdump_line(line)) a.items.push_back(std::move(*item));
    if (end == std::string_view::npos) break;
    dump.remove_prefix(end + 1);
  }
  bool seen[9] = {};
  std::string person;
  first("0010,0010", person, seen[0]);
  a.name = patient_name(person);
  first("0010,0020", a.id, seen[1]);
  first("0040,0002", a.date, seen[2]);
  first("0010,0030", a.birth_date, seen[3]);
  first("0010,0040", a.sex, seen[4]);
  first("0008,0050", a.accession, seen[5]);
  std::string referring;
  first("0008,0090", referring, seen[6]);
  a.referring = patient_name(referring);
  first("0032,1060", a.procedure, seen[7]);
  // Applies when the requested procedure is absent or empty; the step's own description then
  // stands in.
  if (a.procedure.empty()) {
    bool again = false;
    first("0040,0007", a.procedure, again);
  }
  first("0020,000d", a.study_uid, seen[8]);
  return a;
}

std::string scr_line(const WorklistAnswer& a) {
  char line[kRecordSize + 1];
  // 29 + 1 + 29 + 1 + 20 is 80 bytes. Each width is given twice, to pad short values and to cut
  // long ones.
  std::snprintf(line, sizeof line, "%-29.29s\263%-29.29s\263%-20.20s", a.name.c_str(), a.id.c_str(), a.date.c_str());
  return line;
}

std::string inf_records(const WorklistAnswer& a) {
  std::string out;
  for (const DumpItem& item : a.items) {
    // The file meta group and sequence structure are not the entry's details.
    if (item.vr == "SQ" || item.tag.rfind("fffe", 0) == 0 || item.tag.rfind("0002", 0) == 0) continue;
    const char* description = "";
    for (const Known& k : kDescriptions)
      if (item.tag == k.tag) description = k.description;
    char record[kRecordSize + 1];
    // 9 + 1 + 35 + 1 + 34 fills the 80 bytes again. The records follow each other without line
    // breaks, so a reader depends on this exact size.
    std::snprintf(record, sizeof record, "%-9.9s\263%-35.35s\263%-34.34s", item.tag.c_str(), description,
                  item.value.c_str());
    out += padded(record, kRecordSize);
  }
  return out;
}

std::vector<std::uint8_t> imp_records(const WorklistAnswer& a) {
  // The position in this list is the record number in the file, so reordering it moves the fields.
  // Eight records of 4920 bytes make 39360; each text is cut to 4919 so that a zero byte still
  // ends it.
  const std::string* texts[] = {&a.name, &a.id, &a.date, &a.birth_date, &a.sex, &a.accession, &a.referring, &a.procedure};
  std::vector<std::uint8_t> out(std::size(texts) * kImportRecordSize, 0);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const std::string text = cut(*texts[i], kImportRecordSize - 1);
    std::memcpy(out.data() + i * kImportRecordSize, text.data(), text.size());
  }
  return out;
}

std::string exp_text(const WorklistAnswer& a) {
  // Uses the Tag=value form that parse_exp_lines reads in hand_off.cpp. The values cannot break a
  // line, as control characters became blanks during parsing. A missing UID leaves an empty value,
  // which is_valid_uid refuses.
  return "StudyInstanceUID=" + a.study_uid + "\r\nAccessionNumber=" + a.accession + "\r\n";
}

std::string error_record(std::string_view reason) {
  return padded(cut("*ERROR*\263" + std::string(reason), kRecordSize), kRecordSize);
}

std::string error_records(std::string_view text) {
  constexpr std::size_t kRoom = kRecordSize - 8;  // after "*ERROR*\263"
  std::string out;
  do {
    std::size_t take = std::min(text.size(), kRoom);
    if (take < text.size()) {
      // Looks one character past the room, so a blank right after 72 full characters still counts:
      // take is then 73, and error_record cuts off just that blank. A longer word without a blank
      // is split at 72.
      const std::size_t blank = text.substr(0, take + 1).rfind(' ');
      if (blank != std::string_view::npos && blank > 0) take = blank + 1;
    }
    out += error_record(text.substr(0, take));
    text.remove_prefix(take);
  } while (!text.empty());
  return out;
}

// Names must match exactly, including case. "[0]" leads into the first item of the scheduled step
// sequence, and an empty result makes main refuse the key.
std::string key_path(std::string_view name) {
  struct Key {
    const char* name;
    const char* path;
  };
  static constexpr Key kKeys[] = {
      {"PatientName", "0010,0010"},
      {"PatientID", "0010,0020"},
      {"AccessionNumber", "0008,0050"},
      {"ScheduledProcedureStepStartDate", "0040,0100[0].0040,0002"},
      {"Modality", "0040,0100[0].0008,0060"},
      {"ScheduledStationAETitle", "0040,0100[0].0040,0001"},
  };
  for (const Key& k : kKeys)
    if (name == k.name) return k.path;
  return "";
}

}  // namespace velmmwl
