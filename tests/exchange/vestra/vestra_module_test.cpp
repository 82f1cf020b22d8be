// VESTRA as the export screen runs it: a call per temporary patient through the
// dispatcher, what each call adds to c:\temp\freedata (read back by the
// independent decoder), the results that end a call, and END's records.
#include "exchange/vestra/vestra.h"
#include "exchange/vestra/vestra_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/crash_points.h"
#include "kit/folder_guard.h"
#include "app/program_table.h"
#include "tests/support/crash_harness.h"
#include "tests/support/crash_trees.h"
#include "tests/pages/builder/iproc_fixture.h"
#include "tests/support/demo_samples.h"
#include "tests/support/outside_tools.h"
#include "tools/q7gen/study_text.h"

namespace iproc_test {
namespace {

constexpr std::uint8_t kRightPostTibial = 17;  // export byte: location 16
constexpr std::uint8_t kRightBrachialSlot = 128;
const char* const kOut = "C:\\EXPORT\\VESTRA\\";

// What the decoder prints for a stream or a folder of records, one item a line.
std::vector<std::string> decode(const std::string& mode, const std::string& path) {
  return q7test::output_lines({Q7_PYTHON, Q7_VESTRA_DECODE_PY, mode, path});
}

// The decoder's run line for a capture's window, worked out here from the test
// file: samples above 255 are 255 (exactly 256) or 0.
std::string expected_run(const TestCapture& t) {
  // The window leaves out its start and includes its end: start 99 and end 219 give samples 100 to
  // 219, so n=120. The stream's base is the file's baseline plus 128, so 20 becomes 148. Sample
  // 256 becomes ff, but 300 becomes 00.
  std::string hex;
  int n = 0;
  char two[3];
  for (int i = t.window_start + 1; i <= t.window_end; ++i) {
    // A window may start before the first sample. With start -3 the indexes -2 and -1 are passed
    // over and not counted, so the run begins at sample 0.
    if (i < 0) continue;
    const int v = t.channel1[i];
    std::snprintf(two, sizeof two, "%02x", v < 256 ? v & 0xFF : (v == 256 ? 255 : 0));
    hex += two;
    ++n;
  }
  return "RUN base=" + std::to_string((t.baseline + 128) & 0xFF) + " n=" + std::to_string(n) + " marks= samples=" + hex;
}

// Holds just for the Doppler step add_patient() writes: probe 15, gain 5 and sweep rate 2 appear
// here as 8 MHZ DOPPLER, "3  " and "5 ". The id is the page text from vestradb, not the patient's
// ID.
std::string wave_line(const std::string& id) {
  return "WAVE I.D.:" + id +
         "|TEST:DOPPLER WAVEFORM|LOC.:RIGHT POST TIBIAL|PRBE:8 MHZ DOPPLER|GAIN:3  |SPD.:5 "
         "|DATE:12/13/94|TIME:04:38 PM  |FAC.:Facility";
}

// The study has one pressure step, the right brachial, so the left side and all the lower rows
// stay blank. The caller passes `right` already padded to three characters, as in " 45".
std::string brachial_block(const std::string& id, const std::string& right) {
  return "PRES I.D.:" + id +
         "|TEST:ABI/SEG. PRESS.|DATE:12/13/94|TIME:04:38 PM  |FAC.:Facility|RIGHT           LEFT|  " + right +
         "  BRACHIAL     |      HIGH THIGH    |      ABOVE KNEE    |      BELOW KNEE    |      ANKLE P.T.    |"
         "      ANKLE D.P.    ";
}

// A pressure slot's text worked out from a test file: the label, else the cuff
// where the window ends, right-aligned in three characters.
std::string slot_text(const TestCapture& t) {
  // The label may fill its array with no closing NUL, hence strnlen.
  std::string v(t.output_label, strnlen(t.output_label, sizeof t.output_label));
  if (v.empty()) v = t.channel2[t.window_end] > 999 ? "***" : std::to_string(t.channel2[t.window_end]);
  // One leading blank is dropped only when the text is too long: " 120" becomes "120", while " 98"
  // keeps its blank. What is still too long is then cut to three characters.
  if (v.size() > 3 && v[0] == ' ') v.erase(0, 1);
  v.resize(std::min<std::size_t>(v.size(), 3));
  return std::string(3 - v.size(), ' ') + v;
}

// The 8 is the length of "samples=". Records carry the same sample bytes as the stream, so one
// calculation serves both expectations.
std::string sample_hex(const TestCapture& t) {
  const std::string run = expected_run(t);
  return run.substr(run.find("samples=") + 8);
}

// Runs the module on study 20, which has a right posterior tibial Doppler, a right brachial
// pressure and a text page. A test adds patients, calls run() for each page and then for END.END,
// and compares the stream or the records with values worked out from the same test files.
class VestraModule : public IprocTest {
 protected:
  void SetUp() override {
    IprocTest::SetUp();
    // The builtin programs have to be installed before the first run(), which reaches VESTRA by
    // its program path.
    install_builtin_programs();
    host::arm_crash_points({});
    root.mkdir("c/temp");
    root.mkdir("c/export/vestra");
    // The order of the steps fixes the test file names: step 1 of patient 3 is 1.3, step 2 is 2.3.
    // The text page is step 3 and gets no test file from add_patient().
    q7test::StudyBuilder study("Leg arteries");
    DopplerStepRecord pt = doppler("RIGHT ", "Post Tibial");
    pt.export_field = kRightPostTibial;
    OnePresStepRecord brachial {};
    brachial.type = kTestOnePres;
    brachial.mark = 1;
    brachial.export_field = kRightBrachialSlot;
    TextPageRecord text {};  // a type VESTRA writes nothing for
    text.type = kRecordText;
    text.export_field = 3;
    study.add(pt).add(brachial).add(text).add(end_record());
    write_study(20, study);
  }
  void TearDown() override { host::arm_crash_points({}); }

