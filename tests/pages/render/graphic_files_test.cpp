// The read stream, and where graphic files come from: the render's cache, C:\GRAPHIC\,
// the program folder, the files built into the program; names without regard to
// case and only as plain file names.
#include <gtest/gtest.h>

#include <filesystem>

#include "pages/render/gph.h"
#include "pages/raster/render_hooks.h"
#include "pages/render/read_stream.h"
#include "tests/pages/render/render_fixture.h"

namespace {

using namespace rendertest;

// Checks the byte reader first, then the lookup of graphic files. The stream cases run from a
// table, each giving a start, a request, and the items and position expected. The graphic tests
// put one-colour images in the fixture's folders or register them as resources, render a page and
// read one pixel: its colour tells which source was used, and white means none was.
TEST(ReadStream, ReadsNeverPassTheEnd) {
  const std::uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    const char* name;
    std::uint32_t at;
    std::size_t size, count;
    std::size_t items;      // returned
    std::uint32_t after;    // position afterwards
  } cases[] = {
      {"whole items", 0, 4, 2, 2, 8},
      {"the last item short", 4, 4, 2, 1, 10},
      {"at the end", 10, 1, 1, 0, 10},
      {"past the end", 12, 1, 1, 0, 12},
      {"bytes", 7, 1, 10, 3, 10},
      {"nothing asked", 3, 0, 5, 0, 3},
  };
  // A short last item is consumed but not counted: from 4, two items of 4 bytes find 6 left, so 1
  // is returned and the position ends at 10, not 8.
  for (const Case& c : cases) {
    ReadStream s {data, c.at, 10};
    std::uint8_t out[16] = {};
    EXPECT_EQ(read_stream(out, c.size, c.count, s), c.items) << c.name;
    EXPECT_EQ(s.position, c.after) << c.name;
    // Starts of 10 and 12 have no data[c.at], so the first byte is compared only when the position
    // moved.
    if (c.after > c.at) {
      EXPECT_EQ(out[0], data[c.at]) << c.name;
    }
  }
  ReadStream s {data, 9, 10};
  EXPECT_EQ(read_stream_byte(s), 9);
  EXPECT_EQ(read_stream_byte(s), -1);
}

class GraphicFiles : public RenderTest {
 protected:
  // A 10 x 4 image in one colour number.
  static Bytes solid(std::uint8_t colour) {
    GphImage image;
    image.width = 10;
    image.height = 4;
    image.values.assign(40, colour);
    return encode_gph(image);
  }
  // The colour a graphic item of that name paints, white when nothing.
  std::uint8_t painted(const char* name) {
    PageFile p;
    p.graphics.push_back(graphic_item(name, 500, 1000, 0, 0, 10, 4));
    Raster r;
    EXPECT_EQ(rastertest::render(p, r), kRenderDone);
    return r.at(505, 1002);
  }
};

TEST_F(GraphicFiles, LookedUpInTheGraphicFolderThenTheProgramFolderThenTheProgram) {
  static const Bytes builtin = solid(6);
  static const FileResource resources[] = {{"t.gph", builtin}};
  set_file_resources(resources);
  // The sources are added from the last looked at to the first, so each new file has to win over
  // those already there.
  EXPECT_EQ(painted("t.gph"), page_colour_map[6]);
  root.write("c/programs/t.gph", solid(5));
  EXPECT_EQ(painted("t.gph"), page_colour_map[5]);
  root.write("c/graphic/t.gph", solid(3));
  EXPECT_EQ(painted("t.gph"), page_colour_map[3]);
  EXPECT_EQ(painted("u.gph"), kInkWhite);
}

TEST_F(GraphicFiles, NamesMatchWithoutRegardToCase) {
  root.write("c/graphic/LEGS.GPH", solid(2));
  static const Bytes builtin = solid(4);
  static const FileResource resources[] = {{"Arm.Gph", builtin}};
  set_file_resources(resources);
  EXPECT_EQ(painted("legs.gph"), page_colour_map[2]);
  EXPECT_EQ(painted("ARM.GPH"), page_colour_map[4]);
}

TEST_F(GraphicFiles, ANameIsOnePlainFileName) {
  // Files outside the graphic folder that a crafted name would reach.
  root.write("c/x.gph", solid(2));
  root.write("c/graphic/sub/y.gph", solid(2));
  // The names with a file part lead to files written above, so white means the name was refused,
  // not that nothing was there.
  for (const char* name : {"..\\x.gph", "../x.gph", "C:\\x.gph", "sub\\y.gph", "sub/y.gph", "..", ""})
    EXPECT_EQ(painted(name), kInkWhite) << name;
}

TEST_F(GraphicFiles, EachFileIsReadOncePerRender) {
  root.write("c/graphic/t.gph", solid(2));
  PageRender render;
  ReadStream a, b;
  ASSERT_EQ(open_graphic_file(render, a, "t.gph"), 1);
  // With the file gone from the disk, the second open can succeed only from memory. Equal data
  // pointers then show that both streams read one copy.
  std::filesystem::remove(root.file("c/graphic/t.gph"));
  ASSERT_EQ(open_graphic_file(render, b, "T.GPH"), 1);  // from the cache
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(b.position, 0u);
  EXPECT_EQ(render.graphics.size(), 1u);
  release_graphic_files(render);
  EXPECT_TRUE(render.graphics.empty());
  // Releasing emptied the cache, so the lookup goes back to the folders and finds nothing.
  EXPECT_EQ(open_graphic_file(render, b, "t.gph"), 0);
}

TEST_F(GraphicFiles, OneFileServesSeveralItems) {
  root.write("c/graphic/t.gph", solid(2));
  PageFile p;
  // Neighbours share a row (1003 for the first two) but no column, so each column checked below
  // crosses one item only.
  for (int i = 0; i < 5; ++i) p.graphics.push_back(graphic_item("t.gph", 100 + 50 * i, 1000 + 3 * i, 0, 0, 10, 4));
  Raster r;
  ASSERT_EQ(rastertest::render(p, r), kRenderDone);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.rows_not_white(105 + 50 * i, 900, 1100), std::make_pair(1000 + 3 * i, 1003 + 3 * i)) << i;
  }
}

}  // namespace
