// c:\temp\vestradb across the patients of a batch.
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "exchange/vestra/vestra_db.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/support/temp_root.h"

namespace {

// Each test gets a fresh root with its own C:\TEMP and C:\DATA. The data folder setting has to
// point there before page() writes a header.
struct VestraDbTest : ::testing::Test {
  q7test::TempRoot root;
  void SetUp() override {
    root.mkdir("c/temp");
    root.mkdir("c/data");
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
  }
  // Writes patient n's page with nothing but name and ID filled in, and returns the same header
  // for the identification call. The page stays on disk for the later patients of the test.
  PageHeader page(int n, const std::string& name, const std::string& id) const {
    PageHeader h {};
    set_text(h.name, name);
    set_text(h.id, id);
    EXPECT_EQ(write_page_header_file("C:\\DATA\\" + std::to_string(n) + ".PDF", h), 0);
    return h;
  }
};

TEST_F(VestraDbTest, OnePatientOneTextWithinTheBatch) {
  struct Case {
    int patient;
    const char* name;
    const char* id;
    const char* text;
    std::size_t file_size;
  };
  // The order matters, since all the cases share one vestradb. Each new patient adds 43 bytes: 43,
  // 86, 129. Patient 7 has to get past the first SMITH, ANN entry, whose ID differs, to patient
  // 5's.
  const Case cases[] = {
      {3, "SMITH, ANN", "A-1", "3.pdf", 43},
      {4, "SMITH, ANN", "A-1", "3.pdf", 43},  // same name and ID
      {5, "SMITH, ANN", "B-2", "5.pdf", 86},  // same name, another patient
      {6, "JONES, BOB", "A-1", "6.pdf", 129},
      {7, "SMITH, ANN", "B-2", "5.pdf", 129},
  };
  for (const Case& c : cases) {
    const PageHeader h = page(c.patient, c.name, c.id);
    std::string text;
    ASSERT_EQ(vestra_identification(h, c.patient, text), 0) << c.patient;
    EXPECT_EQ(text, c.text) << c.patient;
    const auto file = root.read("c/temp/vestradb");
    ASSERT_EQ(file.size(), c.file_size) << c.patient;
    // Patients 4 and 7 stop here: they add no entry, so the last 43 bytes belong to somebody else.
    if (text != std::to_string(c.patient) + ".pdf") continue;
    // A new patient's entry: the page name, NUL-padded, then the name.
    const std::string entry(file.end() - 43, file.end());
    EXPECT_EQ(entry.substr(0, 13), text + std::string(13 - text.size(), '\0')) << c.patient;
    EXPECT_EQ(entry.substr(13), c.name + std::string(30 - std::string(c.name).size(), '\0')) << c.patient;
  }
  struct stat st {};
  ASSERT_EQ(::stat(root.file("c/temp/vestradb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(VestraDbTest, EntriesNamingNoPageMatchNothing) {
  // Page 3 exists with this very name and ID, so only the path in the page field can rule the
  // first entry out.
  std::string db(43, '\0');
  db.replace(0, 8, "../3.pdf");
  db.replace(13, 4, "EVIL");
  std::string second(43, '\0');
  second.replace(0, 5, "9.pdf");  // no such page
  second.replace(13, 4, "EVIL");
  root.write("c/temp/vestradb", db + second + "short");
  page(3, "EVIL", "X");
  const PageHeader h = page(8, "EVIL", "X");
  std::string text;
  ASSERT_EQ(vestra_identification(h, 8, text), 0);
  EXPECT_EQ(text, "8.pdf");
}

TEST_F(VestraDbTest, AFileThatCannotBeUsedFailsTheCall) {
  // A folder in the file's place cannot be opened as a file, whatever the user's rights.
  root.mkdir("c/temp/vestradb");
  const PageHeader h = page(3, "SMITH, ANN", "A-1");
  std::string text;
  EXPECT_EQ(vestra_identification(h, 3, text), 11);
}

}  // namespace
