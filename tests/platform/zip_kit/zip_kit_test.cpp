/*
 * Drives the zip kit's start, stop, zip and unzip calls against a temporary root, where the
 * folders c and d and the image a.img take the place of DOS drives. The fixture lays out a small
 * studies folder and fills in command structures, so that a test mostly sets the zip and the
 * operation and then looks at the outcome from outside: files on the drives, return codes, the
 * counters left in the command and the lines gathered in g_log. Zip and unzip commands work only
 * after start_zip_kit, so the tests that expect success call it first, and TearDown stops the kit
 * again.
 */
#include "platform/zip_kit/zip_kit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/window.h"
#include "platform/zip_kit/zip_entry_check.h"
#include "tests/support/diskette_images.h"
#include "tests/support/python_zips.h"
#include "tests/support/temp_root.h"

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The fixed seed gives the same bytes on each run. Random bytes hardly compress, so a zip of them
// is about as large as its input, which the full-diskette case relies on.
std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// The text after the last dot decides, in either case: "ARMS.STY" passes, a name without a dot
// does not, and ".." has an empty extension and fails too.
bool is_config_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  // The cast to unsigned char comes first because tolower is undefined for a negative char, which
  // a name byte above 0x7F can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "sty" || ext == "mnu";
}
bool accept_all(std::string_view) { return true; }
// Cuts at the first dot, so "6.VLX" becomes "6"; without a dot, find gives npos and substr keeps
// the whole name.
std::string number_only(std::string_view name) { return std::string(name.substr(0, name.find('.'))); }

// Filled by keep_log, which the unzip commands get as their log callback. SetUp clears it, so the
// sizes checked later count one test's lines.
std::vector<std::string> g_log;
void keep_log(std::string_view line) { g_log.emplace_back(line); }

// Python's zipfile and unzip -t both pass the zip.
bool outside_tools_pass(const std::string& host_zip) {
  // testzip gives the name of the first entry that fails, or None, and the script turns that into
  // its exit code. A program that cannot be run counts as a failure as long as run_program does
  // not report it as 0.
  return host::run_program({"/usr/bin/python3", "-c",
                            "import sys, zipfile\n"
                            "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                            "    sys.exit(1 if z.testzip() is not None else 0)\n",
                            host_zip}) == 0 &&
         host::run_program({"unzip", "-tqq", host_zip}) == 0;
}

class ZipKitTest : public ::testing::Test {
 protected:
  // The headless backend has to be chosen before a test creates a window. The .hdw and .txt files
  // match neither backup pattern and show what must be left out or left alone.
  void SetUp() override {
    host::select_window_backend(host::WindowBackend::Headless);
    root.write("c/studies/legs.sty", random_bytes(5000, 1));
    root.write("c/studies/ARMS.STY", bytes_of(std::string(3000, 'a')));
    root.write("c/studies/vconfig.mnu", bytes_of("menu\r\nlegs\r\narms\r\n"));
    root.write("c/studies/setup.hdw", bytes_of("hardware"));
    root.write("c/studies/notes.txt", bytes_of("not configuration"));
    g_log.clear();
  }
  // Also runs after a failed assertion, so it clears what outlives a test object: the started kit,
  // the injected fault and the window. The kit is stopped while the window still exists, since
  // starting it minimises that window.
  void TearDown() override {
    host::stop_zip_kit();
    host::set_zip_kit_fault(0);
    if (host::main_window_exists()) host::destroy_main_window();
  }
  // Returns the result of zip_command, 0 on success. The callers name a temporary file on the same
  // drive as the zip and later check that no such file stays behind.
  int backup(const char* zip, const char* temp) {
    host::ZipCommand cmd;
    cmd.zip_file = zip;
    cmd.items = "c:\\studies\\*.sty c:\\studies\\*.mnu";
    cmd.temp_folder = "c:\\temp";
    cmd.replace_temp = temp;
    return host::zip_command(cmd);
  }
  // Returned by value because unzip_command writes its counters into the structure, and the test
  // reads them there. Operation 1 counts the entries, operation 8 extracts them.
  host::UnzipCommand restore_command(const char* zip, int operation) {
    host::UnzipCommand cmd;
    cmd.operation = static_cast<std::uint32_t>(operation);
    cmd.zip_file = zip;
    cmd.pattern = "*.*";
    cmd.destination = "c:\\studies\\";
    cmd.accept = is_config_name;
    cmd.log = keep_log;
    return cmd;
  }
  // An unreadable zip or a bad entry shows up as an extra string in the list, so a comparison with
  // the expected names fails and says why.
  std::vector<std::string> zip_names(const std::string& dos_zip) {
    host::ZipTester tester;
    std::vector<std::string> names;
    if (tester.open(dos_zip) < 0) return {"unreadable"};
    std::string name;
    int r;
    while ((r = tester.next(&name)) == 1) names.push_back(name);
    if (r < 0) names.push_back("bad entry");
    return names;
  }
  q7test::TempRoot root;
};

