// The page file: layout, writer, and the reader's checks. Page files come back
// from diskettes and other instruments, so the corrupt cases matter most; each
// image is handed to the reader in a buffer of exactly its size, so that the
// sanitizer build sees any read past its end.
#include "records/page_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/fixed_text.h"
#include "tests/support/temp_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The copy is freed on return, so the page must own everything it keeps. An empty image skips the
// memcpy, as its data pointer may be null.
int read_exact(const Bytes& image, PageFile& out) {
  auto copy = std::make_unique<std::uint8_t[]>(image.size());
  if (!image.empty()) std::memcpy(copy.get(), image.data(), image.size());
  return read_page_file({copy.get(), image.size()}, out);
}

// Copies the bytes because fields lie at odd offsets such as 4851. The type of the value decides
// how many bytes are overwritten, which is why callers spell out int16_t or int32_t.
template <class T>
void put(Bytes& image, std::size_t at, T value) {
  std::memcpy(image.data() + at, &value, sizeof value);
}

// The counterpart of put; the caller names the type, since nothing in the image tells the width of
// a field.
template <class T>
T get(const Bytes& image, std::size_t at) {
  T v;
  std::memcpy(&v, image.data() + at, sizeof v);
  return v;
}

// The records are packed: tests compare their fields as values (a leading +),
// never through references to them.

// A page with every kind of content: texts, panels with labels and samples, a
// pressure entry, two graphic items, a spectral raster and three lines.
PageFile full_page() {
  PageFile p;
  set_text(p.header.name, "SMITH JOHN");
  set_text(p.header.id, "12345");
  set_text(p.header.exam_date, "05/19/2008 12:30 PM");
  set_text(p.header.right_line1, "Vascular Lab");
  // The running end of the label pool. add_panel_label moves it on with each label, so the same
  // variable has to go through all the calls.
  std::size_t used = 0;
  PagePanel& a = p.header.panels[0];
  // Assigning the whole panel also sets both label offsets to 0, so the labels have to be added
  // after it.
  a = {150, 340, 0, 296, 40, kPanelBaseline | kPanelSpectralLevels, 10, 20, 0, 0};
  a.label1 = static_cast<std::int16_t>(add_panel_label(p.header, used, "RIGHT CCA"));
  a.label2 = static_cast<std::int16_t>(add_panel_label(p.header, used, "\x06PSV 120\x07 cm/s"));
  PagePanel& b = p.header.panels[1];
  // Starts at column 304, a multiple of 8 as the writer demands, and clear of panel A's columns 0
  // to 295.
  b = {1350, 340, 304, 296, 0, 0, -1, -1, 0, 0};
  b.label1 = static_cast<std::int16_t>(add_panel_label(p.header, used, "LEFT CCA"));
  // Two offsets may share one string in the pool.
  b.label2 = b.label1;
  // The samples run from 0 to 299, so columns 256 to 299 of panel A also carry overflow bits, and
  // column 255 holds the largest value without one.
  for (int c = 0; c < 600; ++c) put_column_sample(p.header, c, c % 300);
  p.header.pressures[2] = {900, 1200, kPressureBox, {'1', '2', '0', 0, 0}};
  p.header.page_length = 3150;
  EXPECT_TRUE(add_page_text(p, 100, 300, 0x1C, "Right"));
  EXPECT_TRUE(add_page_text(p, 1300, 300, 0x01, "Left"));
  EXPECT_TRUE(add_page_text(p, 0, 2900, 0x60, "Interpretation:"));
  PageGraphicItem g {};
  g.x = 1000;
  g.y = 700;
  set_text(g.name, "legs.gph");
  g.mirror = 1;
  g.mirror_gap = 20;
  g.w = 300;
  g.h = 600;
  g.source_w = 300;
  g.source_h = 600;
  p.graphics.push_back(g);
  g.x = 50;
  set_text(g.name, "arm.gph");
  g.mirror = 2;
  p.graphics.push_back(g);
  p.spectral.assign(kSpectralRasterSize, 0);
  // Covers panel A's 296 columns. The envelope values 100 and 1 are picked up by the scaling test,
  // where 1 stands for the lowest bin and must come out as 0.
  for (int c = 0; c < 296; ++c) {
    p.spectral[kSpectralEnvelopeA + c] = 100;
    p.spectral[kSpectralEnvelopeB + c] = 1;
    p.spectral[kSpectralLevels + kSpectralColumnBytes * c] = 0x5A;
  }
  // The last two values are the style, with thickness in the high four bits and colour in the low
  // four, and the markers, with the first end point's kind in the high four bits and the second's
  // in the low four.
  p.vectors.push_back({100, 900, 2300, 900, 11, 216, 2388, 3138, 0x27, 0x00});
  p.vectors.push_back({500, 1000, 500, 2000, 11, 216, 2388, 3138, 0x16, 0x12});
  p.vectors.push_back({600, 1000, 900, 1300, 11, 216, 2388, 3138, 0x54, 0x93});
  return p;
}

// A refused page is reported but not fatal, so the caller goes on with whatever the writer left in
// the image.
Bytes image_of(const PageFile& p) {
  Bytes image;
  EXPECT_EQ(page_image(p, image), kPageWritten);
  return image;
}

// A built page with `n` text items whose strings are given, and nothing else.
Bytes text_page(const std::vector<std::string>& strings) {
  PageFile p;
  // Each string takes its length plus a terminator in the pool, in the order given, and each item
  // takes 7 bytes before the pool.
  for (const auto& s : strings) EXPECT_TRUE(add_page_text(p, 10, 300, 0, s));
  return image_of(p);
}

// Panel B starts at byte 263 and a panel takes 18 bytes, so this is 263 - 18 = 245. Within a panel
// the tests patch first_column at +4, columns at +6, label1 at +14 and label2 at +16.
constexpr std::size_t kPanelA = offsetof(PageHeader, panels);

