// The archive's numbers, counters and index records: what last_archive_number
// decides over folders as the instrument may find them, and records read back by
// an outside decoder.
#include "archive/index/archive_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records/page_file.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One folder as it may be found. Each extension belongs to its own folder, so a folder 2 case is
// decided by ext2 whatever ext1 says.
struct FolderCase {
  const char* what;
  const char* ext1;
  const char* ext2;
  int folder;
  std::vector<std::string> files;  // names in the folder (C:\ARCHIVE\ or D:\MIRROR\)
  const char* counter;             // null: no counter file
  int expected;
};

std::vector<std::string> numbered(int from, int to, const std::string& ext = "") {
  std::vector<std::string> out;
  for (int n = from; n <= to; ++n) out.push_back(std::to_string(n) + ext);
  return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// hardware_setup is a global that outlives each test, so all of it is zeroed first, and a test
// calls this before it asks for a name or number. The paths end in a backslash because the file
// name is put straight after them.
void use_folders(const char* ext1, const char* ext2) {
  std::memset(&hardware_setup, 0, sizeof hardware_setup);
  set_text(hardware_setup.archive_path_1, "C:\\ARCHIVE\\");
  set_text(hardware_setup.archive_ext_1, ext1);
  set_text(hardware_setup.archive_path_2, "D:\\MIRROR\\");
  set_text(hardware_setup.archive_ext_2, ext2);
}

// A counter from 1 to 65535 is believed unless the page with the next number exists. With 12 in
// the counter, a page 13 leads to a scan, which gives 13; without 13 the answer stays 12 although
// files go up to 20. A missing or unusable counter also leads to the scan, which takes the highest
// number within the same range.
TEST(LastArchiveNumber, DecidesByCounterProbeAndScan) {
  const FolderCase cases[] = {
      {"empty folder, no counter", "", "VLX", 1, {}, nullptr, 0},
      {"counter 12 with 13 present: the scan decides", "", "VLX", 1, numbered(1, 13), "12", 13},
      {"counter 12, no 13, files up to 20: trusted", "", "VLX", 1, numbered(1, 12) + numbered(14, 20), "12", 12},
      {"counter abc: scanned", "", "VLX", 1, numbered(1, 5), "abc", 5},
      {"empty counter: scanned", "", "VLX", 1, numbered(1, 5), "", 5},
      {"counter 0: scanned", "", "VLX", 1, numbered(1, 5), "0", 5},
      {"counter with blanks and sign", "", "VLX", 1, numbered(1, 7), " +7", 7},
      {"Ext. 1 VLX: 13.VLX makes 12 stale", "VLX", "VLX", 1, numbered(1, 13, ".VLX"), "12", 13},
      {"Ext. 1 VLX: a plain 13 is not the probed name", "VLX", "VLX", 1, numbered(1, 12, ".VLX") + numbered(13, 13),
       "12", 12},
      {"Ext. 1 VLX: the scan reads 13.vlx as 13", "VLX", "VLX", 1, numbered(1, 13, ".vlx"), nullptr, 13},
      {"folder 2 probes .VLX with Ext. 1 empty", "", "VLX", 2, numbered(1, 13, ".VLX"), "12", 13},
      {"folder 2: a plain 13 there is not its page", "", "VLX", 2, numbered(1, 12, ".VLX") + numbered(13, 13), "12",
       12},
      {"stray 65536 is no page", "", "VLX", 1, numbered(1, 3) + numbered(65536, 65536), nullptr, 3},
      {"stray 70000 is no page", "", "VLX", 1, numbered(1, 3) + numbered(70000, 70000), nullptr, 3},
      {"counter 65536 is no number", "", "VLX", 1, numbered(1, 3), "65536", 3},
      {"counter 65535 is the last number", "", "VLX", 1, numbered(1, 3), "65535", 65535},
      {"leftover temporaries read as no number", "", "VLX", 1,
       numbered(1, 4) + std::vector<std::string> {"~9.tmp-12", "~17.VLX.tmp-3", "notes.txt"}, nullptr, 4},
  };
  for (const FolderCase& c : cases) {
    q7test::TempRoot root;
    use_folders(c.ext1, c.ext2);
    const std::string folder = c.folder == 1 ? "c/archive/" : "d/mirror/";
    root.mkdir(folder);
    for (const std::string& name : c.files) root.write(folder + name, std::string("page"));
    // The counter is the file named 0 among the pages, a number no page has. An empty string still
    // makes the file, with no bytes in it, which is a different case from no file.
    if (c.counter) root.write(folder + "0", std::string(c.counter));
    EXPECT_EQ(last_archive_number(c.folder), c.expected) << c.what;
  }
}

TEST(LastArchiveNumber, AnUnsetSecondFolderHasNoPages) {
  q7test::TempRoot root;
  use_folders("", "VLX");
  set_text(hardware_setup.archive_path_2, "");
  root.write("c/programs/7", std::string("page"));  // what a scan of the working folder C:\PROGRAMS\ would find
  EXPECT_EQ(last_archive_number(2), 0);
}

// The dot is added only with a set extension, and each folder uses its own. The counter takes
// none: folder 2 has VLX here and its counter is still a plain 0.
TEST(ArchiveNames, FolderPrefixNumberAndExtensionWhenSet) {
  use_folders("", "VLX");
  EXPECT_EQ(archive_file_name(1, 17), "C:\\ARCHIVE\\17");
  EXPECT_EQ(archive_file_name(2, 17), "D:\\MIRROR\\17.VLX");
  EXPECT_EQ(archive_counter_name(2), "D:\\MIRROR\\0");
  use_folders("DAT", "");
  EXPECT_EQ(archive_file_name(1, 65535), "C:\\ARCHIVE\\65535.DAT");
  EXPECT_EQ(archive_file_name(2, 1), "D:\\MIRROR\\1");
}

TEST(ArchiveCounter, HoldsTheDigitsAlone) {
  q7test::TempRoot root;
  use_folders("", "VLX");
  root.mkdir("c/archive");
  ASSERT_EQ(write_archive_counter(1, 17), 0);
  EXPECT_EQ(root.read("c/archive/0"), (Bytes {'1', '7'}));
  // A temporary left behind by the write would show up here as a second name.
  EXPECT_EQ(root.list("c/archive"), std::vector<std::string> {"0"});
  EXPECT_EQ(last_archive_number(1), 17);
}

// The bytes are copied as they stand, so this can make records that build_db_record would not. The
// caller must pass at least sizeof r of them.
ArchiveDbRecord record_of(const Bytes& bytes) {
  ArchiveDbRecord r;
  std::memcpy(&r, bytes.data(), sizeof r);
  return r;
}

Bytes header(const std::string& name, const std::string& id, const std::string& date) {
  PageHeader h {};
  set_text(h.name, name);
  set_text(h.id, id);
  set_text(h.exam_date, date);
  // A full field: set_text keeps a terminator, the header may not.
  if (name.size() >= sizeof h.name) std::memcpy(h.name, name.data(), sizeof h.name);
  const auto b = page_header_bytes(h);
  return Bytes(b.begin(), b.end());
}

TEST(ArchiveRecord, ChecksumAcceptsOnlyTheStampedSum) {
  // 84 zero bytes add up to 0, which is also the stored checksum, so an empty record passes.
  // Whether a record is in use has to be read from its flag.
  const ArchiveDbRecord zero = record_of(Bytes(86, 0));
  EXPECT_TRUE(db_record_checksum(zero));
  EXPECT_EQ(zero.flags & kArchiveRecordInUse, 0);

  ArchiveDbRecord r = build_db_record(header("SMITH JOHN", "4711", "05/19/2008 12:30 PM"), 20);
  std::uint16_t sum = 0;
  EXPECT_TRUE(db_record_checksum(r, &sum));
  EXPECT_EQ(sum, r.checksum);
  // The sum by hand: every byte but the last two.
  const auto* b = reinterpret_cast<const std::uint8_t*>(&r);
  unsigned by_hand = 0;
  // The checksum fills bytes 84 and 85 and is left out of its own sum. The sum is at most 84 * 255
  // = 21420, so the mask to 16 bits loses nothing.
  for (int i = 0; i < 84; ++i) by_hand += b[i];
  EXPECT_EQ(r.checksum, by_hand & 0xFFFF);

  struct Damage {
    const char* what;
    void (*apply)(ArchiveDbRecord&);
  } damages[] = {
      {"checksum one more", [](ArchiveDbRecord& x) { ++x.checksum; }},
      {"checksum one less", [](ArchiveDbRecord& x) { --x.checksum; }},
      {"a name byte", [](ArchiveDbRecord& x) { x.name[3] ^= 0x20; }},
      {"the study", [](ArchiveDbRecord& x) { ++x.study; }},
      {"flags cleared", [](ArchiveDbRecord& x) { x.flags = 0; }},
  };
  for (const Damage& d : damages) {
    ArchiveDbRecord torn = r;
    d.apply(torn);
    // Taken after the damage, so the comparison below shows whether the check itself wrote to the
    // record, for instance by stamping a right sum.
    const ArchiveDbRecord before = torn;
    EXPECT_FALSE(db_record_checksum(torn)) << d.what;
    EXPECT_EQ(std::memcmp(&before, &torn, sizeof torn), 0) << d.what << ": the check changed the record";
  }
}

TEST(ArchiveRecord, TextsStayInTheirFields) {
  const std::string name30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  ASSERT_EQ(name30.size(), 30u);
  const ArchiveDbRecord r = build_db_record(header(name30, "ID7", "05/19/2008 01:00 AM"), 44);
  EXPECT_EQ(r.flags, 1);
  // The name fills all 30 bytes and leaves no terminator, so the length has to be given; read as a
  // C string it would run on past the field.
  EXPECT_EQ(std::string(r.name, 30), name30);
  EXPECT_EQ(std::string(r.id, 4), std::string("ID7\0", 4));
  EXPECT_EQ(std::string(r.id + 3, 27), std::string(27, '\0'));
  EXPECT_EQ(std::string(r.exam_date), "05/19/2008 01:00 AM");
  EXPECT_EQ(r.study, 44);
  EXPECT_TRUE(db_record_checksum(r));
  // A study number that does not fit its byte would name another study.
  for (int study : {256, 300, -1}) EXPECT_EQ(build_db_record(header("A", "B", "C"), study).study, 0) << study;
  // Only the first 114 bytes are needed; fewer leave texts empty.
  const Bytes h = header("DOE JANE", "12", "01/02/2009 03:04 PM");
  const ArchiveDbRecord short_one = build_db_record(std::span(h).first(kArchiveHeaderNeeded), 1);
  EXPECT_EQ(std::string(short_one.exam_date), "01/02/2009 03:04 PM");
  // The name starts at offset 32 of the page, so 40 bytes hold just the eight characters DOE JANE;
  // the ID at 62 lies past the end and comes out empty.
  const ArchiveDbRecord cut = build_db_record(std::span(h).first(40), 1);
  EXPECT_EQ(std::string(cut.name, 8), std::string("DOE JANE"));
  EXPECT_EQ(cut.id[0], 0);
}

// Makes the folder but not the DB file in it, so each test starts without an index and creates one
// when it needs it.
struct Index : testing::Test {
  q7test::TempRoot root;
  void SetUp() override {
    use_folders("", "VLX");
    root.mkdir("c/programs");
  }
};

TEST_F(Index, RecordsAreWrittenOnlyWhenTheIndexExists) {
  const ArchiveDbRecord r = build_db_record(header("SMITH", "1", "05/19/2008 12:30 PM"), 20);
  EXPECT_EQ(write_db_record(3, r), ENOENT);
  EXPECT_FALSE(root.exists("c/programs/DB"));
  // Five empty records, 0 to 4. Record n starts at n * 86, so writing record 8 must stretch the
  // file to 9 * 86 = 774 bytes.
  root.write("c/programs/DB", Bytes(5 * 86, 0));
  ASSERT_EQ(write_db_record(3, r), 0);
  ASSERT_EQ(write_db_record(8, r), 0);  // past the end: the file grows
  const Bytes db = root.read("c/programs/DB");
  ASSERT_EQ(db.size(), 9u * 86);
  EXPECT_EQ(std::memcmp(db.data() + 3 * 86, &r, 86), 0);
  EXPECT_EQ(Bytes(db.begin(), db.begin() + 3 * 86), Bytes(3 * 86, 0));
  ArchiveDbRecord back {};
  ASSERT_TRUE(read_db_record(8, back));
  EXPECT_EQ(std::memcmp(&back, &r, 86), 0);

  // Zeroing: only a record whose 86 bytes are there.
  EXPECT_EQ(zero_db_record(9), ENOENT);
  // Unlike a write, zeroing past the end must not make the file grow.
  EXPECT_EQ(root.read("c/programs/DB").size(), 9u * 86);
  ASSERT_EQ(zero_db_record(3), 0);
  ASSERT_TRUE(read_db_record(3, back));
  EXPECT_EQ(std::memcmp(&back, Bytes(86, 0).data(), 86), 0);
  EXPECT_TRUE(read_db_record(8, back) && back.flags == 1);
}

// If the decoder cannot be started, a message is returned in place of its output, so the
// comparison in the test fails and shows the reason.
std::string run_decoder(const std::string& path) {
  const std::string command = std::string("python3 ") + DECODE_INDEX + " " + path;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "cannot run " + command;
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

TEST_F(Index, AnOutsideDecoderReadsWhatWasWritten) {
  // Twenty zeroed records, of which three get written; the decoder is expected to list those three
  // and pass over the empty ones.
  root.write("c/programs/DB", Bytes(20 * 86, 0));
  ASSERT_EQ(write_db_record(1, build_db_record(header("SMITH JOHN", "4711", "05/19/2008 12:30 PM"), 20)), 0);
  ASSERT_EQ(write_db_record(
                12, build_db_record(header("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "ID", "12/31/2009 11:59 PM"), 300)),
            0);
  // Writing stores the record as given, wrong sum included, so the decoder has to find it bad by
  // its own addition.
  ArchiveDbRecord torn = build_db_record(header("TORN", "2", "01/01/2010 01:00 AM"), 5);
  ++torn.checksum;
  ASSERT_EQ(write_db_record(15, torn), 0);
  const ArchiveDbRecord one = build_db_record(header("SMITH JOHN", "4711", "05/19/2008 12:30 PM"), 20);
  const ArchiveDbRecord twelve =
      build_db_record(header("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "ID", "12/31/2009 11:59 PM"), 300);
  // The checksums come from records built again with the same arguments. Record 12 was given study
  // 300, which does not fit a byte, so its line expects 0.
  const std::string expected = "1 1 SMITH JOHN|4711|05/19/2008 12:30 PM 20 " + std::to_string(one.checksum) +
                               " ok\n"
                               "12 1 ABCDEFGHIJKLMNOPQRSTUVWXYZ1234|ID|12/31/2009 11:59 PM 0 " +
                               std::to_string(twelve.checksum) + " ok\n" + "15 1 TORN|2|01/01/2010 01:00 AM 5 " +
                               std::to_string(torn.checksum) + " bad\n";
  EXPECT_EQ(run_decoder(root.file("c/programs/DB")), expected);
}

}  // namespace
