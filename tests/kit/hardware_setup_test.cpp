#include "kit/hardware_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
const char* kFile = "c/studies/setup.hdw";

// A recognisable byte pattern that no default matches everywhere.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF) | 1;
  return b;
}

const std::uint8_t* defaults() { return reinterpret_cast<const std::uint8_t*>(&default_setup()); }

struct LoadSetup : testing::Test {
  q7test::TempRoot root;
  void SetUp() override {
    root.mkdir("c/studies");
    hardware_setup = HardwareSetup {};
    run_time_volume = 0;
    keep_run_time_export_path(false);
  }
  void TearDown() override { keep_run_time_export_path(false); }
  Bytes record() const { return Bytes(reinterpret_cast<const std::uint8_t*>(&hardware_setup),
                                      reinterpret_cast<const std::uint8_t*>(&hardware_setup) + 856); }
};

TEST_F(LoadSetup, MissingFileGivesDefaultsAndWritesAWholeFile) {
  load_setup();
  ASSERT_EQ(root.read(kFile).size(), 856u);
  EXPECT_STREQ(setup->archive_path_1, "C:\\ARCHIVE\\");
  EXPECT_STREQ(setup->archive_ext_2, "VLX");
  EXPECT_EQ(setup->start_menu, 3);
  EXPECT_EQ(setup->touch_type, 2);
  EXPECT_STREQ(setup->print_control, "+");
  EXPECT_EQ(setup->right_bp_offset, 128);
  EXPECT_EQ(setup->right_bp_span, 128);
  EXPECT_EQ(setup->left_bp_offset, 128);
  EXPECT_EQ(setup->left_bp_span, 128);
  EXPECT_EQ(setup->inflate_delay, 20);
  EXPECT_EQ(setup->deflate_delay, 20);
  EXPECT_EQ(setup->vascular_port, 0x2F8);
  EXPECT_STREQ(setup->import_text, "Other Text");
}

TEST_F(LoadSetup, MissingFileLeavesNoDamagedCopy) {
  load_setup();
  EXPECT_FALSE(root.exists("c/studies/setup.hdw.bad"));
}

// Start-up writes the defaults for a root that has no setup.hdw, making its folder
// if need be, and never touches one that is there, whole or not.
TEST_F(LoadSetup, StartUpWritesTheDefaultsOnlyWhereThereIsNoFile) {
  struct Case {
    const char* what;
    const char* file;  // what is on disk, below the root ("" for none)
    Bytes bytes;
    Bytes after;       // what c/studies/setup.hdw holds afterwards
  };
  const Bytes whole(defaults(), defaults() + 856);
  const Case cases[] = {
      {"no file", "", {}, whole},
      {"a short file", kFile, pattern(300), pattern(300)},
      {"an empty file", kFile, {}, {}},
      {"a whole file", kFile, pattern(856), pattern(856)},
      {"a file spelled in capitals", "c/studies/SETUP.HDW", pattern(856), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root.file("c/studies"));
    if (*c.file) root.write(c.file, c.bytes);
    EXPECT_EQ(write_default_setup_if_missing(), 0);
    if (std::string(c.file) == "c/studies/SETUP.HDW") {
      EXPECT_FALSE(root.exists(kFile));
      EXPECT_EQ(root.read(c.file), c.bytes);
    } else {
      EXPECT_EQ(root.read(kFile), c.after);
    }
  }
}

// A short file is kept as it was, replacing an older damaged copy, before the
// defaults complete it; an empty file too.
TEST_F(LoadSetup, ShortFileIsKeptBesideItBeforeTheDefaults) {
  for (std::size_t n : {std::size_t {300}, std::size_t {0}}) {
    SCOPED_TRACE(n);
    root.write("c/studies/setup.hdw.bad", "an older copy");
    root.write(kFile, pattern(n));
    load_setup();
    EXPECT_EQ(root.read("c/studies/setup.hdw.bad"), pattern(n));
    EXPECT_EQ(root.read(kFile).size(), 856u);
  }
}

// Where each part of the loaded record comes from, by the file's length.
struct ShortFile {
  std::size_t length;
  bool former_path_moved;  // Export Path 1 takes the bytes at 0x10D
};

void PrintTo(const ShortFile& c, std::ostream* os) { *os << c.length << " bytes"; }

class LoadShortFile : public LoadSetup, public testing::WithParamInterface<ShortFile> {};

TEST_P(LoadShortFile, KeepsWhatWasReadAndDefaultsTheRest) {
  const ShortFile c = GetParam();
  const Bytes file = pattern(c.length);
  root.write(kFile, file);
  load_setup();

  Bytes rec = record();
  const Bytes written = root.read(kFile);
  ASSERT_EQ(written.size(), 856u);
  const std::size_t ep1 = offsetof(HardwareSetup, export_path_1);
  const std::size_t former = offsetof(HardwareSetup, former_export_path);
  const std::size_t data = offsetof(HardwareSetup, data_folder);
  for (std::size_t i = 0; i < 856; ++i) {
    if (i >= data && i < data + 64) continue;  // never from the file
    std::uint8_t want;
    if (i < c.length && !(c.former_path_moved && i >= ep1 && i < ep1 + 31)) {
      want = file[i];
    } else if (c.former_path_moved && i >= ep1 && i < ep1 + 31) {
      const std::size_t src = former + (i - ep1);
      want = src < c.length ? file[src] : defaults()[src];
    } else {
      want = defaults()[i];
    }
    // Text fields end within their size after loading.
    bool is_text_end = false;
    for (const SetupField& f : setup_fields())
      if (f.type == SetupFieldType::Text && i == f.offset + f.width - 1) is_text_end = true;
    if (is_text_end) want = 0;
    ASSERT_EQ(rec[i], want) << "offset 0x" << std::hex << i << " for a file of " << std::dec << c.length;
  }
  // The file was rewritten at once with the record as completed (before the data
  // folder was put back and before the terminators were forced).
  for (std::size_t i = 0; i < std::min<std::size_t>(c.length, former); ++i) ASSERT_EQ(written[i], file[i]);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LoadShortFile,
                         testing::Values(ShortFile{0, true}, ShortFile{260, true}, ShortFile{300, true},
                                         ShortFile{0x170, true}, ShortFile{500, false}),
                         [](const auto& p) { return "bytes" + std::to_string(p.param.length); });

