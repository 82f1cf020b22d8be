// VelmMWL's reading of worklist answers (as dcmdump prints them) and the result
// files it leaves for the worklist screen: <n>.scr (the list line), <n>.inf
// (TAG, DESCRIPTION, VALUE records), <n>.imp (import.dat records) and <n>.exp
// (Tag=value lines for the DICOM sender).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmmwl {

// One element line of a dump: "(gggg,eeee) VR [value]  # ...", at any depth.
struct DumpItem {
  std::string tag;  // "gggg,eeee", lower case as printed
  std::string vr;
  std::string value;  // empty when the dump shows none
};
std::optional<DumpItem> parse_dcmdump_line(std::string_view line);

// The parts of one worklist entry the instrument uses.
struct WorklistAnswer {
  std::string name;       // "FAMILY, GIVEN MIDDLE", see patient_name
  std::string id;
  std::string date;       // scheduled procedure step start date, YYYYMMDD
  std::string birth_date;
  std::string sex;
  std::string accession;
  std::string referring;
  std::string procedure;
  std::string study_uid;
  std::vector<DumpItem> items;  // every element, for the details file
};
// The first occurrence of each element of a whole dump (text of many lines).
WorklistAnswer read_answer(std::string_view dump);

// A person name as the instrument writes names, keeping every component: the
// family name, a comma, the given and middle names separated by a blank, then
// prefix and suffix as further comma parts in DICOM's order (an empty part only
// where a suffix needs its place). "SMITH^JOHN^^^" -> "SMITH, JOHN",
// "OBRIEN^MARY^ANN" -> "OBRIEN, MARY ANN", "SMITH^JOHN^A^DR^JR" -> "SMITH, JOHN A,
// DR, JR". Only the alphabetic group is read.
std::string patient_name(std::string_view person_name);

// What went wrong in a failed query, from the query tool's messages: "connection
// refused", "no such host", "timed out", "association rejected", "host
// unreachable", else the text of its last error line, else "".
std::string query_failure_cause(std::string_view messages);
// The query tool's last error or fatal line without its "E: " or "F: ", or "".
std::string last_error_line(std::string_view messages);

std::string scr_line(const WorklistAnswer& a);               // 80 bytes
std::string inf_records(const WorklistAnswer& a);            // 80-byte records
std::vector<std::uint8_t> imp_records(const WorklistAnswer& a);  // 8 x 4920 bytes
std::string exp_text(const WorklistAnswer& a);

// An 80-byte query.err record "*ERROR*\263" + reason.
std::string error_record(std::string_view reason);
// As many such records as a longer text needs, each broken after a blank where
// one is, so that the pager shows the whole text.
std::string error_records(std::string_view text);

// The worklist keys a button may fill, by name: "gggg,eeee" as findscu takes it
// (a scheduled step's elements with their sequence path), or "" when unknown.
std::string key_path(std::string_view name);

}  // namespace velmmwl