// Pins the packed header to fixed byte positions with values whose bytes differ, so that a shifted
// field or a swapped byte order shows. The low byte comes first: 0x1234 puts 0x34 at byte 263, and
// the high byte of label2 is the panel's last, byte 280.
TEST(PageLayout, LettersSitWhereOtherReadersLookForThem) {
  PageHeader h {};
  h.panels[1].x = 0x1234;
  h.panels[1].label2 = 0x5678;
  h.pressures[2].x = 0x0A0B;
  set_text(h.pressures[2].value, "1234");
  const auto bytes = page_header_bytes(h);
  ASSERT_EQ(bytes.size(), 4869u);
  EXPECT_EQ(bytes[263], 0x34);  // panel B: bytes 263..280
  EXPECT_EQ(bytes[280], 0x56);
  EXPECT_EQ(bytes[4611], 0x0B);  // pressure C: bytes 4611..4620
  EXPECT_EQ(bytes[4619], '4');
  EXPECT_EQ(bytes[4620], 0);
}

// Follows the offsets through the built image first and then reads it back, so that a mistake made
// alike by writer and reader does not cancel out.
TEST(PageFileWriter, EveryItemKindRoundTrips) {
  const PageFile page = full_page();
  const Bytes image = image_of(page);
  const std::size_t pool = page.pool.size();
  // Offsets of the built page: items right after the header, each part after the last.
  EXPECT_EQ(image[0], 0xFE);
  EXPECT_EQ(image[1], 0x01);
  EXPECT_EQ(get<std::int32_t>(image, 4851), 4869);
  EXPECT_EQ(get<std::int16_t>(image, 4855), 3);
  const auto graphic_at = get<std::int32_t>(image, 4857);
  // Three items of 7 bytes, then the pool: "Right", "Left" and "Interpretation:" with their
  // terminators take 6 + 5 + 16 = 27 bytes, so the graphic items start at 4869 + 21 + 27 = 4917.
  EXPECT_EQ(graphic_at, static_cast<std::int32_t>(4869 + 7 * 3 + pool));
  EXPECT_EQ(get<std::int16_t>(image, 4861), 2);
  const auto blocks = get<std::int32_t>(image, 4863);
  // Two graphic items of 36 bytes each put the first block at 4989.
  EXPECT_EQ(blocks, graphic_at + 72);
  // Blocks: spectral, lines, end, each pointing just past its payload.
  EXPECT_EQ(image[blocks], kBlockSpectral);
  const auto lines_at = get<std::int32_t>(image, blocks + 4);
  // A block has an 8-byte header with its kind at +0, a count at +2 and the offset of the next
  // block at +4. The raster of 236800 bytes follows, so the lines block is at 4989 + 8 + 236800 =
  // 241797.
  EXPECT_EQ(lines_at, blocks + 8 + 236800);
  EXPECT_EQ(image[lines_at], kBlockLines);
  EXPECT_EQ(get<std::int16_t>(image, lines_at + 2), 3);
  const auto end_at = get<std::int32_t>(image, lines_at + 4);
  // Three vectors of 18 bytes make 54, which puts the end block at 241859; its own next offset is
  // the file size, 241867.
  EXPECT_EQ(end_at, lines_at + 8 + 54);
  EXPECT_EQ(image[end_at], kBlockEnd);
  EXPECT_EQ(get<std::int32_t>(image, end_at + 4), static_cast<std::int32_t>(image.size()));
  EXPECT_EQ(image.size(), static_cast<std::size_t>(end_at + 8));

  PageFile back;
  ASSERT_EQ(read_exact(image, back), kPageRead);
  EXPECT_EQ(text_of(back.header.name), "SMITH JOHN");
  EXPECT_EQ(text_of(back.header.exam_date), "05/19/2008 12:30 PM");
  EXPECT_EQ(+back.header.page_length, 3150);
  ASSERT_EQ(back.texts.size(), 3u);
  EXPECT_EQ(page_item_string(back, back.texts[0]), "Right");
  EXPECT_EQ(page_item_string(back, back.texts[2]), "Interpretation:");
  EXPECT_EQ(+back.texts[1].x, 1300);
  EXPECT_EQ(+back.texts[2].style, 0x60);
  ASSERT_EQ(back.graphics.size(), 2u);
  EXPECT_EQ(text_of(back.graphics[0].name), "legs.gph");
  EXPECT_EQ(+back.graphics[0].mirror, 1);
  EXPECT_EQ(+back.graphics[1].mirror, 2);
  ASSERT_EQ(back.vectors.size(), 3u);
  // The vectors are compared as raw bytes: the reader hands them over as stored and leaves
  // normalising to normalize_page_vector.
  EXPECT_EQ(std::memcmp(back.vectors.data(), page.vectors.data(), 3 * sizeof(PageVector)), 0);
  ASSERT_EQ(back.spectral.size(), kSpectralRasterSize);
  EXPECT_EQ(back.spectral[kSpectralLevels], 0x5A);
  EXPECT_EQ(page_panel_label(back, 0, 1), "RIGHT CCA");
  EXPECT_EQ(page_panel_label(back, 0, 2), "\x06PSV 120\x07 cm/s");  // colour codes stay
  EXPECT_EQ(page_panel_label(back, 1, 2), "LEFT CCA");
  EXPECT_EQ(+back.header.pressures[2].x, 900);
  EXPECT_EQ(text_of(back.header.pressures[2].value), "120");
  EXPECT_EQ(+back.header.panels[1].columns, 296);
}

