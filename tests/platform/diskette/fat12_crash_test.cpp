// A file replaced and one created on a diskette, killed before each write: the
// diskette stays clean for fsck.fat, the other files byte-identical, and each
// target whole in its old or its new state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/diskette/fat12.h"
#include "platform/diskette/sector_device.h"
#include "platform/files.h"
#include "tests/support/crash_harness.h"
#include "tests/support/diskette_images.h"
#include "tests/support/temp_root.h"

namespace {

namespace dk = host::diskette;
using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t size, int seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return b;
}

TEST(Fat12Crash, ReplaceAndCreateLeaveOldOrNew) {
  q7test::TempRoot root;
  host::set_flush_to_disk(false);
  const std::string image = root.file("a.img");
  ASSERT_TRUE(q7test::mformat_image(image, 720));
  const Bytes other1 = pattern(5000, 1), other2 = pattern(1, 2), old_target = pattern(9000, 3);
  ASSERT_TRUE(q7test::mcopy_in(image, "OTHER1.BIN", other1));
  ASSERT_TRUE(q7test::mcopy_in(image, "TARGET.ZIP", old_target));
  ASSERT_TRUE(q7test::mcopy_in(image, "OTHER2.BIN", other2));
  const Bytes pristine = q7test::read_host_file(image);
  // Each cluster written is a point: a few clusters keep the runs few.
  const Bytes new_target = pattern(6000, 4), created = pattern(2500, 5);

  // Checks run on a copy, so that nothing of the check touches the image.
  auto check = [&](bool final_state) {
    const std::string copy = image + ".check";
    q7test::write_host_file(copy, q7test::read_host_file(image));
    EXPECT_TRUE(q7test::fsck_clean(copy));
    Bytes b;
    ASSERT_TRUE(q7test::mcopy_out(copy, "OTHER1.BIN", b));
    EXPECT_EQ(b, other1);
    ASSERT_TRUE(q7test::mcopy_out(copy, "OTHER2.BIN", b));
    EXPECT_EQ(b, other2);
    ASSERT_TRUE(q7test::mcopy_out(copy, "TARGET.ZIP", b));
    EXPECT_TRUE(b == new_target || (!final_state && b == old_target));
    const bool made = q7test::mcopy_out(copy, "CREATED.ZIP", b);
    if (made) {
      EXPECT_EQ(b, created);
    }
    EXPECT_TRUE(made || !final_state);
  };
  q7test::CrashHarness harness;
  harness.reset = [&] { q7test::write_host_file(image, pristine); };
  harness.operation = [&] {
    dk::OpenDrive a = dk::open_drive('A', true);
    if (!a.device) return 10;
    int error = 0;
    auto v = dk::Fat12Volume::mount(*a.device, error);
    if (!v) return 11;
    if (v->write_file("TARGET.ZIP", new_target) != 0) return 12;
    return v->write_file("created.zip", created) == 0 ? 0 : 13;
  };
  harness.after_kill = [&](const q7test::ChildRun&) { check(false); };
  harness.end_state = [&](const q7test::ChildRun&) { check(true); };
  const auto kills = harness.run();
  // Data clusters, flush, system area, flush: for each of the two files.
  EXPECT_GE(kills.size(), 6u);
  host::set_flush_to_disk(true);
}

}  // namespace