  // Makes a page header and two test files for patient n. The patient number is also the seed of
  // the trace. An empty label leaves output_label out, so the pressure slot has to come from the
  // cuff value where the window ends.
  void add_patient(int n, const std::string& name, const std::string& id, const std::string& label) {
    std::string t = "patient = " + std::to_string(n) + "\nstudy = 20\ncreated = " + std::to_string(kExam) +
                    "\nname = \"" + name + "\"\nid = \"" + id + "\"\nexam_date = \"05/19/2008 08:00 AM\"\n" +
                    "step = 1\ntrace = doppler\nsamples = 400\nwindow = 120\nprobe = 15\ngain = 5\nsweep_rate = 2\n"
                    "baseline = 20\nseed = " + std::to_string(n) + "\n" +
                    "step = 2\ntrace = pressure\nsystolic = 120\ncuff = 180\nsamples = 1000\nwindow_end = systolic\n"
                    "sweep_rate = 2\nbaseline = 64\namplitude = 60\n";
    if (!label.empty()) t += "output_label = \"" + label + "\"\n";
    std::vector<q7gen::PatientFile> files;
    std::string error;
    ASSERT_TRUE(q7gen::patient_from_text(t, files, error)) << error;
    for (const q7gen::PatientFile& f : files) root.write("c/data/" + f.name, f.bytes);
  }

  int run(const std::string& page, std::uint8_t code = 0) {
    return run_export_module(page, {"C:\\KESP\\VESTRA", kOut, code});
  }