// With no items and no pool, the text, graphic and block offsets all fall on 4869, right behind
// the header, so equal offsets are normal and not a sign of damage.
TEST(PageFileWriter, EmptyPagesHaveAnEmptyPoolAndOneEndBlock) {
  const Bytes image = image_of(PageFile {});
  ASSERT_EQ(image.size(), 4869u + 8);
  EXPECT_EQ(get<std::int32_t>(image, 4857), 4869);  // graphic offset = text offset
  EXPECT_EQ(get<std::int32_t>(image, 4863), 4869);  // the end block comes first
  EXPECT_EQ(image[4869], kBlockEnd);
  PageFile back;
  ASSERT_EQ(read_exact(image, back), kPageRead);
  EXPECT_TRUE(back.texts.empty() && back.pool.empty() && back.graphics.empty() && back.vectors.empty());
  EXPECT_TRUE(back.spectral.empty());
}

TEST(PageFileReader, HeaderOnlyAndShortFilesAreNotPages) {
  PageHeader h {};
  set_text(h.name, "SMITH JOHN");
  const auto bytes = page_header_bytes(h);
  PageFile out;
  // A full header of 4869 bytes without the page mark is a page that was not built yet, which is a
  // different answer from a file that is too short.
  EXPECT_EQ(read_exact(Bytes(bytes.begin(), bytes.end()), out), kPageNotBuilt);
  Bytes built = image_of(PageFile {});
  // One byte less than a header. The page mark is still in place, so it is the length that decides
  // here.
  built.resize(4868);
  EXPECT_EQ(read_exact(built, out), kPageShort);
  EXPECT_EQ(read_exact(Bytes {}, out), kPageShort);
}

TEST(PageFileReader, NoBytesAtAllAreAShortFileAndAZeroHeader) {
  // An empty file's bytes come as a span without storage.
  PageFile out;
  EXPECT_EQ(read_page_file({}, out), kPageShort);
  PageHeader h;
  // Filled with a pattern first, so that the empty strings below prove that the header was cleared
  // and not just left alone.
  std::memset(&h, 0x5A, sizeof h);
  EXPECT_EQ(page_header_from_bytes({}, h), 0u);
  EXPECT_FALSE(page_is_built(h));
  EXPECT_STREQ(h.name, "");
}

TEST(PageFileWriter, TraceValuesAndOverflowBits) {
  struct Case {
    int value;
    std::uint8_t stored;
    bool overflow;
  } cases[] = {{255, 0xFF, false}, {256, 0xFF, true}, {300, 0x00, true}, {0, 0, false}, {-1, 0xFF, false}, {-256, 0, false}};
  for (const Case& c : cases) {
    PageHeader h {};
    std::memset(h.overflow, 0xFF, sizeof h.overflow);  // a stale bit is cleared by a value in range
    ASSERT_TRUE(put_column_sample(h, 13, c.value));
    EXPECT_EQ(h.columns[13], c.stored) << c.value;
    EXPECT_EQ(column_overflow(h, 13), c.overflow) << c.value;
    // Column 13 is in byte 13 / 8 = 1 at bit 5 counted from the top, 0x80 >> 5 = 0x04. The other
    // bits were set beforehand and must still be, hence 0xFB.
    EXPECT_EQ(h.overflow[1] & ~0x04, 0xFB) << "only column 13's bit changes";
  }
  PageHeader h {};
  // The valid columns are 0 to 2959; both neighbours of that range are refused.
  EXPECT_FALSE(put_column_sample(h, 2960, 1));
  EXPECT_FALSE(put_column_sample(h, -1, 1));
}

TEST(PageFileWriter, LabelPoolAndStringPoolAreNeverOverrun) {
  PageHeader h {};
  std::size_t used = 0;
  // 99 characters and a terminator make 100 bytes, so eight labels fill the pool of 800 exactly.
  // After that even an empty label is refused, as its terminator has no room.
  const std::string label(99, 'x');
  for (int i = 0; i < 8; ++i) EXPECT_EQ(add_panel_label(h, used, label), i * 100);
  EXPECT_EQ(used, 800u);
  EXPECT_EQ(add_panel_label(h, used, ""), -1);
  // Sets the end by hand to try the last fit: "abcd" and its terminator take bytes 795 to 799.
  used = 795;
  EXPECT_EQ(add_panel_label(h, used, "abcd"), 795);
  EXPECT_EQ(add_panel_label(h, used, ""), -1);

  // Readers take 30000 - 7n bytes of pool.
  PageFile p;
  // An item costs 7 bytes besides its string and terminator: 7 + 29981 = 29988. "bcdef" would need
  // 13 more and reach 30001, while "bcde" needs 12 and reaches exactly 30000.
  EXPECT_TRUE(add_page_text(p, 0, 0, 0, std::string(29980, 'a')));
  EXPECT_FALSE(add_page_text(p, 0, 0, 0, "bcdef"));
  EXPECT_TRUE(add_page_text(p, 0, 0, 0, "bcde"));
  // Also shows that the refused text left neither an item nor pool bytes behind.
  EXPECT_EQ(7 * p.texts.size() + p.pool.size(), 30000u);
  Bytes image;
  EXPECT_EQ(page_image(p, image), kPageWritten);
}