TEST_F(LoadSetup, OldLayoutCarriesItsExportPathIntoExportPath1) {
  Bytes file(0x170, 0);
  std::memcpy(file.data() + offsetof(HardwareSetup, former_export_path), "A:\\EXPORT\\", 10);
  root.write(kFile, file);
  load_setup();
  EXPECT_STREQ(setup->export_path_1, "A:\\EXPORT\\");
}

TEST_F(LoadSetup, FileThatEndsBeforeTheFormerPathGetsAnEmptyExportPath1) {
  root.write(kFile, pattern(260));
  load_setup();
  EXPECT_STREQ(setup->export_path_1, "");
}

TEST_F(LoadSetup, WholeFileIsKeptButNotItsDataFolder) {
  HardwareSetup rec = default_setup();
  std::strcpy(rec.data_folder, "D:\\VELMTEMP\\");
  std::strcpy(rec.facility_name, "Vascular Lab");
  rec.volume_word = 5;
  rec.touch_calibration[0] = 11;
  rec.touch_calibration[3] = -44;
  rec.touch_calibration[4] = 55;
  root.write(kFile, Bytes(reinterpret_cast<std::uint8_t*>(&rec), reinterpret_cast<std::uint8_t*>(&rec) + 856));
  std::strcpy(hardware_setup.data_folder, "C:\\DATA\\");
  load_setup();
  EXPECT_STREQ(setup->data_folder, "C:\\DATA\\");
  EXPECT_STREQ(setup->facility_name, "Vascular Lab");
  EXPECT_EQ(run_time_volume, 5);
  EXPECT_EQ(touch_calibration[0], 11);
  EXPECT_EQ(touch_calibration[3], -44);
  EXPECT_EQ(touch_calibration_fifth, 55);
}

// Before the splash has chosen this run's export folder a load takes the file's;
// afterwards every reload (the calibration screens reload the record) keeps the
// run's choice, and the file's other fields still come from the file.
TEST_F(LoadSetup, ExportPathChosenForTheRunSurvivesAReload) {
  HardwareSetup rec = default_setup();
  std::strcpy(rec.export_path_1, "E:\\OLDPDF\\");
  std::strcpy(rec.facility_name, "Vein Lab");
  root.write(kFile, Bytes(reinterpret_cast<std::uint8_t*>(&rec), reinterpret_cast<std::uint8_t*>(&rec) + 856));
  const struct {
    bool chosen;
    const char* expected;
  } cases[] = {{false, "E:\\OLDPDF\\"}, {true, "D:\\VELMPDF\\"}};
  for (const auto& c : cases) {
    keep_run_time_export_path(c.chosen);
    std::strcpy(hardware_setup.export_path_1, "D:\\VELMPDF\\");
    std::strcpy(hardware_setup.facility_name, "typed");
    load_setup();
    EXPECT_STREQ(setup->export_path_1, c.expected) << c.chosen;
    EXPECT_STREQ(setup->facility_name, "Vein Lab") << c.chosen;
  }
}

TEST_F(LoadSetup, TextFieldWithoutTerminatorIsEndedWithinItsSize) {
  HardwareSetup rec = default_setup();
  std::memset(rec.print_control, 'P', sizeof rec.print_control);
  std::memset(rec.facility_name, 'F', sizeof rec.facility_name);
  root.write(kFile, Bytes(reinterpret_cast<std::uint8_t*>(&rec), reinterpret_cast<std::uint8_t*>(&rec) + 856));
  load_setup();
  EXPECT_EQ(std::strlen(setup->print_control), 63u);
  EXPECT_EQ(std::strlen(setup->facility_name), 29u);
}

TEST_F(LoadSetup, SaveWritesTheRunTimeVolume) {
  load_setup();
  run_time_volume = 9;
  ASSERT_EQ(save_setup(), 0);
  const Bytes b = root.read(kFile);
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(b[1], 0);
}

TEST_F(LoadSetup, FailingSaveLeavesTheOldFileWhole) {
  load_setup();
  const Bytes before = root.read(kFile);
  std::strcpy(hardware_setup.facility_name, "changed");
  root.mkdir("c/studies/~setup.hdw.tmp-" + std::to_string(::getpid()));
  EXPECT_NE(save_setup(), 0);
  EXPECT_EQ(root.read(kFile), before);
}

TEST(SetupFields, TableMatchesTheRecord) {
  std::size_t at = 0;
  for (const SetupField& f : setup_fields()) {
    EXPECT_EQ(f.offset, at) << f.name;
    at += f.width;
  }
  EXPECT_EQ(at, 856u);
}

}  // namespace