  // A missing file reads as empty bytes, so a test can compare the stream before and after a call
  // without first asking whether it exists.
  Bytes freedata() const { return root.exists("c/temp/freedata") ? root.read("c/temp/freedata") : Bytes {}; }
  std::vector<std::string> stream() const { return decode("stream", root.file("c/temp/freedata")); }
};

TEST_F(VestraModule, OnePatientGoesIntoTheStreamAndEndMakesItsRecord) {
  add_patient(1, "SMITH JOHN", "4711", "120");
  ASSERT_EQ(run("1.PDF"), 0);
  const TestCapture pt = capture("1.1");
  // A run comes before the header that describes it, and the pressure block follows. The stream
  // names the patient as 1.pdf; the ID 4711 and the name turn up only in END's record.
  EXPECT_EQ(stream(), (std::vector<std::string> {expected_run(pt), wave_line("1.pdf"), brachial_block("1.pdf", "120")}));
  struct stat st {};
  ASSERT_EQ(::stat(root.file("c/temp/freedata").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(root.read("c/temp/vestradb").size(), 43u);

  ASSERT_EQ(run("END.END"), 0);
  // END removes both temporary files when it succeeds, so the next batch starts with no stream and
  // no entries.
  EXPECT_FALSE(root.exists("c/temp/freedata"));
  EXPECT_FALSE(root.exists("c/temp/vestradb"));
  const std::vector<std::string> record = decode("folder", root.file("c/export/vestra"));
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record[0], "FILE 1");
  EXPECT_EQ(record[1], "CODE 5") << "ABI pressures and a lower-leg Doppler make one test";
  EXPECT_EQ(record[2], "ID 4711");
  EXPECT_EQ(record[3], "NAME SMITH JOHN");
  std::string block, pressures;
  for (const std::string& l : record) {
    if (l.starts_with("BLOCK ")) block = l;
    if (l.starts_with("PRESSURES ")) pressures = l;
  }
  EXPECT_TRUE(pressures.starts_with("PRESSURES 120|")) << pressures;
  const std::string run_line = expected_run(pt);
  // The position is the location less 13, so 16 gives 3. The base is 20 again, although the stream
  // carried 148.
  EXPECT_EQ(block, "BLOCK 3 test=5 loc=16 prbe=4 gain=5 spd=2 m1=0 m2=0 n=120 base=20 samples=" + run_line.substr(run_line.find("samples=") + 8));
}

// The demo's ABI and segmental PVR patients, as the README tells a new user to
// export them: one record per study, their pressures and waveforms those of the
// patients' test files.
TEST_F(VestraModule, TheSamplePatientsBecomeOneRecordEach) {
  // An ASSERT inside a helper leaves only the helper. The wrapper makes the test itself stop when
  // a demo file could not be written.
  for (int study : {10, 12}) ASSERT_NO_FATAL_FAILURE(q7test::write_demo_study(root, study));
  for (const char* patient : {"abi.txt", "segmental_pvr.txt"})
    ASSERT_NO_FATAL_FAILURE(q7test::write_demo_patient(root, patient));
  root.mkdir("c/kesp");
  // INFNAME and INFID in the records come from this file. The name is common to the laboratory,
  // while the ID differs with the test code: ABI for code 2, LE SEG PVR for code 4.
  root.write("c/kesp/default.inf", q7test::source_text("tools/demo/kesp/default.inf"));
  ASSERT_EQ(run("3.PDF"), 0);
  ASSERT_EQ(run("2.PDF"), 0);
  ASSERT_EQ(run("END.END"), 0);

  const std::vector<std::string> lines = decode("folder", root.file("c/export/vestra"));
  std::vector<std::vector<std::string>> records;
  for (const std::string& l : lines) {
    if (l.starts_with("FILE ")) records.emplace_back();
    if (!records.empty()) records.back().push_back(l);
  }
  ASSERT_EQ(records.size(), 2u) << ::testing::PrintToString(lines);
  // A missing line gives "(none)", so the comparison fails with a readable text. The blank after
  // the key keeps a longer key that begins alike from matching.
  const auto line = [](const std::vector<std::string>& r, const std::string& key) {
    for (const std::string& l : r)
      if (l.starts_with(key + " ")) return l.substr(key.size() + 1);
    return std::string("(none)");
  };
  // The records are told apart by their code, so the test does not depend on which of them END
  // writes first.
  const std::vector<std::string>& abi = line(records[0], "CODE") == "2" ? records[0] : records[1];
  const std::vector<std::string>& pvr = &abi == &records[0] ? records[1] : records[0];

  // Brachial, posterior tibial and dorsalis pedis, right then left.
  const std::string blank = "   ";
  // Twelve slots in right and left pairs: brachial, six blanks, posterior tibial, dorsalis pedis.
  // The study measures the whole right ankle before the left, so the steps are taken in the order
  // 1, 2, 3, 5, 4, 6.
  std::string pressures = slot_text(capture("1.3")) + "|" + slot_text(capture("2.3"));
  for (int i = 0; i < 6; ++i) pressures += "|" + blank;
  pressures += "|" + slot_text(capture("3.3")) + "|" + slot_text(capture("5.3")) + "|" + slot_text(capture("4.3")) +
               "|" + slot_text(capture("6.3"));
  EXPECT_EQ(line(abi, "CODE"), "2");
  EXPECT_EQ(line(abi, "NAME"), "BROWN ROBERT");
  EXPECT_EQ(line(abi, "ID"), "0815-2008");
  EXPECT_EQ(line(abi, "INFNAME"), "DEMO VASCULAR LAB");
  EXPECT_EQ(line(abi, "INFID"), "ABI");
  EXPECT_EQ(line(abi, "PRESSURES"), pressures);

  EXPECT_EQ(line(pvr, "CODE"), "4");
  EXPECT_EQ(line(pvr, "NAME"), "DOE JANE");
  EXPECT_EQ(line(pvr, "INFID"), "LE SEG PVR");
  // Steps right and left by level: thigh, calf (below knee), ankle, metatarsal.
  const int locations[8] = {33, 38, 35, 40, 36, 41, 37, 42};
  std::vector<std::string> blocks, expected;
  for (const std::string& l : pvr)
    if (l.starts_with("BLOCK ")) blocks.push_back(l);
  for (int step = 1; step <= 8; ++step) {
    const TestCapture t = capture(std::to_string(step) + ".2");
    const int loc = locations[step - 1];
    // The position is the location less 33, so the eight steps land at 0, 5, 2, 7, 3, 8, 4 and 9.
    // For these waveforms m1 is the cuff value where the window ends.
    expected.push_back("BLOCK " + std::to_string(loc - 33) + " test=8 loc=" + std::to_string(loc) +
                       " prbe=2 gain=5 spd=0 m1=" + std::to_string(t.channel2[t.window_end]) +
                       " m2=0 n=296 base=40 samples=" + sample_hex(t));
  }
  // The steps alternate between right and left, but the decoder's blocks are expected by position.
  // The number starts after "BLOCK ", six characters in, and stoi stops at the next blank.
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(a.substr(6)) < std::stoi(b.substr(6));
  });
  EXPECT_EQ(blocks, expected);
}

// The demo's lower-extremity Doppler patient: one Doppler test (3), a block per
// artery at its location's place, probe, gain and speed mapped from the test file.
TEST_F(VestraModule, TheSampleLegDopplerPatientBecomesADopplerTest) {
  ASSERT_NO_FATAL_FAILURE(q7test::write_demo_study(root, 14));
  ASSERT_NO_FATAL_FAILURE(q7test::write_demo_patient(root, "le_arterial.txt"));
  ASSERT_EQ(run("6.PDF"), 0);
  ASSERT_EQ(run("END.END"), 0);

  const std::vector<std::string> lines = decode("folder", root.file("c/export/vestra"));
  std::vector<std::string> blocks, expected;
  for (const std::string& l : lines)
    if (l.starts_with("BLOCK ")) blocks.push_back(l);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CODE 3"), lines.end()) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("FILE "); }), 1);
  // Indexed by the test file's gain, 0 to 10. The three lowest settings share one code, so gains
  // 0, 1 and 2 all give 8 + 9 = 17, and gain 10 gives 9.
  const int gains[] = {8, 8, 8, 7, 6, 5, 4, 3, 2, 1, 0};  // + 9 on the Hz/mm scale
  const int speeds[] = {4, 3, 2, 1, 0};
  for (int step = 1; step <= 10; ++step) {
    const TestCapture t = capture(std::to_string(step) + ".6");
    // These checks have to come before the tables are used: a gain or sweep rate out of range
    // would read past the end of gains or speeds.
    ASSERT_TRUE(t.probe == 15 || t.probe == 16) << step;
    ASSERT_TRUE(t.gain >= 0 && t.gain <= 10 && t.sweep_rate >= 0 && t.sweep_rate <= 4) << step;
    // The same count as in expected_run(). A start below -1 counts as -1, so start -3 and end 99
    // give 100 samples.
    const int n = t.window_end - std::max<int>(t.window_start, -1);
    // The ten steps go to positions 0 to 9 and locations 13 to 22 in step order, so this list
    // needs no sorting.
    expected.push_back("BLOCK " + std::to_string(step - 1) + " test=5 loc=" + std::to_string(12 + step) +
                       " prbe=" + (t.probe == 16 ? "5" : "4") + " gain=" + std::to_string(gains[t.gain] + 9) +
                       " spd=" + std::to_string(speeds[t.sweep_rate]) + " m1=0 m2=0 n=" + std::to_string(n) +
                       " base=" + std::to_string(t.baseline & 0xFF) + " samples=" + sample_hex(t));
  }
  EXPECT_EQ(blocks, expected);
}

TEST_F(VestraModule, PatientsFollowEachOtherAndOneNameAndIdSharesTheFirstsText) {
  // Patients 1 and 3 agree in name and ID, while 4 shares only the name. The labels cover a short
  // text to be padded, no label at all, and one that already begins with a blank.
  add_patient(1, "SMITH JOHN", "4711", "120");
  add_patient(2, "DOE JANE", "0042", "45");
  add_patient(3, "SMITH JOHN", "4711", "");   // the cuff value where the window ends
  add_patient(4, "SMITH JOHN", "9999", " 98");
  ASSERT_EQ(run("1.PDF"), 0);
  const Bytes first = freedata();
  ASSERT_EQ(run("2.PDF"), 0);
  const Bytes both = freedata();
  ASSERT_GT(both.size(), first.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin())) << "the second patient is appended, not written over";
  ASSERT_EQ(run("3.PDF"), 0);
  ASSERT_EQ(run("4.PDF"), 0);

