// The index search and the folder scan over fixture archives: patterns, date
// order, titles, unterminated texts, a corrupt or stale index, the 100-entry cap,
// and the deletion of an archived page.
#include "archive/browse/archive_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "tests/archive/browse/browse_fixture.h"

namespace {

using browse_test::Archive;
using browse_test::columns_of;
using q7test::listed_names;

// Runs the index search, the folder scan and the page deletion directly, without the screen. The
// tests fill a temporary archive, set patterns in the global archive_search and read the results
// from the global patient_list, which a search fills and a deletion takes its file name from. The
// outcome tells a listed result from a missing or a corrupt index, and both of those differ from a
// search that finds nothing. As the patterns stay set between calls, a test that searches
// repeatedly must set again whatever it changes.
class Search : public testing::Test {
 protected:
  q7test::TempRoot root;
  Archive archive {root};
};

TEST_F(Search, ANamePartFindsPagesInAnyCaseByDateWithTheirStudyTitles) {
  archive.study(20, "Carotid Doppler");
  // The expected order is by real date: page 4 from December 2007 comes first, though as text
  // "12/24/2007" would sort last. Page 2 matches in the middle of "goldsmith".
  archive.page(1, "SMITH^JOHN", "ID-1", "06/01/2008 09:00 AM", 20)
      .page(2, "goldsmith^amy", "ID-2", "05/19/2008 10:14 AM", 0)
      .page(3, "JONES^BOB", "ID-3", "01/01/2008 08:00 AM", 20)
      .page(4, "Smiley", "ID-4", "12/24/2007 11:30 PM", 99)
      .write_index();
  set_text(archive_search.name, "*smi*");
  const SearchResult r = find_in_index();
  EXPECT_EQ(r.outcome, SearchOutcome::Listed);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(patient_list_source, kListArchive);
  ASSERT_EQ(listed_names(), (std::vector<std::string> {"4", "2", "1"}));
  EXPECT_EQ(columns_of(0), (std::vector<std::string> {"Smiley", "", "12/24/2007 11:30 PM"}))
      << "a study without its file has no title";
  // Study number 0 gives "*Unknown*", while a number whose file is absent, such as 99 on page 4,
  // gives an empty title.
  EXPECT_EQ(columns_of(1), (std::vector<std::string> {"goldsmith^amy", "*Unknown*", "05/19/2008 10:14 AM"}));
  EXPECT_EQ(columns_of(2), (std::vector<std::string> {"SMITH^JOHN", "Carotid Doppler", "06/01/2008 09:00 AM"}));
}

TEST_F(Search, EachPatternNarrowsTheHits) {
  struct Case {
    const char* name;
    const char* id;
    const char* date;
    std::vector<std::string> expected;
  };
  archive.page(1, "SMITH^JOHN", "A100", "05/19/2008 09:00 AM")
      .page(2, "SMITH^JANE", "B200", "05/20/2008 09:00 AM")
      .page(3, "ABLE^SMITH", "A300", "05/19/2008 11:00 AM")
      .page(4, "", "", "")
      .write_index();
  // An empty pattern accepts everything, and the patterns that are set must all match: "*SMITH*"
  // alone would find three pages, but with the ID "*B*" only page 2 is left. The page without a
  // date sorts before the dated ones.
  const Case cases[] = {
      {"", "", "*05/19/2008*", {"1", "3"}},
      {"", "*A*", "", {"1", "3"}},
      {"*SMITH*", "*B*", "", {"2"}},
      {"SMITH", "", "", {"1", "2"}},  // no '*': names that begin with it
      {"*SMITH", "", "", {"3"}},
      {"**", "", "", {"4", "1", "3", "2"}},  // also the empty name
      {"", "", "", {"4", "1", "3", "2"}},
      {"*NOBODY*", "", "", {}},
  };
  for (const Case& c : cases) {
    // All three fields are written each time, or a pattern from the previous case would still
    // narrow this one.
    set_text(archive_search.name, c.name);
    set_text(archive_search.id, c.id);
    set_text(archive_search.date, c.date);
    EXPECT_EQ(find_in_index().outcome, SearchOutcome::Listed);
    EXPECT_EQ(listed_names(), c.expected) << c.name << " / " << c.id << " / " << c.date;
  }
}

TEST_F(Search, FullTextsStopAtTheirFieldsEnd) {
  // "QRS" occurs twice, inside the alphabet and at the very end, so "*QRS" matches only if the
  // search goes on past the first occurrence.
  const std::string name30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1QRS";  // 30 characters, no terminator
  const std::string date22 = "05/19/2008 10:14 AMXYZ";         // 22
  ASSERT_EQ(name30.size(), 30u);
  ASSERT_EQ(date22.size(), 22u);
  archive.page(1, name30, "IDTEXT", date22).write_index();
  const struct {
    const char* pattern;
    bool listed;
  } cases[] = {{"*QRS", true}, {"*QRSID*", false}, {"*IDTEXT*", false}, {"*1QRS", true}};
  // "*QRSID*" could match only if reading ran past the 30 characters of the name into the ID text.
  for (const auto& c : cases) {
    set_text(archive_search.name, c.pattern);
    ASSERT_EQ(find_in_index().outcome, SearchOutcome::Listed) << c.pattern;
    EXPECT_EQ(patient_list.count, c.listed ? 1 : 0) << c.pattern;
  }
  set_text(archive_search.name, "");
  ASSERT_EQ(find_in_index().outcome, SearchOutcome::Listed);
  ASSERT_EQ(patient_list.count, 1);
  // A column shows less than the field holds: 29 of the 30 name characters, losing the last S, and
  // 20 of the 22 date characters, ending in "AMX".
  EXPECT_EQ(columns_of(0), (std::vector<std::string> {name30.substr(0, 29), "*Unknown*", date22.substr(0, 20)}));
  // The scan reads the same texts from the page.
  ASSERT_EQ(find_in_folder().outcome, SearchOutcome::Listed);
  ASSERT_EQ(patient_list.count, 1);
  EXPECT_EQ(columns_of(0), (std::vector<std::string> {name30.substr(0, 29), "IDTEXT", date22.substr(0, 20)}));
}

TEST_F(Search, AFaultMidwayKeepsTheEarlierHitsUnsorted) {
  archive.page(1, "SMITH^A", "", "06/01/2008 09:00 AM")
      .page(2, "SMITH^B", "", "01/01/2008 09:00 AM")
      .page(3, "SMITH^C", "", "03/01/2008 09:00 AM")
      .page(4, "SMITH^D", "", "02/01/2008 09:00 AM");
  // Pages 1 and 2 are read before the bad record. Sorted by date they would come out as 2, 1; the
  // expected 1, 2 shows that sorting is skipped, and page 4 is never reached.
  archive.record(3).checksum ^= 1;
  archive.write_index();
  set_text(archive_search.name, "*SMITH*");
  EXPECT_EQ(find_in_index().outcome, SearchOutcome::IndexCorrupt);
  EXPECT_EQ(listed_names(), (std::vector<std::string> {"1", "2"}));
}

TEST_F(Search, AnIndexThatDisagreesWithTheFolderIsCorrupt) {
  struct Case {
    const char* what;
    void (*damage)(const q7test::TempRoot&, Archive&);
  };
  // Each case damages one thing after the index was written. The lambdas capture nothing, which
  // lets them be stored as plain function pointers.
  const Case cases[] = {
      {"a hit whose page was deleted", [](const q7test::TempRoot& root, Archive&) {
         std::remove(root.file("c/archive/2").c_str());
       }},
      {"a hit whose page names another patient", [](const q7test::TempRoot& root, Archive&) {
         root.write("c/archive/2", browse_test::archived_page("SMITH^OTHER", "", "01/01/2008 09:00 AM"));
       }},
      {"a page shorter than its header's texts", [](const q7test::TempRoot& root, Archive&) {
         root.write("c/archive/2", q7test::Bytes(113, 0));
       }},
      {"a short last record", [](const q7test::TempRoot& root, Archive&) {
         auto index = root.read("c/programs/DB");
         index.resize(index.size() - 1);
         root.write("c/programs/DB", index);
       }},
  };
  for (const Case& c : cases) {
    // Writing the pages and the index again undoes the damage of the previous case.
    archive.page(1, "SMITH^A", "", "06/01/2008 09:00 AM")
        .page(2, "SMITH^B", "", "01/01/2008 09:00 AM")
        .page(3, "SMITH^C", "", "03/01/2008 09:00 AM")
        .write_index();
    c.damage(root, archive);
    set_text(archive_search.name, "*SMITH*");
    EXPECT_EQ(find_in_index().outcome, SearchOutcome::IndexCorrupt) << c.what;
    // A stale entry that does not match the patterns is not looked at.
    set_text(archive_search.name, "*SMITH^A*");
    // The shortened record is met by any search that reads to the end, whatever the pattern, so
    // that case cannot be listed here.
    if (std::string(c.what) != "a short last record") {
      EXPECT_EQ(find_in_index().outcome, SearchOutcome::Listed) << c.what;
      EXPECT_EQ(listed_names(), (std::vector<std::string> {"1"})) << c.what;
    }
  }
}

TEST_F(Search, NoIndexIsMissingNotEmpty) {
  archive.page(1, "SMITH^A", "", "06/01/2008 09:00 AM");
  EXPECT_EQ(find_in_index().outcome, SearchOutcome::IndexMissing);
  EXPECT_EQ(patient_list.count, 0);
}

TEST_F(Search, AHundredAndOneHitsListTheFirstHundredSorted) {
  // Later pages are older, so sorting reverses index order.
  for (int n = 1; n <= 101; ++n) {
    char date[32];
    // Page 1 is dated 2199 and page 101 is dated 2099.
    std::snprintf(date, sizeof date, "01/01/%04d 09:00 AM", 2200 - n);
    archive.page(n, "SMITH^" + std::to_string(n), "", date);
  }
  archive.write_index();
  set_text(archive_search.name, "*SMITH*");
  const SearchResult r = find_in_index();
  EXPECT_EQ(r.outcome, SearchOutcome::Listed);
  EXPECT_TRUE(r.truncated);
  ASSERT_EQ(patient_list.count, 100);
  // The cap is applied in index order, before sorting: pages 1 to 100 are kept and page 100, dated
  // 2100, comes first. Page 101 is older still but is left out.
  EXPECT_EQ(listed_names().front(), "100");
  EXPECT_EQ(listed_names().back(), "1");
  // Exactly a hundred hits are all there is: nothing left unlisted.
  std::remove(root.file("c/archive/101").c_str());
  // The record has to go along with the file; a record in use whose page is gone would make the
  // index corrupt.
  archive.records.pop_back();
  archive.write_index();
  const SearchResult all = find_in_index();
  EXPECT_FALSE(all.truncated);
  EXPECT_EQ(patient_list.count, 100);
}

TEST_F(Search, TheScanListsNumberedPagesWithTheirIds) {
  root.write("c/archive/0", std::string("17"));
  // The name inside this page matches the pattern, so only its file name can keep it off the list;
  // the same holds for the "~17.tmp-1" file.
  root.write("c/archive/abc", browse_test::archived_page("SMITH^ABC", "X", "01/01/2008 09:00 AM"));
  root.write("c/archive/17", browse_test::archived_page("SMITH^SEVENTEEN", "ID17", "03/01/2008 09:00 AM"));
  root.write("c/archive/17.bak", browse_test::archived_page("SMITH^BAK", "IDBAK", "02/01/2008 09:00 AM"));
  root.write("c/archive/~17.tmp-1", browse_test::archived_page("SMITH^TMP", "", "02/01/2008 09:00 AM"));
  root.write("c/archive/5", q7test::Bytes(100, 0));  // too short to probe
  // A folder with a numeric name must not be taken for a page.
  root.mkdir("c/archive/6");
  set_text(archive_search.name, "*SMITH*");
  EXPECT_EQ(find_in_folder().outcome, SearchOutcome::Listed);
  // "17.bak" counts as numbered because it starts with digits, and it comes first as the February
  // page.
  ASSERT_EQ(listed_names(), (std::vector<std::string> {"17.bak", "17"}));
  EXPECT_EQ(columns_of(0), (std::vector<std::string> {"SMITH^BAK", "IDBAK", "02/01/2008 09:00 AM"}));
}

// ---- Deleting ----

struct DeleteCase {
  // The archive's configured extension, which is part of the file name of every page: with "VLX",
  // page 17 is "17.VLX".
  const char* ext;
  const char* entry;     // the listed name
  bool record_zeroed;    // record 17's fate
};

TEST_F(Search, DeleteZeroesOnlyTheRecordOfTheExactArchiveName) {
  // The entry has to be the exact name of page 17, apart from the case of the extension. "017" has
  // the same number but another spelling, and with "VLX" set a bare "17" is some other file, so
  // their record stays.
  const DeleteCase cases[] = {
      {"", "17", true},       {"", "17abc", false},   {"", "017", false},     {"", "17.bak", false},
      {"VLX", "17.VLX", true}, {"VLX", "17.vlx", true}, {"VLX", "17", false}, {"VLX", "17.bak", false},
  };
  for (const DeleteCase& c : cases) {
    q7test::TempRoot fresh;
    Archive a(fresh, c.ext);
    a.page(17, "SMITH^JOHN", "", "01/01/2008 09:00 AM").page(18, "SMITH^JANE", "", "01/01/2008 09:00 AM").write_index();
    // Gives the listed name a file to delete. For "17" it overwrites the page itself; for "17.bak"
    // page 17 stays beside it, which is why its record has to survive.
    fresh.write("c/archive/" + std::string(c.entry), browse_test::archived_page("X", "", ""));
    patient_list.count = 1;
    // The name buffer holds 12 characters and the terminator.
    std::snprintf(patient_list.entries[0].file_name, 13, "%s", c.entry);
    EXPECT_EQ(delete_archived_page(0), 0) << c.entry;
    EXPECT_FALSE(fresh.exists("c/archive/" + std::string(c.entry))) << c.entry;
    ArchiveDbRecord r17 {}, r18 {};
    ASSERT_TRUE(read_db_record(17, r17));
    ASSERT_TRUE(read_db_record(18, r18));
    EXPECT_EQ(r17.flags == 0 && r17.checksum == 0, c.record_zeroed) << c.ext << " " << c.entry;
    EXPECT_EQ(r18.flags, kArchiveRecordInUse) << "no other record changes";
  }
}

TEST_F(Search, AFailedDeletionKeepsTheRecord) {
  archive.page(17, "SMITH^JOHN", "", "01/01/2008 09:00 AM").write_index();
  // A folder under the page's name makes the removal fail, and the record may not be cleared after
  // a failed removal.
  std::remove(root.file("c/archive/17").c_str());
  root.mkdir("c/archive/17");  // something that is not a file takes the name
  patient_list.count = 1;
  std::snprintf(patient_list.entries[0].file_name, 13, "17");
  EXPECT_NE(delete_archived_page(0), 0);
  ArchiveDbRecord r {};
  ASSERT_TRUE(read_db_record(17, r));
  EXPECT_EQ(r.flags, kArchiveRecordInUse);
  // Entries outside the list delete nothing.
  EXPECT_EQ(delete_archived_page(1), EINVAL);
  // With one entry listed, 0 is the only valid position; 1 and -1 lie just outside on either side.
  EXPECT_EQ(delete_archived_page(-1), EINVAL);
}

TEST_F(Search, DeleteOnTheOnlyResultEmptiesTheList) {
  archive.page(17, "SMITH^JOHN", "", "01/01/2008 09:00 AM").write_index();
  set_text(archive_search.name, "*SMITH*");
  ASSERT_EQ(find_in_index().outcome, SearchOutcome::Listed);
  ASSERT_EQ(patient_list.count, 1);
  ASSERT_EQ(delete_archived_page(0), 0);
  // An all-zero record still passes the checksum, since its bytes add up to the stored 0. Had the
  // record stayed in use, the search would have missed its page and reported a corrupt index.
  EXPECT_EQ(find_in_index().outcome, SearchOutcome::Listed) << "the zeroed record is not in use";
  EXPECT_EQ(patient_list.count, 0);
  EXPECT_FALSE(root.exists("c/archive/17"));
}

TEST(StudyTitle, ComesFromTheStudysHeaderRecord) {
  q7test::TempRoot root;
  Archive archive(root);
  archive.study(12, "Lower Arterial");
  auto not_header = q7test::study_bytes("Not A Header");
  // Only the first byte changes, so the title text is still in the file but must not be used.
  not_header[0] = 6;
  root.write("c/studies/00000013.sty", not_header);
  root.write("c/studies/00000014.sty", q7test::Bytes(299, 0));
  // Number 0 has its own text; a study whose file is unusable, or absent like 15, yields an empty
  // title instead.
  EXPECT_EQ(study_title(0), "*Unknown*");
  EXPECT_EQ(study_title(12), "Lower Arterial");
  EXPECT_EQ(study_title(13), "");
  EXPECT_EQ(study_title(14), "");
  EXPECT_EQ(study_title(15), "");
}

}  // namespace