TEST_F(ZipKitTest, AFailingStepUndoesTheTakenOnesAndRestoresTheWindow) {
  ASSERT_TRUE(host::create_main_window("kit", 640, 480, [](const host::Message&) {}));
  // Indexed by the fault number. A failing step is traced as started but never as stopped: fault 3
  // gives starts 1 to 3, then stops 2 and 1, in reverse order.
  const std::vector<std::vector<std::string>> traces = {
      {"start 1", "start 2", "start 3", "start 4"},
      {"start 1"},
      {"start 1", "start 2", "stop 1"},
      {"start 1", "start 2", "start 3", "stop 2", "stop 1"},
      {"start 1", "start 2", "start 3", "start 4", "stop 3", "stop 2", "stop 1"},
  };
  for (int fault = 0; fault <= 4; ++fault) {
    SCOPED_TRACE(fault);
    host::set_zip_kit_fault(fault);
    host::clear_zip_kit_trace();
    EXPECT_EQ(host::start_zip_kit(), fault == 0 ? 1 : 0);
    EXPECT_EQ(host::zip_kit_trace(), traces[static_cast<std::size_t>(fault)]);
    EXPECT_EQ(host::window_minimised(), fault == 0);
    EXPECT_EQ(root.exists("c/TEMP/ZIPKIT"), fault == 0);
    if (fault == 0) {
      host::stop_zip_kit();
      EXPECT_FALSE(host::window_minimised());
      EXPECT_FALSE(root.exists("c/TEMP/ZIPKIT"));
      // The trace already holds the four starts, so the last four lines are those of the stop.
      // Both calls must refer to the same container for the iterators to form a range.
      const std::vector<std::string> stopped(host::zip_kit_trace().end() - 4, host::zip_kit_trace().end());
      EXPECT_EQ(stopped, (std::vector<std::string>{"stop 4", "stop 3", "stop 2", "stop 1"}));
    }
  }
}

// No start_zip_kit here: both commands must fail, and the backup must leave neither a zip nor its
// temporary file on d.
TEST_F(ZipKitTest, CommandsOutsideAStartFail) {
  EXPECT_NE(backup("d:\\q7stybk.zip", "d:\\~Q7STYBK.TMP"), 0);
  auto count = restore_command("d:\\q7stybk.zip", 1);
  EXPECT_NE(host::unzip_command(count), 0);
  EXPECT_TRUE(root.list("d").empty());
}

TEST_F(ZipKitTest, ZipHoldsEveryStudyAndMenuFileOnAFolderDrive) {
  ASSERT_EQ(host::start_zip_kit(), 1);
  // The older file is not a zip at all, so the names read back below prove that it was replaced
  // and not added to.
  root.write("d/q7stybk.zip", bytes_of("an older backup"));
  ASSERT_EQ(backup("d:\\q7stybk.zip", "d:\\~Q7STYBK.TMP"), 0);
  EXPECT_EQ(zip_names("D:\\Q7STYBK.ZIP"), (std::vector<std::string>{"ARMS.STY", "legs.sty", "vconfig.mnu"}));
  // One file in the folder means that the temporary file is gone; its name keeps the lower case of
  // the file it replaced.
  EXPECT_EQ(root.list("d"), std::vector<std::string>{"q7stybk.zip"});
  EXPECT_TRUE(outside_tools_pass(root.file("d/q7stybk.zip")));
}