// The writer applies the limits itself, so that a page is refused before it is saved and not when
// it is opened. With three texts the pool may have 30000 - 21 = 29979 bytes; columns 2952 + 9 =
// 2961 end one past the area; and 32768 vectors do not fit the 16-bit count.
TEST(PageFileWriter, RefusesWhatReadersWouldRefuseOrCut) {
  struct Case {
    const char* what;
    std::function<void(PageFile&)> spoil;
    int result;
  } cases[] = {
      {"pool past what readers take", [](PageFile& p) { p.pool.resize(30000); }, kPagePoolTooLarge},
      {"string outside the pool", [](PageFile& p) { p.texts[0].string_offset = 500; }, kPageStringOutside},
      {"negative string offset", [](PageFile& p) { p.texts[0].string_offset = -1; }, kPageStringOutside},
      {"first column not a multiple of 8", [](PageFile& p) { p.header.panels[3].first_column = 12; }, kPagePanelOutside},
      {"columns past the area", [](PageFile& p) { p.header.panels[3] = {1, 1, 2952, 9, 0, 0, 0, 0, 0, 0}; },
       kPagePanelOutside},
      {"spectral raster of the wrong size", [](PageFile& p) { p.spectral.assign(1000, 0); }, kPageBadSpectral},
      {"too many vectors", [](PageFile& p) { p.vectors.resize(32768); }, kPageTooManyItems},
  };
  for (const Case& c : cases) {
    // A fresh page for each case, so that a case sees one fault and no leftovers.
    PageFile p = full_page();
    c.spoil(p);
    Bytes image;
    EXPECT_EQ(page_image(p, image), c.result) << c.what;
  }
}

TEST(PageFileReader, TextsAreCleanedWithinTheirFields) {
  PageFile p;
  // The literal is split because C, D and further hex digits would otherwise be read as part of
  // the escape before them. Tab and 0x1F become spaces, while the code 0x03 and the byte 0xE9
  // stay.
  std::memcpy(p.header.name, "A\tB\x1F" "C\x03" "D\xE9", 8);
  // The last byte of the field gives way to a terminator, so 29 of the characters remain.
  std::memset(p.header.id, 'X', sizeof p.header.id);  // no terminator
  set_text(p.header.pressures[0].value, "12\n");
  PageFile back;
  ASSERT_EQ(read_exact(image_of(p), back), kPageRead);
  EXPECT_EQ(text_of(back.header.name), "A B C\x03" "D\xE9");
  EXPECT_EQ(text_of(back.header.id), std::string(29, 'X'));
  EXPECT_EQ(text_of(back.header.exam_date), "");
  EXPECT_EQ(text_of(back.header.pressures[0].value), "12 ");
}

TEST(PageFileReader, OutOfRangeValuesAreClamped) {
  PageFile p = full_page();
  // The page is 2400 by 3150, so 2400 and 3150 are the first positions outside it. A bad position
  // is not moved to the nearest edge: x becomes 0 and y becomes 200, also for the negative values
  // of the next entry.
  p.header.pressures[0] = {2400, 3150, 0xFF, {'9', '9', '9', '9', '9'}};
  p.header.pressures[1] = {-5, -1, 0x02, {0}};
  // A single column is raised to 2, the smallest width the reader gives this panel.
  p.header.panels[2] = {2500, 4000, 8, 1, 0, 0xF3, -1, -1, 0, 0};
  p.texts[0].x = 2400;
  p.texts[0].y = 3150;
  p.texts[0].style = 0xFF;
  p.graphics[0].reserved = 77;
  // Sizes may equal the page's but not exceed it: 2401 and 3151 become 0, while a source height of
  // 3150 is kept.
  p.graphics[0].w = 2401;
  p.graphics[0].source_x = -3;
  p.graphics[0].h = 3151;
  p.graphics[0].source_h = 3150;
  p.graphics[1].x = 100;  // mirror 2 is drawn in place: it stays
  p.graphics[1].mirror = 2;
  // Copied before the graphic is moved, so that the first read keeps its mirror and the second
  // differs from it in x alone.
  PageFile mirrored = p;
  mirrored.graphics[0].x = 310;  // 310 - (300 + 20) < 0: no room for the copy
  PageFile back;
  ASSERT_EQ(read_exact(image_of(p), back), kPageRead);
  EXPECT_EQ(+back.header.pressures[0].x, 0);
  EXPECT_EQ(+back.header.pressures[0].y, 200);
  EXPECT_EQ(+back.header.pressures[0].flags, 0x07);
  EXPECT_EQ(text_of(back.header.pressures[0].value), "9999");
  EXPECT_EQ(+back.header.pressures[1].x, 0);
  EXPECT_EQ(+back.header.pressures[1].y, 200);
  EXPECT_EQ(+back.header.panels[2].x, 0);
  EXPECT_EQ(+back.header.panels[2].y, 200);
  EXPECT_EQ(+back.header.panels[2].columns, 2);
  EXPECT_EQ(+back.texts[0].x, 0);
  EXPECT_EQ(+back.texts[0].y, 200);
  EXPECT_EQ(+back.texts[0].style, 0x7F);
  EXPECT_EQ(+back.graphics[0].reserved, 0);
  EXPECT_EQ(+back.graphics[0].w, 0);
  EXPECT_EQ(+back.graphics[0].source_x, 0);
  EXPECT_EQ(+back.graphics[0].h, 0);
  EXPECT_EQ(+back.graphics[0].source_h, 3150);
  EXPECT_EQ(+back.graphics[0].mirror, 1);
  EXPECT_EQ(+back.graphics[1].mirror, 2);
  ASSERT_EQ(read_exact(image_of(mirrored), back), kPageRead);
  EXPECT_EQ(+back.graphics[0].mirror, 0);
}

