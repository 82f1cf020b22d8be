// VelmMWL's reading of dcmdump lines and the result files it makes of an answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/velmmwl/worklist_answer.h"

namespace {

using velmmwl::DumpItem;

// One dump line and what the parser should make of it. Where parsed is false the last three fields
// are not looked at.
struct LineCase {
  const char* line;
  bool parsed;
  const char* tag;
  const char* vr;
  const char* value;
};

// Tags come back in lower case and indentation is skipped. The value runs to the last closing
// bracket, so "A]B" stays whole, and a tab in it becomes a blank. A line with no value, or with an
// unclosed one, still parses with an empty value, while a malformed tag or a lower-case VR refuses
// the line.
TEST(WorklistAnswer, ReadsDumpLines) {
  const LineCase cases[] = {
      {"(0010,0010) PN [SMITH^JOHN]                             #  10, 1 PatientName", true, "0010,0010", "PN",
       "SMITH^JOHN"},
      {"    (0040,0002) DA [20261217]                           #   8, 1 ScheduledProcedureStepStartDate", true,
       "0040,0002", "DA", "20261217"},
      {"(0020,000D) UI [1.2.3]                                  #   6, 1 StudyInstanceUID", true, "0020,000d", "UI",
       "1.2.3"},
      {"(0010,0020) LO (no value available)                     #   0, 0 PatientID", true, "0010,0020", "LO", ""},
      {"(0008,0090) PN [A]B]   # 3, 1 ReferringPhysicianName", true, "0008,0090", "PN", "A]B"},
      {"(0040,0100) SQ (Sequence with explicit length #=1)      # 112, 1 ScheduledProcedureStepSequence", true,
       "0040,0100", "SQ", ""},
      {"(0010,0010) PN [a\tb]  # 3, 1 PatientName", true, "0010,0010", "PN", "a b"},
      {"(0010,0010) PN [unclosed   # 3, 1 PatientName", true, "0010,0010", "PN", ""},
      {"# Dicom-File-Format", false, "", "", ""},
      {"", false, "", "", ""},
      {"(0010,001) PN [x]", false, "", "", ""},
      {"(0010,00zz) PN [x]", false, "", "", ""},
      {"(0010,0010) pn [x]", false, "", "", ""},
      {"(0010,0010)", false, "", "", ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto item = velmmwl::parse_dcmdump_line(c.line);
    ASSERT_EQ(item.has_value(), c.parsed);
    // A refused line has nothing more to compare.
    if (!item) continue;
    EXPECT_EQ(item->tag, c.tag);
    EXPECT_EQ(item->vr, c.vr);
    EXPECT_EQ(item->value, c.value);
  }
}

// Given and middle name share one part, joined by a blank, while prefix and suffix each follow a
// comma. An empty prefix before a suffix keeps its comma, so that JR is not taken for a prefix;
// empty components at the end are dropped. Only the group before the equals sign is shown.
TEST(WorklistAnswer, PersonNamesBecomeFamilyCommaGivenKeepingEveryComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"SMITH^JOHN", "SMITH, JOHN"},
      {"SMITH", "SMITH"},
      {"OBRIEN^MARY^ANN", "OBRIEN, MARY ANN"},
      {"SMITH^JOHN^A^DR^", "SMITH, JOHN A, DR"},
      {"SMITH^JOHN^^^JR", "SMITH, JOHN, , JR"},
      {"SMITH^JOHN^A^DR^JR", "SMITH, JOHN A, DR, JR"},
      {"SMITH^^", "SMITH"},
      {"", ""},
      {"SMITH^JOHN=Ideographic", "SMITH, JOHN"},
  };
  for (const auto& [dicom, shown] : cases) EXPECT_EQ(velmmwl::patient_name(dicom), shown) << dicom;
}

