#include "platform/zip_kit/zip_file_funcs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/crash_points.h"
#include "tests/support/temp_root.h"

namespace {

class ZipFileFuncsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::fill_zip_file_funcs(f);
    root.write("c/temp/old.bin", std::string("0123456789"));
  }
  void TearDown() override { host::arm_crash_points({}); }
  void* open(const char* name, int mode) { return f.open(f.opaque, name, mode); }
  std::string text(const std::string& rel) {
    const auto b = root.read(rel);
    return std::string(b.begin(), b.end());
  }
  host::ZipFileFuncs f{};
  q7test::TempRoot root;
};

TEST_F(ZipFileFuncsTest, OpenModes) {
  struct Case {
    const char* name;
    int mode;
    bool opens;
    const char* after;  // the file's text afterwards; null: not there
  } cases[] = {
      {"C:\\TEMP\\OLD.BIN", 1, true, "0123456789"},       // read
      {"C:\\TEMP\\OLD.BIN", 1 | 8, true, "0123456789"},   // bits 0-1 == 1 win
      {"C:\\TEMP\\OLD.BIN", 4, true, "0123456789"},       // existing, read and write
      {"C:\\TEMP\\NEW.BIN", 4, false, nullptr},           // existing only
      {"C:\\TEMP\\NEW.BIN", 8, true, ""},                 // created
      {"C:\\TEMP\\OLD.BIN", 8, true, ""},                 // emptied
      {"C:\\TEMP\\NEW.BIN", 0, false, nullptr},
      {"C:\\TEMP\\NEW.BIN", 2, false, nullptr},
      {"C:\\TEMP\\NEW.BIN", 3, false, nullptr},
      {"C:\\TEMP\\NEW.BIN", 1, false, nullptr},           // nothing to read
  };
  for (const Case& c : cases) {
    root.write("c/temp/old.bin", std::string("0123456789"));
    if (root.exists("c/temp/NEW.BIN")) std::remove(root.file("c/temp/NEW.BIN").c_str());
    void* s = open(c.name, c.mode);
    EXPECT_EQ(s != nullptr, c.opens) << c.name << " " << c.mode;
    if (s) {
      EXPECT_EQ(f.close(f.opaque, s), 0);
    }
    const std::string rel = std::string("c/temp/") + (std::string(c.name).find("OLD") != std::string::npos ? "old.bin" : "NEW.BIN");
    if (c.after) {
      EXPECT_EQ(text(rel), c.after) << c.name << " " << c.mode;
    } else {
      EXPECT_FALSE(root.exists(rel)) << c.name << " " << c.mode;
    }
  }
}

TEST_F(ZipFileFuncsTest, SeekOriginsAndTell) {
  void* s = open("C:\\TEMP\\OLD.BIN", 4);
  ASSERT_NE(s, nullptr);
  struct Case {
    long offset;
    int origin;
    long result;
    long position;
  } cases[] = {{4, 0, 0, 4}, {3, 1, 0, 7}, {static_cast<long>(-2), 1, 0, 5}, {0, 2, 0, 10},
               {static_cast<long>(-10), 2, 0, 0}, {1, 3, -1, 0}, {1, -1, -1, 0}, {static_cast<long>(-1), 0, -1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(f.seek(f.opaque, s, static_cast<unsigned long>(c.offset), c.origin), c.result) << c.offset << "," << c.origin;
    EXPECT_EQ(f.tell(f.opaque, s), c.position) << c.offset << "," << c.origin;
  }
  char b[4] = {};
  EXPECT_EQ(f.read(f.opaque, s, b, 3), 3u);
  EXPECT_EQ(std::string(b), "012");
  EXPECT_EQ(f.write(f.opaque, s, "xy", 2), 2u);
  EXPECT_EQ(f.error(f.opaque, s), 0);
  EXPECT_EQ(f.close(f.opaque, s), 0);
  EXPECT_EQ(text("c/temp/old.bin"), "012xy56789");
}

TEST_F(ZipFileFuncsTest, BytewiseWriteCountsBytesBeforeTheFirstFailure) {
  for (int failing = 1; failing <= 6; ++failing) {
    void* s = open("C:\\TEMP\\NEW.BIN", 8);
    ASSERT_NE(s, nullptr);
    host::arm_crash_points({failing, ENOSPC});
    EXPECT_EQ(f.write_bytewise(f.opaque, s, "abcde", 5), static_cast<unsigned long>(failing - 1 < 5 ? failing - 1 : 5));
    EXPECT_EQ(f.error(f.opaque, s) != 0, failing <= 5);
    host::arm_crash_points({});
    // Cutting the file back clears the failure with the bytes it left.
    EXPECT_EQ(host::zip_stream_truncate(s, 0), 0);
    EXPECT_EQ(f.error(f.opaque, s), 0);
    EXPECT_EQ(f.close(f.opaque, s), 0);
    EXPECT_EQ(text("c/temp/NEW.BIN"), "");
  }
}

TEST_F(ZipFileFuncsTest, BlockWriteAndCreatePassCrashPoints) {
  host::arm_crash_points({1, EROFS});
  EXPECT_EQ(open("C:\\TEMP\\NEW.BIN", 8), nullptr);
  EXPECT_FALSE(root.exists("c/temp/NEW.BIN"));
  host::arm_crash_points({2, EIO});
  void* s = open("C:\\TEMP\\NEW.BIN", 8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(f.write(f.opaque, s, "abc", 3), 0u);
  EXPECT_NE(f.error(f.opaque, s), 0);
  EXPECT_EQ(f.write(f.opaque, s, "abc", 3), 3u);
  EXPECT_EQ(host::crash_points_passed(), 3);
  EXPECT_EQ(f.close(f.opaque, s), 0);
  EXPECT_EQ(text("c/temp/NEW.BIN"), "abc");
}

}  // namespace