TEST(PageFileReader, SpectralPanelsAreScaledAndWithoutARasterAllPanelsAreWaveforms) {
  PageFile p = full_page();
  PageFile back;
  ASSERT_EQ(read_exact(image_of(p), back), kPageRead);
  // Panel A is spectral (0x10): its columns 0..295 are scaled, panel B's are not.
  EXPECT_EQ(back.spectral[kSpectralEnvelopeA + 5], 99 * 233 / 155);
  // The lowest bin is taken off before scaling: (1 - 1) gives 0, while the 100 of the other
  // envelope gives 99 * 233 / 155 = 148, rounded down.
  EXPECT_EQ(back.spectral[kSpectralEnvelopeB + 5], 0);  // 1 is the lowest bin
  // The largest sample, 255, lands on 233, so the full range of the trace fits the spectral
  // panel's height.
  EXPECT_EQ(back.header.columns[255], 255 * 233 / 255);
  // Column 310 belongs to panel B and holds 10. Scaling would make it 9, so a scaling that ran too
  // far would be seen.
  EXPECT_EQ(back.header.columns[310], p.header.columns[310]);
  EXPECT_EQ(+back.header.panels[0].flags, kPanelBaseline | kPanelSpectralLevels);

  // Without a raster the reader drops the spectral flag, and with it the scaling: column 255 stays
  // 255. Reading into the same page also has to replace what the first read left there.
  p.spectral.clear();
  ASSERT_EQ(read_exact(image_of(p), back), kPageRead);
  EXPECT_EQ(+back.header.panels[0].flags, kPanelBaseline);
  EXPECT_EQ(back.header.columns[255], 255);
}

// Each corrupt offset or count, with what the reader must make of it.
struct Corruption {
  // One damaged page for the table tests: what names the case in a failure, spoil edits a copy of
  // a good image, and result is the code the reader must return.
  const char* what;
  std::function<void(Bytes&)> spoil;
  int result;
  // May be empty; it is called only when the page is expected to be read.
  std::function<void(const PageFile&)> check;
};

void run(const Bytes& good, const Corruption& c) {
  // Each case spoils its own copy, so that the order of the cases does not matter.
  Bytes image = good;
  c.spoil(image);
  PageFile out;
  EXPECT_EQ(read_exact(image, out), c.result) << c.what;
  if (c.check && c.result == kPageRead) c.check(out);
}

TEST(PageFileReader, CorruptPanelsAreRefusedOrClipped) {
  const Bytes good = image_of(full_page());
  const auto first_column = [](int panel, std::int16_t v) {
    // Captures by value, because the returned function is called after panel and v are gone.
    return [=](Bytes& b) { put<std::int16_t>(b, kPanelA + 18 * panel + 4, v); };
  };
  const Corruption cases[] = {
      {"first column not a multiple of 8", first_column(3, 4), kPageBadPanel, {}},
      {"first column 2960", first_column(3, 2960), kPageBadPanel, {}},
      {"negative first column", first_column(0, -8), kPageBadPanel, {}},
      {"last possible first column", [](Bytes& b) {
         // The last start that leaves room for a group of 8: 2960 - 8 = 2952. The 100 columns
         // asked for are cut to the 8 that remain.
         put<std::int16_t>(b, kPanelA + 18 * 3 + 4, 2952);
         put<std::int16_t>(b, kPanelA + 18 * 3 + 6, 100);
       }, kPageRead, [](const PageFile& p) { EXPECT_EQ(+p.header.panels[3].columns, 8); }},
      {"columns past the area are cut", [](Bytes& b) { put<std::int16_t>(b, kPanelA + 18 + 6, 30000); }, kPageRead,
       [](const PageFile& p) { EXPECT_EQ(+p.header.panels[1].columns, 2960 - 304); }},
      {"label offsets outside the pool", [](Bytes& b) {
         b[1261] = 9;  // column 0, right after the pool: a cleaning would blank it
         put<std::int16_t>(b, kPanelA + 14, -5);
         // The pool's valid offsets are 0 to 799, so 800 is the first one outside it.
         put<std::int16_t>(b, kPanelA + 16, 800);
         put<std::int16_t>(b, kPanelA + 18 + 14, 32767);
       }, kPageRead,
       [](const PageFile& p) {
         EXPECT_EQ(page_panel_label(p, 0, 1), "");
         EXPECT_EQ(page_panel_label(p, 0, 2), "");
         EXPECT_EQ(page_panel_label(p, 1, 1), "");
         // 9 * 233 / 255 = 8. Had the reader cleaned past the pool, the 9 would have become a
         // space, 32, and the scaled sample 29.
         EXPECT_EQ(p.header.columns[0], 9 * 233 / 255);  // scaled, not blanked
       }},
      {"a label at the pool's end without a terminator", [](Bytes& b) {
         // The pool starts at byte 461, so this fills its last ten bytes, 790 to 799. The label at
         // 795 has five of them; the last becomes the terminator and four letters are left.
         std::memset(b.data() + 461 + 790, 'Z', 10);
         b[1261] = 9;
         put<std::int16_t>(b, kPanelA + 14, 795);
       }, kPageRead,
       [](const PageFile& p) {
         EXPECT_EQ(page_panel_label(p, 0, 1), "ZZZZ");
         EXPECT_EQ(p.header.columns[0], 9 * 233 / 255);
       }},
  };
  for (const Corruption& c : cases) run(good, c);
}