// One worklist entry as dcmdump prints it, with the cases that matter to the reader: a meta group
// element, an empty procedure description, and step attributes indented inside a sequence. The
// item and delimiter lines carry the lower-case "na", which is no VR.
const char* const kDump =
    "# Dicom-File-Format\n"
    "(0002,0010) UI =LittleEndianExplicit                    #  20, 1 TransferSyntaxUID\n"
    "(0008,0050) SH [ACC1001]                                #   8, 1 AccessionNumber\n"
    "(0008,0090) PN [WATSON^EMMA]                            #  12, 1 ReferringPhysicianName\n"
    "(0010,0010) PN [SMITH^JOHN]                             #  10, 1 PatientName\n"
    "(0010,0020) LO [V-1001]                                 #   6, 1 PatientID\n"
    "(0010,0030) DA [19600102]                               #   8, 1 PatientBirthDate\n"
    "(0010,0040) CS [M]                                      #   2, 1 PatientSex\n"
    "(0020,000d) UI [1.2.826.1001]                           #  12, 1 StudyInstanceUID\n"
    "(0032,1060) LO (no value available)                     #   0, 0 RequestedProcedureDescription\n"
    "(0040,0100) SQ (Sequence with explicit length #=1)      #  50, 1 ScheduledProcedureStepSequence\n"
    "  (fffe,e000) na (Item with explicit length #=2)        #  48, 1 Item\n"
    "    (0040,0002) DA [20261217]                           #   8, 1 ScheduledProcedureStepStartDate\n"
    "    (0040,0007) LO [Carotid duplex]                     #  14, 1 ScheduledProcedureStepDescription\n"
    "  (fffe,e00d) na (ItemDelimitationItem for re-encoding) #   0, 0 ItemDelimitationItem\n"
    "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.) #   0, 0 SequenceDelimitationItem\n";

TEST(WorklistAnswer, AnAnswerGivesTheListLineRecordsAndExportLines) {
  const velmmwl::WorklistAnswer a = velmmwl::read_answer(kDump);
  const std::string line = velmmwl::scr_line(a);
  // The 80 columns are 29 for the name, a bar, 29 for the ID, a bar, and 20 for the date.
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(0, 29), "SMITH, JOHN                  ");
  EXPECT_EQ(line[29], '\xB3');
  EXPECT_EQ(line.substr(30, 29), "V-1001                       ");
  EXPECT_EQ(line[59], '\xB3');
  EXPECT_EQ(line.substr(60), "20261217            ");

  const auto imp = velmmwl::imp_records(a);
  ASSERT_EQ(imp.size(), 8u * 4920u);
  const char* expected[] = {"SMITH, JOHN", "V-1001", "20261217", "19600102", "M", "ACC1001", "WATSON, EMMA",
                            "Carotid duplex"};  // the step's description stands in for an empty procedure
  for (std::size_t i = 0; i < 8; ++i) {
    const char* record = reinterpret_cast<const char*>(imp.data() + i * 4920);
    // The comparison stops at the first NUL, so it checks the text and that it is terminated, not
    // the filling behind it.
    EXPECT_STREQ(record, expected[i]) << "record " << i + 1;
    // The last byte of a record stays NUL even for the longest text, so a reader can always treat
    // the record as a string.
    EXPECT_EQ(record[4919], '\0');
  }
  // The study's UID and accession number leave as tag=value lines, each closed by CR LF.
  EXPECT_EQ(velmmwl::exp_text(a), "StudyInstanceUID=1.2.826.1001\r\nAccessionNumber=ACC1001\r\n");

  const std::string inf = velmmwl::inf_records(a);
  ASSERT_EQ(inf.size() % 80, 0u);
  EXPECT_EQ(inf.size() / 80, 10u) << "elements without the meta group and the sequence structure";
  // The third record, as elements keep the order of the dump. Its columns are 9 for the tag, 35
  // for the label and 34 for the value with a bar between them, and the name keeps its DICOM
  // carets here.
  EXPECT_EQ(inf.substr(2 * 80, 80),
            "0010,0010\xB3Patient's Name                     \xB3SMITH^JOHN                        ");
}