  const TestCapture cuff = capture("2.3");
  const std::string cuff_text = std::to_string(cuff.channel2[cuff.window_end]);
  // Needed before the padding below: with more than three characters 3 - size() would wrap round
  // to a huge count.
  ASSERT_LE(cuff_text.size(), 3u);
  const std::vector<std::string> lines = stream();
  // Patient 3 appears under patient 1's text, 1.pdf, but with the samples and pressure of its own
  // files.
  EXPECT_EQ(lines, (std::vector<std::string> {
                       expected_run(capture("1.1")), wave_line("1.pdf"), brachial_block("1.pdf", "120"),
                       expected_run(capture("1.2")), wave_line("2.pdf"), brachial_block("2.pdf", " 45"),
                       expected_run(capture("1.3")), wave_line("1.pdf"),
                       brachial_block("1.pdf", std::string(3 - cuff_text.size(), ' ') + cuff_text),
                       expected_run(capture("1.4")), wave_line("4.pdf"), brachial_block("4.pdf", " 98"),
                   }));
  EXPECT_EQ(root.read("c/temp/vestradb").size(), 3 * 43u) << "patient 3 adds no entry";
}

// A patient whose append fails leaves the stream exactly as the patients
// before made it: END never sees half a patient.
TEST_F(VestraModule, AFailedAppendLeavesTheStreamAsItWas) {
  add_patient(1, "SMITH JOHN", "4711", "120");
  add_patient(2, "DOE JANE", "0042", "45");
  ASSERT_EQ(run("1.PDF"), 0);
  // Both files are kept because the dry run changes both. Unless they are put back, the second
  // call would find patient 2's entry already there and pass fewer points than were counted.
  const Bytes before = freedata(), db = root.read("c/temp/vestradb");
  // A dry run counts the file changes of patient 2's call; the append is the last.
  host::arm_crash_points({});
  ASSERT_EQ(run("2.PDF"), 0);
  const int points = host::crash_points_passed();
  ASSERT_GE(points, 2) << "the vestradb entry and the stream";
  root.write("c/temp/freedata", before);
  root.write("c/temp/vestradb", db);

  // The last point counted is the append, so it alone fails, as on a full disk. The vestradb entry
  // comes earlier and may remain, so only the stream is compared.
  host::arm_crash_points({points, ENOSPC});
  EXPECT_EQ(run("2.PDF"), 11);
  host::arm_crash_points({});
  EXPECT_EQ(freedata(), before);
}