TEST(PageFileReader, CorruptTextItemsAreRefusedOrClipped) {
  const Bytes good = text_page({"Right", "Left", "ABI 0.95"});
  // The three strings with their terminators, 20 bytes. An offset equal to this size is accepted
  // as an empty string, while one more refuses the page.
  const std::size_t pool = 6 + 5 + 9;
  const auto item_offset = [](int item, std::int16_t v) {
    // The string offset is the last two of an item's 7 bytes.
    return [=](Bytes& b) { put<std::int16_t>(b, 4869 + 7 * item + 5, v); };
  };
  // The argument's type fixes the width of the write: the counts are 16-bit and the offsets
  // 32-bit.
  const auto header = [](std::size_t at, auto v) { return [=](Bytes& b) { put(b, at, v); }; };
  // A text offset or count that leaves no whole item gives a page without texts, which is still
  // read. A string offset outside the pool refuses the page. The pool runs from the end of the
  // items to the graphic offset, so a wrong graphic offset or too many items can refuse it as
  // well.
  const Corruption cases[] = {
      {"string offset past the pool", item_offset(1, static_cast<std::int16_t>(pool + 1)), kPageBadString, {}},
      {"negative string offset", item_offset(1, -1), kPageBadString, {}},
      {"string offset at the pool's end is an empty string", item_offset(1, static_cast<std::int16_t>(pool)),
       kPageRead, [](const PageFile& p) { EXPECT_EQ(page_item_string(p, p.texts[1]), ""); }},
      {"negative text count", header(4855, std::int16_t {-3}), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.texts.empty()); }},
      {"text offset 0", header(4851, std::int32_t {0}), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.texts.empty()); }},
      {"text offset inside the header", header(4851, std::int32_t {100}), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.texts.empty()); }},
      {"text offset past the end", header(4851, std::int32_t {1 << 30}), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.texts.empty()); }},
      {"text offset at the very end", header(4851, static_cast<std::int32_t>(good.size())), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.texts.empty()); }},
      {"more items than the file holds", header(4855, std::int16_t {32767}), kPageBadString, {}},
      {"text offset at the last byte holds no whole item", header(4851, static_cast<std::int32_t>(good.size() - 1)),
       kPageRead, [](const PageFile& p) { EXPECT_TRUE(p.texts.empty()); }},
      {"items running into the graphics leave no pool", header(4857, std::int32_t {4869 + 7}), kPageBadString, {}},
      {"graphic offset before the text offset", header(4857, std::int32_t {-70000}), kPageBadString, {}},
  };
  for (const Corruption& c : cases) run(good, c);

  // Items whose strings all start at 0 survive a pool of no size.
  Bytes zero = good;
  for (int i = 0; i < 3; ++i) put<std::int16_t>(zero, 4869 + 7 * i + 5, 0);
  // The graphic offset now lies inside the 21 bytes of items, so nothing remains for the pool.
  // Offset 0 is then the pool's end, which counts as an empty string.
  put<std::int32_t>(zero, 4857, 4869 + 7);
  PageFile out;
  ASSERT_EQ(read_exact(zero, out), kPageRead);
  EXPECT_TRUE(out.pool.empty());
  EXPECT_EQ(page_item_string(out, out.texts[2]), "");

  // A file cut inside the item array keeps the whole items it holds.
  Bytes cut = good;
  // Two whole items of 7 bytes and 3 bytes of the third, which has to be left out although the
  // header still counts three.
  cut.resize(4869 + 7 * 2 + 3);
  put<std::int32_t>(cut, 4863, 0);
  for (int i = 0; i < 3; ++i) put<std::int16_t>(cut, 4869 + 7 * i + 5, 0);
  ASSERT_EQ(read_exact(cut, out), kPageRead);
  EXPECT_EQ(out.texts.size(), 2u);
}

TEST(PageFileReader, StringsBeyondWhatReadersTakeAreCutOff) {
  // Another writer's page with 30013 bytes of items and pool: readers take 30000 -
  // 7n bytes of pool. A string starting past that refuses the page; one running
  // across it is cut at the limit.
  std::string pool = "short";
  // Added as a char, since appending a literal that holds only a terminator would add nothing.
  pool += '\0';
  pool += std::string(29981, 'q');
  pool += "tail";
  pool += '\0';
  // The pool has 6 + 29981 + 5 = 29992 bytes, so the third string starts at 29989, past the 30000
  // - 21 = 29979 bytes that are taken.
  const PageTextItem items[3] = {{0, 300, 0, 0}, {0, 350, 0, 6}, {0, 400, 0, static_cast<std::int16_t>(pool.size() - 3)}};
  const auto graphic_at = static_cast<std::int32_t>(4869 + sizeof items + pool.size());
  Bytes big(static_cast<std::size_t>(graphic_at) + 8, 0);  // ends with an end block
  big[0] = 0xFE;
  big[1] = 0x01;
  put<std::int32_t>(big, 4851, 4869);
  put<std::int16_t>(big, 4855, 3);
  put<std::int32_t>(big, 4857, graphic_at);
  put<std::int32_t>(big, 4863, graphic_at);
  std::memcpy(big.data() + 4869, items, sizeof items);
  std::memcpy(big.data() + 4869 + sizeof items, pool.data(), pool.size());
  PageFile out;
  EXPECT_EQ(read_exact(big, out), kPageBadString);
  // Points the third item at the first string, which leaves the second as the one that crosses the
  // limit.
  put<std::int16_t>(big, 4869 + 14 + 5, 0);
  ASSERT_EQ(read_exact(big, out), kPageRead);
  EXPECT_EQ(out.pool.size(), 30000u - 21);
  EXPECT_EQ(page_item_string(out, out.texts[0]), "short");
  // It starts at offset 6 of the 29979 bytes, and the last byte becomes the terminator, which
  // leaves 29972 letters.
  EXPECT_EQ(page_item_string(out, out.texts[1]), std::string(30000 - 21 - 6 - 1, 'q'));
}

TEST(PageFileReader, CorruptGraphicItemsAreClipped) {
  // Without text items, since the graphic offset also sizes the string pool.
  PageFile page = full_page();
  page.texts.clear();
  page.pool.clear();
  const Bytes good = image_of(page);
  const auto graphic_at = get<std::int32_t>(good, 4857);
  const auto header = [](std::size_t at, auto v) { return [=](Bytes& b) { put(b, at, v); }; };
  const Corruption cases[] = {
      {"negative graphic count", header(4861, std::int16_t {-1}), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.graphics.empty()); }},
      {"graphic offset past the end", header(4857, std::int32_t {0x7FFFFFFF}), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.graphics.empty()); }},
      {"graphic offset inside the header", header(4857, std::int32_t {32}), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.graphics.empty()); }},
      {"graphic offset at the very end", header(4857, static_cast<std::int32_t>(good.size())), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.graphics.empty()); }},
      {"more graphic items than the file holds", header(4861, std::int16_t {30000}), kPageRead,
       [&](const PageFile& p) {
         // The count is cut to the whole 36-byte records up to the end of the file. The blocks
         // behind the two real items are taken as items too: 72 + 236808 + 62 + 8 = 236950 bytes,
         // or 6581 records.
         EXPECT_EQ(p.graphics.size(), (good.size() - static_cast<std::size_t>(graphic_at)) / 36);
       }},
  };
  for (const Corruption& c : cases) run(good, c);
}

