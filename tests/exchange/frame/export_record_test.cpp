/*
 * Tests the export record from its slots up to the DELIMDB file on disk. Slot tests pin how
 * several terminated strings share 81 bytes and where the next one goes. Record tests look a name
 * and ID up in a byte image of the file and merge a record at the index found. The ExportStore
 * tests then run the same lookup and merge through real files, with faults injected at each file
 * call, and compare the outcome with the in-memory merge or with what a Python reader decodes.
 */
#include "exchange/frame/export_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/crash_points.h"
#include "platform/files.h"
#include "tests/support/outside_tools.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A record keyed by name and ID (slot 202) with one marker string in slot 1.
Bytes keyed(const ExportRecordKind& kind, const std::string& name, const std::string& id, const std::string& mark) {
  ExportRecord r(kind);
  // The name is copied without a terminator, so the zeros of the fresh record end it. It has to be
  // shorter than the key, as nothing here cuts it.
  std::memcpy(r.bytes.data(), name.data(), name.size());
  set_slot_strings(r.slot(kFieldId), {id});
  set_slot_strings(r.slot(1), {mark});
  return r.bytes;
}

// The pieces need not be whole records: tests add a short tail to imitate a torn file.
Bytes join(std::initializer_list<Bytes> records) {
  Bytes out;
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// Counts records from 0. The caller must make sure that db holds record i completely, since the
// copy is not bounds-checked.
std::string mark_of(const Bytes& db, const ExportRecordKind& kind, int i) {
  ExportRecord r(kind);
  std::copy_n(db.begin() + static_cast<std::ptrdiff_t>(i * kind.size), kind.size, r.bytes.begin());
  return std::string(slot_string(r.slot(1), 1));
}

TEST(ExportSlots, StringsKeepATerminatorWithinTheSlot) {
  ExportRecord r(kDelimexRecord);
  // Guards: the slot before and after keep their bytes.
  std::fill(r.bytes.begin(), r.bytes.end(), std::uint8_t {0xAA});
  const std::string ninety(90, 'n');
  // Ninety characters meet a slot of 81 bytes: 80 are kept and byte 80 becomes the terminator, so
  // no second string fits.
  set_slot_strings(r.slot(5), {ninety});
  const ConstExportSlot s = std::as_const(r).slot(5);
  EXPECT_EQ(slot_string(s, 1), std::string(80, 'n'));
  EXPECT_EQ(s[80], 0);
  EXPECT_EQ(slot_string(s, 2), "");
  EXPECT_EQ(r.slot(4)[80], 0xAA);
  EXPECT_EQ(r.slot(6)[0], 0xAA);

  // Writing over the 80 characters from before must leave none of them readable, which the empty
  // seventh string shows.
  set_slot_strings(r.slot(5), {"12", "25", "07", "", "", "PPG"});
  for (int k = 1; k <= 7; ++k)
    EXPECT_EQ(slot_string(s, k), (std::vector<std::string> {"12", "25", "07", "", "", "PPG", ""})[k - 1]) << k;
  // The sum is 15, the index just behind the terminator of PPG, where a seventh string would
  // start.
  EXPECT_EQ(slot_append_position(s), 3u + 3u + 3u + 1u + 1u + 4u);

  // A string that would run past the slot is cut; what follows is left out.
  set_slot_strings(r.slot(5), {std::string(70, 'a'), std::string(20, 'b'), "c"});
  EXPECT_EQ(slot_string(s, 2), std::string(9, 'b'));
  EXPECT_EQ(slot_string(s, 3), "");
  EXPECT_EQ(s[80], 0);
}

// Empty strings before the last non-empty one count with their terminators. The PPG case gives 2 +
// 3 + 3 + 1 + 1 + 4 = 14; stopping at the first empty string would put new text over the fields in
// the middle.
TEST(ExportSlots, AppendPositionFollowsTheLastNonEmptyString) {
  struct Case {
    std::vector<std::string> strings;
    std::size_t position;
  } cases[] = {
      {{}, 1},                                   // empty slot: behind the empty first string
      {{"abc"}, 4},                              // one string
      {{"2", "10", "25", "", "", "PPG"}, 14},    // PPG's C and V empty: behind P, not over C
      {{"", "", "x"}, 4},
  };
  for (const Case& c : cases) {
    ExportRecord r(kDelimexRecord);
    std::size_t at = 0;
    for (const auto& s : c.strings) {
      // Laid out by hand so that the position is tested apart from set_slot_strings; the zeros of
      // the fresh record serve as terminators.
      std::memcpy(r.slot(9).data() + at, s.data(), s.size());
      at += s.size() + 1;
    }
    EXPECT_EQ(slot_append_position(std::as_const(r).slot(9)), c.position) << c.strings.size();
  }
  // A slot with no terminator at all: reading stops at the slot's end after 81 characters, and the
  // append position is 1 instead of an index past the slot.
  ExportRecord full(kDelimexRecord);
  std::fill(full.slot(3).begin(), full.slot(3).end(), std::uint8_t {'z'});
  EXPECT_EQ(slot_string(std::as_const(full).slot(3), 1), std::string(81, 'z'));
  EXPECT_EQ(slot_string(std::as_const(full).slot(3), 2), "");
  EXPECT_EQ(slot_append_position(std::as_const(full).slot(3)), 1u);
}

// A lookup that fails returns the number of whole records, which is the index at which the merge
// appends. One record plus 100 stray bytes therefore gives 1, and three whole records give 3.
TEST(ExportRecords, FoundByNameAndIdAndMergedInPlaceOrAppended) {
  const ExportRecordKind& k = kDelimexRecord;
  const Bytes a = keyed(k, "SMITH JOHN", "100", "a"), b = keyed(k, "SMITH JOHN", "200", "b"),
              c = keyed(k, "DOE JANE", "300", "c");
  const Bytes db = join({a, b, c});
  struct Case {
    const char* what;
    Bytes db;
    std::string name, id;
    bool found;
    int index;
  } cases[] = {
      {"empty file", {}, "SMITH JOHN", "100", false, 0},
      {"first of a shared name", db, "SMITH JOHN", "100", true, 0},
      {"same name, other ID", db, "SMITH JOHN", "200", true, 1},
      {"same name, unknown ID", db, "SMITH JOHN", "999", false, 3},
      {"other name", db, "DOE JANE", "300", true, 2},
      {"a partial record is not read", join({a, Bytes(100, 0)}), "DOE JANE", "300", false, 1},
      {"name compared within its key", db, "DOE JANE" + std::string(40, 'x'), "300", false, 3},
  };
  for (const Case& t : cases) {
    // Starts as the opposite of the expected value, so a lookup that leaves the flag unset fails.
    bool found = !t.found;
    EXPECT_EQ(find_export_record(t.db, k, t.name, t.id, found), t.index) << t.what;
    EXPECT_EQ(found, t.found) << t.what;
  }

  const Bytes replaced = merge_export_records(db, k, 1, keyed(k, "SMITH JOHN", "200", "B2"));
  ASSERT_EQ(replaced.size(), 3 * k.size);
  EXPECT_EQ(mark_of(replaced, k, 0), "a");
  EXPECT_EQ(mark_of(replaced, k, 1), "B2");
  EXPECT_EQ(mark_of(replaced, k, 2), "c");

  // Two whole records and a 7-byte tail: index 2 equals the count of whole records, so the new one
  // goes there and the tail is dropped.
  const Bytes appended = merge_export_records(join({a, b, Bytes(7, 0xEE)}), k, 2, c);
  ASSERT_EQ(appended.size(), 3 * k.size);
  EXPECT_EQ(mark_of(appended, k, 2), "c");
}

// Record i is looked up before it exists, so each lookup must pass all i earlier records and
// return i. The IDs are empty throughout, so the name alone tells the records apart.
TEST(ExportRecords, AHundredAndFirstPatientIsAppended) {
  const ExportRecordKind& k = kDicomRecord;
  Bytes db;
  for (int i = 0; i < 101; ++i) {
    bool found = true;
    const std::string name = "P" + std::to_string(i);
    const int index = find_export_record(db, k, name, "", found);
    ASSERT_FALSE(found);
    ASSERT_EQ(index, i);
    db = merge_export_records(db, k, index, keyed(k, name, "", name));
  }
  EXPECT_EQ(db.size(), 101 * k.size);
  bool found = false;
  EXPECT_EQ(find_export_record(db, k, "P100", "", found), 100);
  EXPECT_TRUE(found);
}

class ExportStore : public ::testing::Test {
 protected:
  void SetUp() override { root.mkdir("c/temp"); }
  // Crash points and the read hook are set through free functions, not held by the fixture, so
  // they must be cleared or they would reach into the next test.
  void TearDown() override {
    host::arm_crash_points({});
    host::set_read_hook(nullptr);
  }

  // The record a store for the name and ID writes: its marker and a field list.
  static ExportRecord record_for(ExportRecord r, const std::string& id, const std::string& mark) {
    set_slot_strings(r.slot(kFieldId), {id});
    set_slot_strings(r.slot(1), {mark});
    set_slot_strings(r.slot(77), {"12", "25", "07", "", "", "DP8", "3.1"});
    // Marks position 2 of the ten selections, which the Python reader prints as --2-------.
    r.select_template(2);
    return r;
  }
  int store(const ExportRecordKind& kind, const std::string& name, const std::string& id, const std::string& mark) {
    ExportRecord r(kind);
    // Fills r with the stored record, or with a blank one carrying the name, and returns the index
    // to store at. That index is valid only while DELIMDB stays unchanged.
    const int index = locate_export_record(kind, name, id, r);
    return store_export_record(record_for(r, id, mark), index);
  }

  std::vector<std::string> decode(const ExportRecordKind& kind) const {
    // The reader is told the record size and slot count, because those differ between the two
    // kinds.
    return q7test::output_lines({Q7_PYTHON, Q7_DELIMDB_PY, root.file("c/temp/DELIMDB"), std::to_string(kind.size),
                                 std::to_string(kind.slots)});
  }

  q7test::TempRoot root;
};

TEST_F(ExportStore, ReplacesMidFileAndAppendsAsPythonReadsIt) {
  for (const ExportRecordKind* kind : {&kDelimexRecord, &kDicomRecord}) {
    SCOPED_TRACE(kind->size);
    ASSERT_EQ(store(*kind, "ALPHA", "1", "first"), 0);
    ASSERT_EQ(store(*kind, "BETA", "2", "second"), 0);
    ASSERT_EQ(store(*kind, "GAMMA", "3", "third"), 0);
    ASSERT_EQ(store(*kind, "BETA", "2", "replaced"), 0);
    // BETA is known only with ID 2, so this is appended as record 3 and five stores leave four
    // records.
    ASSERT_EQ(store(*kind, "BETA", "9", "other id"), 0);
    EXPECT_FALSE(root.exists("c/temp/DELIMDBT"));
    EXPECT_FALSE(root.exists("c/temp/DELIMDBC"));
    const std::vector<std::string> expected = {
        "record 0 key=ALPHA select=--2-------", "  1: first", "  77: 12|25|07|||DP8|3.1", "  202: 1",
        "record 1 key=BETA select=--2-------",  "  1: replaced", "  77: 12|25|07|||DP8|3.1", "  202: 2",
        "record 2 key=GAMMA select=--2-------", "  1: third", "  77: 12|25|07|||DP8|3.1", "  202: 3",
        "record 3 key=BETA select=--2-------",  "  1: other id", "  77: 12|25|07|||DP8|3.1", "  202: 9",
    };
    EXPECT_EQ(decode(*kind), expected);
    // The next kind has its own record size and could not read this file.
    ASSERT_EQ(std::remove(root.file("c/temp/DELIMDB").c_str()), 0);
  }
}

TEST_F(ExportStore, EveryFailingFileCallLeavesTheBatchsRecords) {
  ASSERT_EQ(store(kDelimexRecord, "ALPHA", "1", "old"), 0);
  const Bytes old_db = root.read("c/temp/DELIMDB");
  // Arms no fault, but makes the count below cover the following store alone.
  host::arm_crash_points({});
  ASSERT_EQ(store(kDelimexRecord, "ALPHA", "1", "new"), 0);
  const int points = host::crash_points_passed();
  ASSERT_EQ(points, 6);  // create and write DELIMDBT and DELIMDBC, delete DELIMDBT, rename
  const Bytes new_db = root.read("c/temp/DELIMDB");
  // If both states were equal, finding the old bytes after a fault would prove nothing.
  ASSERT_NE(old_db, new_db);

  // Points 1 to 4 fail while the two work files are being made and give 10; points 5 and 6 fail
  // once the merged copy is complete and give 11. What is left behind follows the order of calls:
  // at point 4 both files exist, at point 6 DELIMDBT is already deleted.
  struct Case {
    int point;
    int result;
    bool record_left, copy_left;
  } cases[] = {
      {1, 10, false, false}, {2, 10, true, false}, {3, 10, true, false},
      {4, 10, true, true},   {5, 11, true, true},  {6, 11, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    // Each round starts from the old records without work files, or the existence checks would see
    // those of the round before.
    root.write("c/temp/DELIMDB", old_db);
    std::remove(root.file("c/temp/DELIMDBT").c_str());
    std::remove(root.file("c/temp/DELIMDBC").c_str());
    host::arm_crash_points({c.point, EIO});
    EXPECT_EQ(store(kDelimexRecord, "ALPHA", "1", "new"), c.result);
    host::arm_crash_points({});
    EXPECT_EQ(root.read("c/temp/DELIMDB"), old_db);
    EXPECT_EQ(root.exists("c/temp/DELIMDBT"), c.record_left);
    EXPECT_EQ(root.exists("c/temp/DELIMDBC"), c.copy_left);
    // Only the rename is missing here, so the copy must already hold the complete new contents.
    if (c.point == 6) {
      EXPECT_EQ(root.read("c/temp/DELIMDBC"), new_db);
    }
  }
}

// Another process (or a failing drive) takes DELIMDBT away between its write and
// the read-back the merge takes the record from: nothing may be merged then.
TEST_F(ExportStore, ARecordFileGoneBeforeItIsReadBackGivesNoData) {
  // The return value of act decides the read: an error number makes it fail, 0 lets it go on.
  // Removal has to report ENOENT itself, since an unlinked file stays readable through an open
  // handle. After the cut to 100 bytes the read goes on, and the store has to notice the missing
  // length.
  struct Case {
    const char* what;
    std::function<int(const std::string&)> act;
  } cases[] = {
      {"removed", [](const std::string& path) { return ::unlink(path.c_str()) == 0 ? ENOENT : EIO; }},
      {"cut short", [](const std::string& path) { return ::truncate(path.c_str(), 100) == 0 ? 0 : EIO; }},
  };
  ASSERT_EQ(store(kDelimexRecord, "ALPHA", "1", "old"), 0);
  const Bytes old_db = root.read("c/temp/DELIMDB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int reads_of_record = 0;
    host::set_read_hook([&](const std::string& path, host::ReadPoint point) {
      if (point != host::ReadPoint::Opened || !path.ends_with("DELIMDBT")) return 0;
      ++reads_of_record;
      return c.act(path);
    });
    EXPECT_EQ(store(kDelimexRecord, "ALPHA", "1", "new"), 10);
    host::set_read_hook(nullptr);
    // One read means that the hook did fire and that the store did not try again.
    EXPECT_EQ(reads_of_record, 1);
    EXPECT_EQ(root.read("c/temp/DELIMDB"), old_db);
    EXPECT_FALSE(root.exists("c/temp/DELIMDBC"));
    std::remove(root.file("c/temp/DELIMDBT").c_str());
  }
}

// The key holds 29 characters and a terminator, so the thirtieth N is lost. The lookup has to cut
// the name in the same way; comparing all 30 would never match, and every store would append
// another record.
TEST_F(ExportStore, ANameFillingItsFieldIsKeyedByWhatTheKeyHolds) {
  const std::string name(30, 'N');
  ASSERT_EQ(store(kDelimexRecord, name, "1", "first"), 0);
  ASSERT_EQ(store(kDelimexRecord, name, "1", "second"), 0);
  const Bytes db = root.read("c/temp/DELIMDB");
  ASSERT_EQ(db.size(), kDelimexRecord.size) << "one record, found again";
  EXPECT_EQ(mark_of(db, kDelimexRecord, 0), "second");
  EXPECT_EQ(db[29], 0);
}

TEST_F(ExportStore, NoTempFolderGivesNoData) {
  // Removing a directory this way works only while it is empty, as it is before any store.
  std::remove(root.file("c/temp").c_str());
  EXPECT_EQ(store(kDelimexRecord, "ALPHA", "1", "x"), 10);
}

// The store reads DELIMDB record by record and copies it piece by piece: it
// writes what the merge of the whole file in memory gives, new names appended,
// a known one replaced, a partial record left by an interrupted writer dropped.
TEST_F(ExportStore, WritesWhatTheWholeFileMergeGives) {
  // The indices run 0, 1, 0, 2, 1, 3, 0, so both appending and replacing occur, each also with a
  // torn tail in the file.
  const struct {
    const char* name;
    const char* id;
    const char* mark;
    bool torn_before;
  } calls[] = {{"SMITH JOHN", "100", "a", false},   {"DOE JANE", "200", "b", false},
               {"SMITH JOHN", "100", "a2", false},  {"ROE RICHARD", "300", "c", false},
               {"DOE JANE", "200", "b2", false},    {"LAST ONE", "9", "z", true},
               {"SMITH JOHN", "100", "a3", true}};
  const ExportRecordKind& k = kDelimexRecord;
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name + std::string(" ") + c.mark);
    Bytes before = root.exists("c/temp/DELIMDB") ? root.read("c/temp/DELIMDB") : Bytes {};
    if (c.torn_before) {
      // The tail goes into the memory image as well as the file, so both lookups start from the
      // same bytes.
      before.resize(before.size() + 100, 0x5A);
      root.write("c/temp/DELIMDB", before);
    }
    bool found = false;
    const int index = find_export_record(before, k, c.name, c.id, found);
    ExportRecord located(k);
    ASSERT_EQ(locate_export_record(k, c.name, c.id, located), index);
    // A known record must come back whole, old slots included. For a new one only the name is
    // filled in; the ID slot stays empty until record_for sets it.
    ExportRecord expected(k);
    if (found)
      std::copy_n(before.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(index) * k.size), k.size,
                  expected.bytes.begin());
    else
      std::copy_n(c.name, std::strlen(c.name), expected.bytes.begin());
    EXPECT_EQ(located.bytes, expected.bytes);
    const ExportRecord stored = record_for(located, c.id, c.mark);
    ASSERT_EQ(store_export_record(stored, index), 0);
    EXPECT_EQ(root.read("c/temp/DELIMDB"), merge_export_records(before, k, index, stored.bytes));
  }
  EXPECT_EQ(root.read("c/temp/DELIMDB").size(), 4 * k.size);
}

}  // namespace