TEST_F(ZipKitTest, ZipOnADisketteImage) {
  const std::string image = root.file("a.img");
  ASSERT_TRUE(q7test::mformat_image(image, 720));
  ASSERT_TRUE(q7test::mcopy_in(image, "KEEP.TXT", bytes_of("keep me")));
  ASSERT_EQ(host::start_zip_kit(), 1);
  ASSERT_EQ(backup("a:\\q7stybk.zip", "a:\\~Q7STYBK.TMP"), 0);
  std::string listing;
  ASSERT_EQ(q7test::mdir_listing(image, listing), 0);
  // The directory listing pads the name to eight characters before the extension, so the seven
  // letters of Q7STYBK are followed by two spaces.
  EXPECT_NE(listing.find("Q7STYBK  ZIP"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("~Q7STYBK"), std::string::npos) << listing;
  std::vector<std::uint8_t> zip, keep;
  ASSERT_TRUE(q7test::mcopy_out(image, "Q7STYBK.ZIP", zip));
  ASSERT_TRUE(q7test::mcopy_out(image, "KEEP.TXT", keep));
  EXPECT_EQ(keep, bytes_of("keep me"));
  // Copied out of the image to drive c, because the outside tools need a plain host file.
  root.write("c/out.zip", zip);
  EXPECT_TRUE(outside_tools_pass(root.file("c/out.zip")));
  EXPECT_EQ(zip_names("C:\\OUT.ZIP"), (std::vector<std::string>{"ARMS.STY", "legs.sty", "vconfig.mnu"}));
  EXPECT_TRUE(q7test::fsck_clean(image));
}

TEST_F(ZipKitTest, AFailedZipKeepsTheOldBackup) {
  const std::string image = root.file("a.img");
  ASSERT_EQ(host::start_zip_kit(), 1);
  // No diskette at all.
  EXPECT_NE(backup("a:\\q7stybk.zip", "a:\\~Q7STYBK.TMP"), 0);
  // The failed backup must not create an image or a folder in place of the missing diskette.
  EXPECT_FALSE(root.exists("a.img"));
  EXPECT_FALSE(root.exists("a"));

  ASSERT_TRUE(q7test::mformat_image(image, 720));
  ASSERT_TRUE(q7test::mcopy_in(image, "Q7STYBK.ZIP", bytes_of("the old backup")));
  struct Case {
    const char* what;
    bool protect;
    // 700 * 1024 = 716800 bytes, meant to leave too little room for a zip that holds 60000 random
    // bytes.
    std::size_t filler;  // bytes of a file taking the room
  } cases[] = {{"write-protected", true, 0}, {"full", false, 700 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.write("c/studies/legs.sty", random_bytes(60000, 2));
    if (c.filler) {
      ASSERT_TRUE(q7test::mcopy_in(image, "FILL.BIN", random_bytes(c.filler, 3)));
    }
    // The mode is set back right after the backup, since the next case copies its filler into the
    // same image.
    if (c.protect) ::chmod(image.c_str(), 0444);
    EXPECT_NE(backup("a:\\q7stybk.zip", "a:\\~Q7STYBK.TMP"), 0);
    ::chmod(image.c_str(), 0644);
    std::vector<std::uint8_t> old;
    ASSERT_TRUE(q7test::mcopy_out(image, "Q7STYBK.ZIP", old));
    EXPECT_EQ(old, bytes_of("the old backup"));
    std::string listing;
    q7test::mdir_listing(image, listing);
    EXPECT_EQ(listing.find("~Q7STYBK"), std::string::npos) << listing;
    EXPECT_TRUE(q7test::fsck_clean(image));
  }
  // Nothing to back up.
  for (const char* name : {"legs.sty", "ARMS.STY", "vconfig.mnu"}) std::remove(root.file(std::string("c/studies/") + name).c_str());
  // setup.hdw and notes.txt are still in the folder, so it is the patterns that find nothing; that
  // is a failure, and no empty zip is written.
  EXPECT_NE(backup("d:\\q7stybk.zip", "d:\\~Q7STYBK.TMP"), 0);
  EXPECT_TRUE(root.list("d").empty());
}

TEST_F(ZipKitTest, RestoreCountsThenReplacesTheChangedFiles) {
  ASSERT_EQ(host::start_zip_kit(), 1);
  ASSERT_EQ(backup("d:\\q7stybk.zip", "d:\\~Q7STYBK.TMP"), 0);
  const auto legs = root.read("c/studies/legs.sty");
  const auto arms = root.read("c/studies/ARMS.STY");
  root.write("c/studies/legs.sty", bytes_of("changed"));
  std::remove(root.file("c/studies/ARMS.STY").c_str());

  auto count = restore_command("d:\\q7stybk.zip", 1);
  ASSERT_EQ(host::unzip_command(count), 0);
  EXPECT_EQ(count.count, 3);
  auto extract = restore_command("d:\\q7stybk.zip", 8);
  ASSERT_EQ(host::unzip_command(extract), 0);
  // vconfig.mnu was not changed but is restored and counted as well: 3 is the number of entries,
  // not of differing files.
  EXPECT_EQ(extract.restored, 3);
  EXPECT_EQ(extract.skipped, 0);
  EXPECT_EQ(root.read("c/studies/legs.sty"), legs);
  EXPECT_EQ(root.read("c/studies/ARMS.STY"), arms);
  EXPECT_EQ(root.read("c/studies/setup.hdw"), bytes_of("hardware"));
  EXPECT_EQ(root.list("c/studies"),
            (std::vector<std::string>{"ARMS.STY", "legs.sty", "notes.txt", "setup.hdw", "vconfig.mnu"}));
  EXPECT_TRUE(root.list("c/TEMP/ZIPKIT").empty());

  for (const char* missing : {"d:\\none.zip"}) {
    auto c = restore_command(missing, 1);
    EXPECT_NE(host::unzip_command(c), 0);
  }
  ASSERT_TRUE(q7test::python_zip(root.file("d/empty.zip"), "z.close()\n"));
  auto empty = restore_command("d:\\empty.zip", 1);
  // A readable zip without entries fails already at the count, like a missing one.
  EXPECT_NE(host::unzip_command(empty), 0);
}

TEST_F(ZipKitTest, HostileNamesAreSkippedAndNamed) {
  ASSERT_EQ(host::start_zip_kit(), 1);
  ASSERT_TRUE(q7test::python_zip(root.file("d/h.zip"),
                                 "for n in ['..\\\\setup.hdw', '../up.sty', '/abs.sty', 'c:x.sty', 'x.exe', '..',\n"
                                 "          'sub/in.sty', 'a' * 300 + '.sty', 'ok.sty']:\n"
                                 "    z.writestr(n, b'hostile ' + n.encode())\n"
                                 "z.close()\n"));
  const auto before = root.list("c/studies");
  auto extract = restore_command("d:\\h.zip", 8);
  ASSERT_EQ(host::unzip_command(extract), 0);
  // The count includes the refused entries: 9 = 1 restored + 8 skipped, with one log line for each
  // skipped entry.
  EXPECT_EQ(extract.count, 9);
  EXPECT_EQ(extract.restored, 1);
  EXPECT_EQ(extract.skipped, 8);
  EXPECT_EQ(g_log.size(), 8u);
  EXPECT_EQ(root.read("c/studies/ok.sty"), bytes_of("hostile ok.sty"));
  EXPECT_EQ(root.read("c/studies/setup.hdw"), bytes_of("hardware"));
  auto after = root.list("c/studies");
  EXPECT_EQ(after.size(), before.size() + 1);
  // "../up.sty" taken literally from c:\studies would have added up.sty here.
  EXPECT_EQ(root.list("c"), (std::vector<std::string>{"TEMP", "studies"}));
  // One name has 304 characters, so the log line has to shorten it.
  for (const std::string& line : g_log) EXPECT_LT(line.size(), 140u) << line;

  // Only hostile names: nothing restored is a failure.
  ASSERT_TRUE(q7test::python_zip(root.file("d/only.zip"), "z.writestr('../x.sty', b'x'); z.writestr('x.exe', b'x'); z.close()\n"));
  auto only = restore_command("d:\\only.zip", 8);
  EXPECT_NE(host::unzip_command(only), 0);
  EXPECT_EQ(root.list("c/studies"), after);
}

TEST_F(ZipKitTest, OneBadEntryReplacesNothing) {
  ASSERT_EQ(host::start_zip_kit(), 1);
  const auto legs = root.read("c/studies/legs.sty");
  // The patch damages the second entry (entry=1). The first is sound and differs from the file on
  // disk, so legs.sty stays as it was only if replacing waits until both entries have been
  // checked.
  ASSERT_TRUE(q7test::python_zip(root.file("d/bad.zip"),
                                 "z.writestr('legs.sty', b'new legs'); z.writestr('ARMS.STY', b'new arms'); z.close()\n"
                                 "patch(14, 16, 'I', 99, entry=1)\n"));
  auto extract = restore_command("d:\\bad.zip", 8);
  EXPECT_NE(host::unzip_command(extract), 0);
  EXPECT_EQ(root.read("c/studies/legs.sty"), legs);
  EXPECT_EQ(root.read("c/studies/ARMS.STY"), bytes_of(std::string(3000, 'a')));
  EXPECT_TRUE(root.list("c/TEMP/ZIPKIT").empty());
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_NE(g_log[0].find("CRC"), std::string::npos) << g_log[0];
}

TEST_F(ZipKitTest, NeverReplaceKeepsTakenNamesAndDuplicatesAreSkipped) {
  ASSERT_EQ(host::start_zip_kit(), 1);
  root.write("d/arch/5", bytes_of("page five"));
  ASSERT_TRUE(q7test::python_zip(root.file("d/old.zip"),
                                 "z.writestr('5', b'other five'); z.writestr('6', b'six'); z.writestr('6.VLX', b'six again');\n"
                                 "z.writestr('7.VLX', b'seven'); z.close()\n"));
  host::UnzipCommand cmd;
  cmd.operation = 8;
  cmd.zip_file = "d:\\old.zip";
  // By the DOS rule "*.*" also matches names without a dot, such as "5" and "6".
  cmd.pattern = "*.*";
  cmd.destination = "d:\\arch\\";
  cmd.accept = accept_all;
  cmd.target_name = number_only;
  cmd.replace = host::KitReplace::Never;
  cmd.log = keep_log;
  ASSERT_EQ(host::unzip_command(cmd), 0);
  // "6" and "7.VLX" are restored, "5" is kept because the page exists, and "6.VLX" is skipped
  // because it maps to the name "6" already taken from this zip.
  EXPECT_EQ(cmd.restored, 2);
  EXPECT_EQ(cmd.kept, 1);
  EXPECT_EQ(cmd.skipped, 1);
  EXPECT_EQ(root.list("d/arch"), (std::vector<std::string>{"5", "6", "7"}));
  EXPECT_EQ(root.read("d/arch/5"), bytes_of("page five"));
  EXPECT_EQ(root.read("d/arch/6"), bytes_of("six"));
  EXPECT_EQ(root.read("d/arch/7"), bytes_of("seven"));
  EXPECT_EQ(g_log.size(), 2u);

  // A pattern leaves the other entries alone without counting them as skipped.
  std::remove(root.file("d/arch/6").c_str());
  std::remove(root.file("d/arch/7").c_str());
  cmd.pattern = "7*";
  ASSERT_EQ(host::unzip_command(cmd), 0);
  // The command is used again with restored still at 2, so a 1 here also shows that the counters
  // start afresh on each call.
  EXPECT_EQ(cmd.restored, 1);
  EXPECT_EQ(root.list("d/arch"), (std::vector<std::string>{"5", "7"}));
}

}  // namespace