// A broken link ends the chain but not the page: what was read before it is kept. Since each next
// offset has to lie further on, a chain that points at itself or back cannot loop.
TEST(PageFileReader, TheBlockChainMustMoveForwardAndFitTheFile) {
  const PageFile page = full_page();
  const Bytes good = image_of(page);
  const auto blocks = static_cast<std::size_t>(get<std::int32_t>(good, 4863));
  // Skips the raster block's 8-byte header and its payload. In the cases below +2 is a block's
  // count and +4 its next offset. Four vectors would need 72 bytes, more than the 54 of the
  // payload and the 8 of the header together.
  const std::size_t lines = blocks + 8 + kSpectralRasterSize;
  const auto at = [](std::size_t where, auto v) { return [=](Bytes& b) { put(b, where, v); }; };
  const auto no_lines = [](const PageFile& p) { EXPECT_TRUE(p.vectors.empty()); };
  const Corruption cases[] = {
      {"no blocks", at(4863, std::int32_t {0}), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.spectral.empty() && p.vectors.empty()); }},
      {"first block past the end", at(4863, std::int32_t {0x7FFFFFF0}), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.spectral.empty() && p.vectors.empty()); }},
      {"first block inside the header", at(4863, std::int32_t {8}), kPageRead,
       [](const PageFile& p) { EXPECT_TRUE(p.spectral.empty()); }},
      {"a block pointing at itself", at(lines + 4, static_cast<std::int32_t>(lines)), kPageRead, no_lines},
      {"a block pointing back", at(lines + 4, static_cast<std::int32_t>(blocks)), kPageRead, no_lines},
      {"a spectral block pointing into its raster", at(blocks + 4, static_cast<std::int32_t>(blocks + 100)),
       kPageRead, [](const PageFile& p) {
         // The raster itself is whole and is kept; only the way to the lines block is lost.
         EXPECT_EQ(p.spectral.size(), kSpectralRasterSize);
         EXPECT_TRUE(p.vectors.empty());
       }},
      {"negative vector count", at(lines + 2, std::int16_t {-1}), kPageRead, no_lines},
      {"a lines block of no vectors", at(lines + 2, std::int16_t {0}), kPageRead, no_lines},
      {"vectors reaching back over their header", at(lines + 2, std::int16_t {4}), kPageRead, no_lines},
      {"vectors past the end", at(lines + 4, std::int32_t {0x7FFFFFFF}), kPageRead, no_lines},
      {"an unknown kind is passed over", at(blocks, std::uint8_t {9}), kPageRead, [](const PageFile& p) {
         EXPECT_TRUE(p.spectral.empty());
         // The next offset of a block of unknown kind is still followed, so the lines behind it
         // are found.
         EXPECT_EQ(p.vectors.size(), 3u);
       }},
  };
  for (const Corruption& c : cases) run(good, c);

  // Cut inside the raster: the chain ends there, the page is still drawn.
  Bytes cut = good;
  cut.resize(blocks + 8 + 1000);
  PageFile out;
  ASSERT_EQ(read_exact(cut, out), kPageRead);
  EXPECT_TRUE(out.spectral.empty());
  EXPECT_TRUE(out.vectors.empty());
  // Cut inside a block header.
  cut = good;
  // Five of the lines block's 8 header bytes remain, not enough to read it, while the raster
  // before it is complete.
  cut.resize(lines + 5);
  ASSERT_EQ(read_exact(cut, out), kPageRead);
  EXPECT_EQ(out.spectral.size(), kSpectralRasterSize);
  EXPECT_TRUE(out.vectors.empty());
}

TEST(PageFileReader, TheLastLinesBlockCounts) {
  PageFile p;
  p.vectors.push_back({1, 300, 2, 300, 11, 216, 2388, 3138, 0x17, 0});
  Bytes image = image_of(p);
  // Insert a second lines block with two vectors before the end block.
  const std::size_t end_at = image.size() - 8;
  const PageVector more[2] = {{5, 400, 6, 400, 11, 216, 2388, 3138, 0x17, 0}, {7, 500, 8, 500, 11, 216, 2388, 3138, 0x17, 0}};
  // Takes the place of the old end block, where the first lines block already points, so that
  // block needs no change. The next offset skips the 8-byte header and two vectors of 18 bytes.
  const PageBlockHeader second {kBlockLines, 0, 2, static_cast<std::int32_t>(end_at + 8 + sizeof more)};
  const PageBlockHeader end {kBlockEnd, 0, 0, static_cast<std::int32_t>(end_at + 8 + sizeof more + 8)};
  // Cuts off the old end block; a new one with a matching next offset goes behind the second lines
  // block.
  image.resize(end_at);
  image.insert(image.end(), reinterpret_cast<const std::uint8_t*>(&second),
               reinterpret_cast<const std::uint8_t*>(&second) + 8);
  image.insert(image.end(), reinterpret_cast<const std::uint8_t*>(more),
               reinterpret_cast<const std::uint8_t*>(more) + sizeof more);
  image.insert(image.end(), reinterpret_cast<const std::uint8_t*>(&end), reinterpret_cast<const std::uint8_t*>(&end) + 8);
  PageFile out;
  ASSERT_EQ(read_exact(image, out), kPageRead);
  // Two and not three: a later lines block replaces the vectors of an earlier one and does not add
  // to them.
  ASSERT_EQ(out.vectors.size(), 2u);
  EXPECT_EQ(+out.vectors[1].x1, 7);
}