// Texts that are too long must be cut, never pushed into the next column or record, because the
// files are read by fixed positions.
TEST(WorklistAnswer, LongTextsAreCutToTheirColumns) {
  velmmwl::WorklistAnswer a;
  a.name = std::string(40, 'N');
  a.id = std::string(40, 'I');
  a.date = std::string(40, 'D');
  const std::string line = velmmwl::scr_line(a);
  EXPECT_EQ(line, std::string(29, 'N') + "\xB3" + std::string(29, 'I') + "\xB3" + std::string(20, 'D'));
  a.procedure = std::string(6000, 'p');
  const auto imp = velmmwl::imp_records(a);
  // Of 6000 characters 4919 fit, which leaves one byte of the 4920 for the NUL.
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(imp.data() + 7 * 4920)), 4919u);
  EXPECT_EQ(velmmwl::error_record(std::string(100, 'e')).size(), 80u);
  // The marker and its bar take 8 columns, so 72 are left for the message: 7 for this one and 65
  // blanks.
  EXPECT_EQ(velmmwl::error_record("no peer"), "*ERROR*\xB3no peer" + std::string(65, ' '));
  // A longer text goes on in further records, broken after a blank.
  const std::string tool = "Association Request Failed: 0006:031c TCP Initialization Error: Connection refused";
  const std::string records = velmmwl::error_records(tool);
  ASSERT_EQ(records.size(), 160u);
  // The first 64 characters end in a blank. The next word, "Connection", would run past column 72,
  // so the text breaks before it and its last 18 characters go into the second record.
  EXPECT_EQ(records.substr(0, 80), velmmwl::error_record(tool.substr(0, 64)));
  EXPECT_EQ(records.substr(80), velmmwl::error_record("Connection refused"));
  // With no blank to break at, the text is cut hard at 72, and the other 28 characters follow.
  EXPECT_EQ(velmmwl::error_records(std::string(100, 'x')), velmmwl::error_record(std::string(72, 'x')) +
                                                              velmmwl::error_record(std::string(28, 'x')));
  // An empty message still gives one record, so the file is never empty.
  EXPECT_EQ(velmmwl::error_records(""), velmmwl::error_record(""));
}

// Known causes are looked for in the text and given in short, fixed words. Otherwise the last
// error line stands in, without its letter, and a text with no such line gives an empty cause. The
// rejected association shows the order: its short text wins over the later "F:" line.
TEST(WorklistAnswer, AFailedQueryNamesItsCause) {
  const std::pair<const char*, const char*> cases[] = {
      {"E: Association Request Failed: 0006:031c TCP Initialization Error: Connection refused\n",
       "connection refused"},
      {"E: Association Request Failed: 0006:0320 Attempt to connect to unknown host: x.invalid\n", "no such host"},
      {"E: Association Request Failed: 0006:031a DUL network read timeout\n", "timed out"},
      {"E: Association Request Failed: 0006:031c TCP Initialization Error: Connection timed out\r\n", "timed out"},
      {"F: Association Rejected:\nF:   Result: Rejected Permanent, Source: Service User\n", "association rejected"},
      {"W: a warning\nE: Something else went wrong\nI: done\n", "Something else went wrong"},
      {"nothing said", ""},
  };
  for (const auto& [messages, cause] : cases) EXPECT_EQ(velmmwl::query_failure_cause(messages), cause) << messages;
  // Lines marked E or F count as errors, and the last of them is taken without its prefix and line
  // end. The warning after it is passed over.
  EXPECT_EQ(velmmwl::last_error_line("E: first\r\nF: second\nW: third"), "second");
}

// A key is looked up by its name, and whatever is not in the list gives an empty path. Neither a
// bare tag nor a name with a value attached gets through.
TEST(WorklistAnswer, OnlyKnownKeysArePassed) {
  EXPECT_EQ(velmmwl::key_path("PatientName"), "0010,0010");
  // The start date belongs to the scheduled step, so its path goes through the first item of the
  // sequence 0040,0100.
  EXPECT_EQ(velmmwl::key_path("ScheduledProcedureStepStartDate"), "0040,0100[0].0040,0002");
  EXPECT_EQ(velmmwl::key_path("0010,0010"), "");
  EXPECT_EQ(velmmwl::key_path("PatientName=x"), "");
}

}  // namespace