// A batch killed before each file-changing call: what lies in the export folder
// is an earlier record, or a whole record of this batch (under whatever number
// the run gave it), never a part of one; the batch run again from its start
// writes its records whole. Records numbered on from the folder's highest, and
// the first written as 1 in place of the one there.
TEST_F(VestraModule, ABatchKilledAtEachCallLeavesOnlyWholeRecords) {
  add_patient(1, "SMITH JOHN", "4711", "120");
  add_patient(2, "DOE JANE", "0042", "45");
  // The batch is repeated for many kills. Killing a process does not lose what it has already
  // written, so flushing adds only time here. The setting outlives the test and is turned on again
  // at the end.
  host::set_flush_to_disk(false);
  for (const std::uint8_t code : {std::uint8_t {0}, kVestraCodeFirstIsOne}) {
    SCOPED_TRACE(int {code});
    const auto reset = [&] {
      std::filesystem::remove_all(root.file("c/export/vestra"));
      std::filesystem::remove_all(root.file("c/temp"));
      root.mkdir("c/temp");
      root.write("c/export/vestra/1", std::string("an earlier record"));
    };
    // Emptying the temporary folder comes first, so a batch run again does not append to the
    // stream a killed one left. The results are joined with |, so a failure in any of the three
    // calls gives a value other than 0.
    const auto operation = [code, this] {
      empty_temp_folder();
      int r = run("1.PDF", code);
      r |= run("2.PDF", code);
      return r | run("END.END", code);
    };
    reset();
    const q7test::FileTree old = q7test::file_tree(root, {"c/export/vestra"});
    ASSERT_EQ(operation(), 0);
    const q7test::FileTree done = q7test::file_tree(root, {"c/export/vestra"});
    // Records are kept by content, not by file name, because a batch run again may give them other
    // numbers. With kVestraCodeFirstIsOne file 1 is in both trees and counts as new because its
    // bytes differ.
    std::set<Bytes> records;  // this batch's, whole
    for (const auto& [name, bytes] : done)
      if (!old.count(name) || old.at(name) != bytes) records.insert(bytes);
    ASSERT_FALSE(records.empty());
    const auto only_whole = [&](const std::string& when) {
      for (const auto& [name, bytes] : q7test::file_tree(root, {"c/export/vestra"})) {
        // Right after a kill a file under a temporary name may be incomplete and is passed over.
        // Once the batch has been run again, such a name is an error.
        if (host::is_temporary_name(std::filesystem::path(name).filename().string())) continue;
        const bool is_old = old.count(name) && old.at(name) == bytes;
        EXPECT_TRUE(is_old || records.count(bytes)) << when << ": " << name << " is no whole record";
      }
    };
    q7test::CrashHarness h;
    h.reset = reset;
    h.operation = operation;
    h.after_kill = [&](const q7test::ChildRun& run) { only_whole(run.where); };
    h.end_state = [&](const q7test::ChildRun& run) {
      only_whole("run again after " + run.where);
      std::set<Bytes> seen;
      for (const auto& [name, bytes] : q7test::file_tree(root, {"c/export/vestra"})) {
        seen.insert(bytes);
        EXPECT_FALSE(host::is_temporary_name(std::filesystem::path(name).filename().string()))
            << "run again after " << run.where << ": " << name << " is left over";
      }
      // Looks for each record at least once. A kill between END's records can leave one that the
      // second run writes again under another number, and that is allowed.
      for (const Bytes& r : records) EXPECT_TRUE(seen.count(r)) << "run again after " << run.where;
    };
    // Guards against an empty pass: with no kills made, none of the checks above would have run.
    EXPECT_GE(h.run().size(), 6u);
  }
  host::set_flush_to_disk(true);
}