TEST(PageVectors, AreNormalisedForPainting) {
  // The clip box is put in order and kept within 11 to 2388 across and 216 to 3138 down. A marker
  // whose end point lies outside it is dropped before the ends are ordered top to bottom, then
  // left to right, and the marker halves change places with them: 0x12 becomes 0x21. Thickness is
  // held to 1 to 5, colour to at most 7 and marker kinds to at most 9, so style 0x0C becomes 0x17
  // and markers 0xCF become 0x99.
  struct Case {
    const char* what;
    PageVector in;
    PageVector out;
  } cases[] = {
      {"ordinary", {100, 300, 200, 400, 11, 216, 2388, 3138, 0x23, 0x12}, {100, 300, 200, 400, 11, 216, 2388, 3138, 0x23, 0x12}},
      {"clip box swapped and kept off the header rows", {100, 300, 200, 400, 3000, 3200, 0, 0, 0x13, 0},
       {100, 300, 200, 400, 11, 216, 2388, 3138, 0x13, 0}},
      {"marker outside the clip box dropped", {100, 300, 200, 400, 11, 216, 150, 3138, 0x13, 0x34},
       {100, 300, 200, 400, 11, 216, 150, 3138, 0x13, 0x30}},
      {"marker in the header rows dropped, then ordered", {100, 300, 200, 100, 11, 216, 2388, 3138, 0x13, 0x34},
       {200, 100, 100, 300, 11, 216, 2388, 3138, 0x13, 0x03}},
      {"bottom-up line swapped with its markers", {200, 900, 100, 500, 11, 216, 2388, 3138, 0x13, 0x12},
       {100, 500, 200, 900, 11, 216, 2388, 3138, 0x13, 0x21}},
      {"equal rows ordered left to right", {900, 700, 100, 700, 11, 216, 2388, 3138, 0x13, 0x10},
       {100, 700, 900, 700, 11, 216, 2388, 3138, 0x13, 0x01}},
      {"end points clamped to the page", {-50, 300, 5000, 9000, 11, 216, 2388, 3138, 0x13, 0},
       {0, 300, 2399, 3149, 11, 216, 2388, 3138, 0x13, 0}},
      {"thickness 0 and colour 12", {1, 300, 2, 300, 11, 216, 2388, 3138, 0x0C, 0}, {1, 300, 2, 300, 11, 216, 2388, 3138, 0x17, 0}},
      {"thickness 9 and marker kinds 12, 15", {100, 300, 200, 300, 11, 216, 2388, 3138, 0x93, 0xCF},
       {100, 300, 200, 300, 11, 216, 2388, 3138, 0x53, 0x99}},
      {"clip box right of the page shrinks to its right edge", {100, 300, 200, 400, 2500, 300, 3000, 400, 0x13, 0x12},
       {100, 300, 200, 400, 2388, 300, 2388, 400, 0x13, 0}},
      {"clip box left of the page shrinks to its left edge", {100, 300, 200, 400, -50, 300, 5, 400, 0x13, 0},
       {100, 300, 200, 400, 11, 300, 11, 400, 0x13, 0}},
      {"clip box in the header rows shrinks to their lower edge", {100, 300, 200, 400, 11, 100, 2388, 150, 0x13, 0},
       {100, 300, 200, 400, 11, 216, 2388, 216, 0x13, 0}},
      {"clip box below the page shrinks to its lower edge", {100, 300, 200, 3140, 11, 3200, 2388, 3145, 0x13, 0x02},
       {100, 300, 200, 3140, 11, 3138, 2388, 3138, 0x13, 0}},
  };
  for (const Case& c : cases) {
    PageVector v = c.in;
    normalize_page_vector(v);
    // A raw comparison is enough because the packed record has no padding bytes.
    EXPECT_EQ(std::memcmp(&v, &c.out, sizeof v), 0)
        << c.what << ": (" << v.x1 << "," << v.y1 << ")-(" << v.x2 << "," << v.y2 << ") clip " << v.clip_left << ","
        << v.clip_top << "," << v.clip_right << "," << v.clip_bottom << " style " << int(v.style) << " markers "
        << int(v.markers);
  }
}

TEST(PageFileOnDisk, PagesAndHeadersAreWrittenWhole) {
  q7test::TempRoot root;
  root.mkdir("c/data");
  const PageFile page = full_page();
  // The DOS path is in capitals while the folder is c/data, so this also relies on names being
  // matched without regard to case.
  ASSERT_EQ(write_page_file("C:\\DATA\\3.PDF", page), kPageWritten);
  const Bytes image = root.read("c/data/3.PDF");
  // The file holds exactly the bytes that page_image builds, with nothing added or cut.
  EXPECT_EQ(image, image_of(page));
  PageHeader h {};
  set_text(h.name, "DOE JANE");
  ASSERT_EQ(write_page_header_file("C:\\DATA\\4.PDF", h), 0);
  const Bytes header = root.read("c/data/4.PDF");
  ASSERT_EQ(header.size(), 4869u);
  // The name field starts at byte 32; the ninth byte compared is its terminator.
  EXPECT_EQ(std::memcmp(header.data() + 32, "DOE JANE", 9), 0);
  // The folder does not exist. Both writers must report that and not create it, the header writer
  // with a nonzero result and the page writer with its own error code.
  EXPECT_NE(write_page_header_file("C:\\MISSING\\4.PDF", h), 0);
  EXPECT_EQ(write_page_file("C:\\MISSING\\4.PDF", page), kPageFileError);
}

}  // namespace
