/*
 * Checks how DOS-style paths, patterns and names are turned into host files. Most tests build a
 * small tree below a TempRoot, ask for a path or listing in DOS spelling, and compare the answer
 * with the spelling on disk. Two table-driven tests change one folder step by step to show that
 * remembered scans give way to changes; they share a virtual clock that is installed before the
 * first lookup and removed at the end. The wildcard, plain-name and path-splitting checks work on
 * strings alone and need no tree.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "platform/clock.h"
#include "platform/settings.h"
#include "tests/support/temp_root.h"

namespace {

using q7test::TempRoot;
namespace fs = std::filesystem;

TEST(HostPath, MapsDriveAndSeparators) {
  TempRoot root;
  EXPECT_EQ(host::host_path("C:\\STUDIES\\setup.hdw"), root.path() + "/c/STUDIES/setup.hdw");
  // The drive letter becomes a lower-case folder and the trailing separator is dropped.
  EXPECT_EQ(host::host_path("d:\\VELMTEMP\\"), root.path() + "/d/VELMTEMP");
}

TEST(HostPath, SeveralCaseSpellingsReachOneFile) {
  TempRoot root;
  root.write("c/studies/Setup.hdw", "x");
  // The answer carries the spelling on disk, whatever mix of case and slashes was asked for.
  const std::string want = root.file("c/studies/Setup.hdw");
  for (const char* spelling : {"C:\\STUDIES\\SETUP.HDW", "c:\\studies\\setup.hdw", "C:\\Studies\\Setup.Hdw",
                               "c:/STUDIES/setup.HDW"})
    EXPECT_EQ(host::host_path(spelling), want) << spelling;
}

TEST(HostPath, NewNameKeepsItsCaseBelowExistingFolder) {
  TempRoot root;
  root.mkdir("c/data");
  // Case is settled one component at a time: DATA finds the existing data, while 5.PDF matches
  // nothing and stays as the caller wrote it.
  EXPECT_EQ(host::host_path("C:\\DATA\\5.PDF"), root.file("c/data/5.PDF"));
  // Once NEW is not found, nothing below it can be either, so the rest of the path is kept as
  // given.
  EXPECT_EQ(host::host_path("C:\\NEW\\Sub\\x.txt"), root.file("c/NEW/Sub/x.txt"));
}

TEST(HostPath, RelativePathsStartAtTheWorkingFolder) {
  TempRoot root;
  root.write("c/programs/_bmp/a_n.bmp", "x");
  // Without a drive or leading separator the path starts in c/programs and is still matched
  // without regard to case.
  EXPECT_EQ(host::host_path("_BMP\\A_N.BMP"), root.file("c/programs/_bmp/a_n.bmp"));
  // A leading backslash without a drive means the top of the current drive, not the working
  // folder.
  EXPECT_EQ(host::host_path("\\temp\\x"), root.file("c/temp/x"));
}

TEST(HostPath, DotDotStopsAtTheDriveFolder) {
  TempRoot root;
  // A surplus .. is dropped at the top of the drive: both are used up at c, and etc/passwd is then
  // looked for below it.
  EXPECT_EQ(host::host_path("C:\\..\\..\\etc\\passwd"), root.file("c/etc/passwd"));
  // The .. cancels the a before it, although this test never makes a folder a.
  EXPECT_EQ(host::host_path("C:\\a\\..\\b"), root.file("c/b"));
}

TEST(HostPath, DriveFolderFromSettings) {
  TempRoot root;
  // An absolute folder replaces the drive's place below the root entirely.
  host::set_setting("drives", "d", "/media/usb");
  EXPECT_EQ(host::host_path("D:\\VELMPDF\\1.pdf"), "/media/usb/VELMPDF/1.pdf");
  // A relative folder is taken from the root and loses its trailing slash; the setting's e also
  // serves the drive letter E.
  host::set_setting("drives", "e", "elsewhere/");
  EXPECT_EQ(host::drive_folder('E'), root.path() + "/elsewhere");
}

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool match;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// a case would be printed as raw bytes.
void PrintTo(const WildcardCase& c, std::ostream* os) { *os << c.pattern << " vs " << c.name; }

class Wildcard : public testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcard, Matches) {
  const WildcardCase& c = GetParam();
  EXPECT_EQ(host::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// The pattern must use up the whole name: A.PDFX and aXbYcZ fail on one character left over. A dot
// before a final star may be absent, so *.* takes 0 and abc.* takes abc, but abcd fails because
// its fourth character is not a dot. A ? stands for exactly one character, so ?.5 takes 0.5 and
// not 10.5.
INSTANTIATE_TEST_SUITE_P(Table, Wildcard,
                         testing::Values(WildcardCase{"*.*", "A.PDF", true}, WildcardCase{"*.*", "0", true},
                                         WildcardCase{"*.*", "LOCK.FIL", true}, WildcardCase{"*.5", "x.15", false},
                                         WildcardCase{"*.5", "0.5", true}, WildcardCase{"*.pdf", "A.PDF", true},
                                         WildcardCase{"*.PDF", "12.pdf", true}, WildcardCase{"*.pdf", "A.PDFX", false},
                                         WildcardCase{"?.5", "0.5", true}, WildcardCase{"?.5", "10.5", false},
                                         WildcardCase{"VLX_*.ZIP", "vlx_0001.zip", true},
                                         WildcardCase{"*", "anything.at.all", true},
                                         WildcardCase{"abc.*", "abc", true}, WildcardCase{"abc.*", "abcd", false},
                                         WildcardCase{"*lock*", "XLOCK.FIL.BAK", true},
                                         WildcardCase{"a*b*c", "aXbYbZc", true}, WildcardCase{"a*b*c", "aXbYcZ", false}));

// A folder scanned for a name is not read again while it stays as it was, also
// when the name was not there; any entry made, removed or renamed in it is seen
// at the next look. The virtual
// wall clock, well ahead, makes every folder look long settled.
TEST(HostPath, AFolderIsScannedAgainOnceItChanges) {
  TempRoot root;
  // Counted from the real time because the file system stamps the folders with real times; a clock
  // starting elsewhere could make them look new or in the future.
  host::install_virtual_clock(0, std::time(nullptr) + 3600);
  root.mkdir("c/Data");
  root.write("c/Data/x", "1");
  // The steps build on one another and must run in this order. When DATa and DATA exist side by
  // side, DATA wins because A sorts before a in ASCII. The new DATA is empty, yet the answer is
  // c/DATA/x: the folder is chosen first and x is then kept as asked. With no match left, the
  // caller's own data comes back.
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* want;  // below the root
  } steps[] = {
      {"scanned", [] {}, "c/Data/x"},
      {"the same again", [] {}, "c/Data/x"},
      {"renamed", [&root] { fs::rename(root.file("c/Data"), root.file("c/DATa")); }, "c/DATa/x"},
      {"another spelling that sorts first", [&root] { fs::create_directory(root.file("c/DATA")); }, "c/DATA/x"},
      {"that one gone", [&root] { fs::remove(root.file("c/DATA")); }, "c/DATa/x"},
      {"all gone", [&root] { fs::remove_all(root.file("c/DATa")); }, "c/data/x"},
      {"nothing there, as the last look found", [] {}, "c/data/x"},
      {"made again in another case", [&root] { fs::create_directory(root.file("c/dAtA")); }, "c/dAtA/x"},
  };
  for (const Step& s : steps) {
    // The change comes before the lookup, so an answer remembered from the previous step would
    // show up as a mismatch.
    s.change();
    EXPECT_EQ(host::host_path("C:\\data\\x"), root.file(s.want)) << s.what;
  }
  // Reached even after a mismatch, since EXPECT_EQ does not leave the test; an ASSERT in the loop
  // would skip this and leave the clock installed.
  host::remove_virtual_clock();
}

// A settled folder's listing is not read again while the folder stays as it
// was; an entry made, renamed or removed there is in the next listing and the
// next lookup of a name.
TEST(FindEntries, ASettledFolderListsWhatChangedInIt) {
  TempRoot root;
  host::install_virtual_clock(0, std::time(nullptr) + 3600);
  root.write("c/data/1.PDF", "1");
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> listed;
    // Shows whether the lookup found a file: c/data/2.pdf while that file exists, otherwise the
    // name as asked, 2.PDF.
    const char* two;  // where C:\DATA\2.PDF is, below the root
  } steps[] = {
      {"listed", [] {}, {"1.PDF"}, "c/data/2.PDF"},
      {"the same again", [] {}, {"1.PDF"}, "c/data/2.PDF"},
      {"a file made", [&root] { root.write("c/data/2.pdf", "2"); }, {"1.PDF", "2.pdf"}, "c/data/2.pdf"},
      {"renamed", [&root] { fs::rename(root.file("c/data/2.pdf"), root.file("c/data/3.PDF")); }, {"1.PDF", "3.PDF"},
       "c/data/2.PDF"},
      {"removed", [&root] { fs::remove(root.file("c/data/1.PDF")); }, {"3.PDF"}, "c/data/2.PDF"},
  };
  for (const Step& s : steps) {
    s.change();
    std::vector<std::string> names;
    // Listing and lookup are both asked after each change, so neither may answer from what it knew
    // before.
    for (const auto& e : host::find_names("C:\\DATA\\*.PDF")) names.push_back(e.name);
    EXPECT_EQ(names, s.listed) << s.what;
    EXPECT_EQ(host::host_path("C:\\DATA\\2.PDF"), root.file(s.two)) << s.what;
  }
  host::remove_virtual_clock();
}

TEST(FindEntries, SortedWithoutRegardToCaseAndFiltered) {
  TempRoot root;
  for (const char* n : {"b.pdf", "A.PDF", "10.PDF", "2.pdf", "c.txt"}) root.write(std::string("c/data/") + n, "x");
  root.mkdir("c/data/Sub.pdf");
  std::vector<std::string> names;
  for (const auto& e : host::find_entries("C:\\DATA\\*.pdf")) names.push_back(e.name);
  // Plain byte order would put Sub.pdf before b.pdf. Digits compare as characters, not as numbers,
  // so 10.PDF precedes 2.pdf. The folder is listed like a file, and c.txt is filtered out.
  EXPECT_EQ(names, (std::vector<std::string>{"10.PDF", "2.pdf", "A.PDF", "b.pdf", "Sub.pdf"}));
  auto all = host::find_entries("c:\\data\\*.*");
  // Five files and one folder; the entries . and .. are not counted.
  EXPECT_EQ(all.size(), 6u);
  EXPECT_TRUE(host::find_entries("C:\\NOWHERE\\*.*").empty());
}

// The names alone come in the same order with the same folders among them, a
// link taken for what it names; nothing else is read.
TEST(FindEntries, NamesAloneAsTheFullListingHasThem) {
  TempRoot root;
  for (const char* n : {"b.pdf", "A.PDF", "10.PDF", "c.txt"}) root.write(std::string("c/data/") + n, "xyz");
  root.mkdir("c/data/Sub.pdf");
  root.mkdir("c/data/other");
  // Link targets are relative to the folder holding the link, so other and c.txt are the entries
  // made above.
  ASSERT_EQ(::symlink("other", root.file("c/data/to-folder.pdf").c_str()), 0);
  ASSERT_EQ(::symlink("c.txt", root.file("c/data/to-file.pdf").c_str()), 0);
  // The test does not say whether a link to nothing is listed, only that both listings agree on it
  // and that it is no folder.
  ASSERT_EQ(::symlink("nowhere", root.file("c/data/dangling.pdf").c_str()), 0);
  for (const char* pattern : {"C:\\DATA\\*.pdf", "c:\\data\\*.*", "C:\\NOWHERE\\*.*"}) {
    const auto full = host::find_entries(pattern);
    const auto names = host::find_names(pattern);
    // Has to stop the test on a mismatch, because the loop indexes names by the length of full.
    ASSERT_EQ(names.size(), full.size()) << pattern;
    for (std::size_t i = 0; i < full.size(); ++i) {
      EXPECT_EQ(names[i].name, full[i].name) << pattern;
      EXPECT_EQ(names[i].is_dir, full[i].is_dir) << pattern << " " << full[i].name;
      // Size and time stay zero even for the files, which hold three bytes.
      EXPECT_EQ(names[i].size, 0u);
      EXPECT_EQ(names[i].mtime, 0);
    }
  }
  const auto pdfs = host::find_names("C:\\DATA\\*.pdf");
  std::vector<std::string> dirs;
  for (const auto& e : pdfs)
    if (e.is_dir) dirs.push_back(e.name);
  // The link to a folder counts as a folder; the link to a file does not.
  EXPECT_EQ(dirs, (std::vector<std::string>{"Sub.pdf", "to-folder.pdf"}));
}

TEST(FindEntries, KeepsLongNamesWhole) {
  TempRoot root;
  root.write("c/temp/a-very-long-file-name.data", "x");
  auto e = host::find_entries("C:\\TEMP\\*.*");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].name, "a-very-long-file-name.data");
}

TEST(PlainComponent, RefusesWhatCouldLeaveTheFolder) {
  // Only the exact names . and .. are refused for their dots; ..hidden and a..b below merely
  // contain them and pass.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x", "x:", "a\nb"}) EXPECT_FALSE(host::is_plain_component(bad)) << bad;
  for (const char* good : {"00000012.sty", "5.PDF", "..hidden", "a..b", "VLX_0001.ZIP"})
    EXPECT_TRUE(host::is_plain_component(good)) << good;
}

// The one rule every name from file contents or outside input passes before it
// becomes part of a path (zip entries, templates' file names, study names, worklist
// results, restored archive files).
TEST(PlainComponent, Table) {
  struct Case {
    // A view carries its length, so the case with an embedded NUL reaches the check as three
    // bytes; as a C string it would end after the a and pass.
    std::string_view name;
    bool plain;
  };
  const Case cases[] = {
      {"00000012.sty", true},
      {"a..b", true},
      {"...", true},
      {" x", true},
      {"\x80\xFF", true},  // bytes above ASCII are the host's business
      {"", false},
      {".", false},
      {"..", false},
      {"/", false},
      {"\\", false},
      {"a/", false},
      {"/a", false},
      {"..\\x", false},
      {"../x", false},
      {"C:", false},
      {"C:x", false},
      {"x:", false},
      {std::string_view("a\0b", 3), false},
      {"a\x01", false},
      {"a\tb", false},
      {"a\x1F", false},
      {"a\x7F", false},
  };
  // PrintToString escapes control bytes and quotes the text, so even the empty name is readable in
  // a failure message.
  for (const Case& c : cases) EXPECT_EQ(host::is_plain_component(c.name), c.plain) << testing::PrintToString(std::string(c.name));
}

TEST(DosPathParts, SplitsFolderAndName) {
  // The folder part keeps its last separator, so folder and name joined give the path back. In
  // C:x.txt the cut falls after the colon.
  EXPECT_EQ(host::dos_dir_part("C:\\A\\B.TXT"), "C:\\A\\");
  EXPECT_EQ(host::dos_name_part("C:\\A\\B.TXT"), "B.TXT");
  EXPECT_EQ(host::dos_dir_part("C:x.txt"), "C:");
  EXPECT_EQ(host::dos_name_part("x.txt"), "x.txt");
}

}  // namespace