// The results that end a per-patient call, and what it leaves in the stream.
TEST_F(VestraModule, ResultsOfAPatientCall) {
  // Goes by the end of the name, so ".1" takes the test files of every step of patient 1 and
  // leaves 1.PDF alone.
  const auto remove_files = [this](const std::string& suffix) {
    for (const auto& e : std::filesystem::directory_iterator(root.file("c/data")))
      if (e.path().filename().string().ends_with(suffix)) std::filesystem::remove(e.path());
  };
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int result;
    std::size_t stream_items;  // decoded lines when the call wrote to the stream
  };
  // Each arrange runs after the patient is in place and spoils one thing. A whole patient gives
  // three lines: RUN, WAVE and PRES. Without 1.1 the Doppler step drops out and only PRES is left,
  // still with result 0.
  const Case cases[] = {
      {"whole patient", [] {}, 0, 3},
      {"a step's test missing: that step is skipped", [&] { std::filesystem::remove(root.file("c/data/1.1")); }, 0, 1},
      {"no page header", [&] { std::filesystem::remove(root.file("c/data/1.PDF")); }, 9, 0},
      {"no test file", [&] { remove_files(".1"); }, 10, 0},
      {"first test file short",
       [&] {
         // Shortens the files of steps 1 and 2 and adds a short 0.1, so whichever of the three is
         // read first is too short.
         for (const char* n : {"0.1", "1.1", "2.1"}) root.write(std::string("c/data/") + n, std::string(10, 'x'));
       },
       10, 0},
      {"study missing", [&] { std::filesystem::remove(root.file("c/studies/00000020.sty")); }, 10, 0},
      {"study header of another record size",
       [&] {
         Bytes s = root.read("c/studies/00000020.sty");
         s[offsetof(StudyHeaderRecord, record_size)] = 200;
         root.write("c/studies/00000020.sty", s);
       },
       10, 0},
      {"a step record cut short",
       [&] {
         // Leaves two whole records and 100 bytes of the third. The call must still write nothing,
         // not even what the whole records would give.
         Bytes s = root.read("c/studies/00000020.sty");
         s.resize(2 * kStudyRecordSize + 100);
         root.write("c/studies/00000020.sty", s);
       },
       10, 0},
      {"vestradb cannot be read", [&] { root.mkdir("c/temp/vestradb"); }, 11, 0},
      {"freedata cannot be opened", [&] { root.mkdir("c/temp/freedata"); }, 11, 0},
  };
  // The cases damage the study, the data and the temporary folder, so each starts from a full
  // rebuild. SetUp() is called again by hand because the study file may be missing or altered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_data();
    // Has to remove folders as well as files, since the last cases put a folder where vestradb or
    // freedata belongs.
    std::filesystem::remove_all(root.file("c/temp"));
    root.mkdir("c/temp");
    SetUp();
    add_patient(1, "SMITH JOHN", "4711", "120");
    c.arrange();
    EXPECT_EQ(run("1.PDF"), c.result);
    if (c.stream_items == 0) {
      // A failed call must not leave even an empty stream file. The one thing allowed at that path
      // is the folder the last case put there.
      EXPECT_TRUE(!root.exists("c/temp/freedata") || std::filesystem::is_directory(root.file("c/temp/freedata")));
    } else {
      EXPECT_EQ(stream().size(), c.stream_items);
    }
  }
}

TEST_F(VestraModule, ArgumentsAndEndWithoutStream) {
  struct Case {
    const char* patient;
    int result;
  };
  // 999 is accepted as a number and fails only for want of a page, with 9. 1000 and 5abc are
  // refused as arguments with 1. END finds no stream and gives 11.
  const Case cases[] = {{"999", 9}, {"1000", 1}, {"5abc", 1}, {"END", 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patient);
    // vestra_export() takes writable char pointers as main does, so the strings own the storage
    // and a null pointer closes the list. This call goes straight to the module, not through
    // run_export_module().
    std::string args[4] = {"C:\\KESP\\VESTRA", c.patient, kOut, "0"};
    char* argv[5] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
    EXPECT_EQ(vestra_export(4, argv), c.result);
  }
  EXPECT_TRUE(root.list("c/export/vestra").empty());
}

}  // namespace
}  // namespace iproc_test
