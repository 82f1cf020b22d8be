// Page files: the program's own page format. A fixed 4869-byte PageHeader (the
// patient's text lines, waveform panels, the shared column area and pressure
// entries) followed, once the page is built, by text items, their string pool,
// graphic items and a chain of blocks (a spectral raster, lines, the end).
//
// The header alone, unmarked and without items, is a temporary patient's data
// file before its page is built. Pages come back from diskettes, USB drives and
// other instruments, so the reader trusts no offset or count it finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

inline constexpr std::size_t kPageHeaderSize = 4869;
inline constexpr int kPageWidth = 2400;   // x 0..2399, 300 units per inch
inline constexpr int kPageHeight = 3150;  // y 0..3149
inline constexpr int kPagePanels = 12;     // letters A..L
inline constexpr int kPagePressures = 26;  // letters A..Z
inline constexpr std::size_t kPageLabelPoolSize = 800;
inline constexpr int kPageColumns = 2960;
inline constexpr int kPageLastFirstColumn = 2952;
inline constexpr std::size_t kPageOverflowSize = kPageColumns / 8;
inline constexpr std::size_t kPanelLabelWindow = 133;  // a label is read within this many bytes
inline constexpr int kPageMaxPool = 30000;              // readers take at most this much pool and items
inline constexpr std::size_t kSpectralRasterSize = 236800;
inline constexpr int kSpectralBins = 156;

inline constexpr std::uint8_t kPageMark1 = 0xFE;
inline constexpr std::uint8_t kPageMark2 = 0x01;

// Panel flags.
inline constexpr std::uint8_t kPanelBaseline = 0x04;
inline constexpr std::uint8_t kPanelPlain = 0x08;
inline constexpr std::uint8_t kPanelSpectralLevels = 0x10;
inline constexpr std::uint8_t kPanelGreyLevels = 0x20;
inline constexpr std::uint8_t kPanelEnvelopes = 0x40;
inline constexpr std::uint8_t kPanelWaveOverSpectrum = 0x80;

// Pressure entry flags.
inline constexpr std::uint8_t kPressureBox = 0x01;
inline constexpr std::uint8_t kPressureLeftAligned = 0x02;
inline constexpr std::uint8_t kPressureHidden = 0x04;

// Block kinds.
inline constexpr std::uint8_t kBlockEnd = 0;
inline constexpr std::uint8_t kBlockLines = 1;
inline constexpr std::uint8_t kBlockSpectral = 2;

#pragma pack(push, 1)

struct PagePanel {
  std::int16_t x;             // 0 together with y 0: not in use
  std::int16_t y;
  std::int16_t first_column;  // a multiple of 8, 0..2952
  std::int16_t columns;       // each drawn 3 units wide
  std::uint8_t baseline;
  std::uint8_t flags;
  std::int16_t mark1;         // column relative to the panel, negative = none
  std::int16_t mark2;
  std::int16_t label1;        // offset in the label pool
  std::int16_t label2;
};

struct PagePressureEntry {
  std::int16_t x;             // 0 together with y 0: not in use
  std::int16_t y;
  std::uint8_t flags;         // bits 0..2
  char value[5];              // at most 4 characters
};

struct PageHeader {
  std::uint8_t mark[2];       // FE 01 once the page is built, 0 0 before
  char right_line1[30];       // x 1230, y 0
  char name[30];              // also the key that pages of one patient share
  char id[30];
  char exam_date[22];
  char left_line4[41];        // x 0, y 150, no label
  char right_line2[30];
  char right_line3[30];
  char right_line4[30];
  PagePanel panels[kPagePanels];
  char labels[kPageLabelPoolSize];
  std::uint8_t columns[kPageColumns];           // one sample byte per column
  std::uint8_t overflow[kPageOverflowSize];     // column c: bit 0x80 >> (c % 8) of byte c / 8
  PagePressureEntry pressures[kPagePressures];
  std::int32_t text_offset;   // 4869 in a built page
  std::int16_t text_count;
  std::int32_t graphic_offset;
  std::int16_t graphic_count;
  std::int32_t block_offset;  // 0 = no blocks
  std::int16_t page_length;   // carried from the study's end record; nothing reads it
};

struct PageTextItem {
  std::int16_t x;
  std::int16_t y;
  std::uint8_t style;         // bits 0..1 font, 2..4 colour, 5 bold, 6 underline
  std::int16_t string_offset; // in the string pool
};

struct PageGraphicItem {
  std::int16_t x;
  std::int16_t y;
  std::int32_t reserved;      // 0
  char name[13];
  std::uint8_t mirror;        // 0 normal, 1 with a mirrored copy to the left, 2 mirrored
  std::int16_t mirror_gap;
  std::int16_t w;
  std::int16_t h;
  std::int16_t source_x;
  std::int16_t source_y;
  std::int16_t source_w;
  std::int16_t source_h;
};

struct PageBlockHeader {
  std::uint8_t kind;
  std::uint8_t zero;
  std::int16_t count;
  std::int32_t next;          // file offset of the next block header
};

struct PageVector {
  std::int16_t x1, y1, x2, y2;
  std::int16_t clip_left, clip_top, clip_right, clip_bottom;
  std::uint8_t style;         // bits 4..7 thickness 1..5, bits 0..3 colour 0..7
  std::uint8_t markers;       // high nibble at (x1, y1), low nibble at (x2, y2)
};

// The spectral data a Doppler test file carries after its TestCapture.
struct SpectralBlock {
  std::uint8_t display_flags; // bit 0 waveform over spectrum, 1 envelopes, 2 levels, 4 colour levels
  std::uint8_t unused;
  std::uint8_t raster[kSpectralRasterSize];
};

#pragma pack(pop)

static_assert(sizeof(PagePanel) == 18);
static_assert(sizeof(PagePressureEntry) == 10);
static_assert(sizeof(PageHeader) == kPageHeaderSize);
static_assert(offsetof(PageHeader, right_line1) == 2);
static_assert(offsetof(PageHeader, name) == 32);
static_assert(offsetof(PageHeader, id) == 62);
static_assert(offsetof(PageHeader, exam_date) == 92);
static_assert(offsetof(PageHeader, left_line4) == 114);
static_assert(offsetof(PageHeader, right_line2) == 155);
static_assert(offsetof(PageHeader, right_line3) == 185);
static_assert(offsetof(PageHeader, right_line4) == 215);
static_assert(offsetof(PageHeader, panels) == 245);
static_assert(offsetof(PageHeader, labels) == 461);
static_assert(offsetof(PageHeader, columns) == 1261);
static_assert(offsetof(PageHeader, overflow) == 4221);
static_assert(offsetof(PageHeader, pressures) == 4591);
static_assert(offsetof(PageHeader, text_offset) == 4851);
static_assert(offsetof(PageHeader, text_count) == 4855);
static_assert(offsetof(PageHeader, graphic_offset) == 4857);
static_assert(offsetof(PageHeader, graphic_count) == 4861);
static_assert(offsetof(PageHeader, block_offset) == 4863);
static_assert(offsetof(PageHeader, page_length) == 4867);
static_assert(sizeof(PageTextItem) == 7);
static_assert(sizeof(PageGraphicItem) == 36);
static_assert(offsetof(PageGraphicItem, name) == 8);
static_assert(offsetof(PageGraphicItem, mirror) == 21);
static_assert(offsetof(PageGraphicItem, source_h) == 34);
static_assert(sizeof(PageBlockHeader) == 8);
static_assert(sizeof(PageVector) == 18);
static_assert(sizeof(SpectralBlock) == 236802);

// Where the spectral raster keeps envelope A, envelope B and the columns of
// 78 bytes (two 4-bit levels each, low nibble first).
inline constexpr std::size_t kSpectralEnvelopeA = 0;
inline constexpr std::size_t kSpectralEnvelopeB = kPageColumns;
inline constexpr std::size_t kSpectralLevels = 2 * kPageColumns;
inline constexpr std::size_t kSpectralColumnBytes = 78;

// A page in memory: what follows the header, as items and blocks.
struct PageFile {
  PageHeader header {};
  std::vector<PageTextItem> texts;
  std::vector<char> pool;               // the items' NUL-terminated strings
  std::vector<PageGraphicItem> graphics;
  std::vector<PageVector> vectors;      // the lines block
  std::vector<std::uint8_t> spectral;   // empty, or the 236800-byte raster
};

bool page_is_built(const PageHeader& header);

// Header bytes, written and read whole. A short input leaves the rest zero;
// returns the number of bytes taken.
std::size_t page_header_from_bytes(std::span<const std::uint8_t> bytes, PageHeader& out);
std::span<const std::uint8_t> page_header_bytes(const PageHeader& header);

// Whether two page headers' first bytes (at least name and ID) name the same
// patient: name and ID equal, each compared as text within its field, and the
// name not empty. Shorter spans never match.
bool same_patient_probe(std::span<const std::uint8_t> ours, std::span<const std::uint8_t> theirs);

// Cleans a text field in place: bytes 8..31 become blanks (colour codes 1..7 and
// bytes 128..255 stay); a field without a NUL gets one in its last byte.
void sanitize_page_text(char* field, std::size_t size);
void sanitize_page_header_texts(PageHeader& header);

// ---- Reading a built page ----

// Results of read_page_file.
enum PageReadResult : int {
  kPageRead = 0,
  kPageShort = 1,         // shorter than a header
  kPageNotBuilt = 2,      // no FE 01 mark
  kPageBadPanel = 3,      // a panel's first column is negative, not a multiple of 8 or past 2952
  kPageBadString = 4,     // a text item's string lies outside the string pool
};

// Reads a built page as every reader must: the mark, cleaned texts, coordinates
// clamped to the page, panels and items checked, the block chain followed, and
// the spectral levels scaled into the reader's copy. Every offset and count is
// checked against the image before it is used: items are read only where they
// lie whole after the header; a string pool whose space would be negative is
// empty; the chain must move forward and ends at the first block that does not
// fit. Refusals are listed above; everything else is clamped.
int read_page_file(std::span<const std::uint8_t> image, PageFile& out);

// A panel's label as the reader took it ("" for a label offset outside the pool).
std::string_view page_panel_label(const PageFile& page, int panel, int which);
// A text item's string within the pool.
std::string_view page_item_string(const PageFile& page, const PageTextItem& item);

// Puts a vector in the form a painter can trust: the clip box ordered and kept in
// x 11..2388, y 216..3138 (clear of the header rows); a marker whose point lies
// outside the clip box dropped; the end points clamped to the page and ordered
// top-down (left to right for equal y), markers swapping with them; thickness
// 1..5, colour 0..7, marker kinds 0..9.
void normalize_page_vector(PageVector& v);

// ---- Writing ----

// Results of page_image and write_page_file.
enum PageWriteResult : int {
  kPageWritten = 0,
  kPageTooManyItems = 1,  // more than 32767 text items, graphic items or vectors
  kPagePoolTooLarge = 2,  // readers take only 30000 - 7n bytes of items and pool
  kPageStringOutside = 3, // a text item's string offset is not in the pool
  kPagePanelOutside = 4,  // a panel's columns do not lie in the column area
  kPageBadSpectral = 5,   // a spectral raster of the wrong size
  kPageFileError = 6,     // the file could not be written
};

// Zeroes bytes 245..4867 (panels to the page length), which the generators then
// fill; the patient's texts stay.
void clear_page_body(PageHeader& header);

// Stores a trace value in column c (0..2959): 0..255 as it is, exactly 256 as 0xFF
// with the overflow bit, more as 0 with the overflow bit, negative values as
// their low byte. Columns outside the area are not written (returns false).
bool put_column_sample(PageHeader& header, int column, int value);
bool column_overflow(const PageHeader& header, int column);

// Appends a label to the panel label pool at `used`; its offset, or -1 when it
// does not fit in the 800 bytes.
int add_panel_label(PageHeader& header, std::size_t& used, std::string_view text);

// Appends a text item with its string; false when the items and pool would pass
// what readers take.
bool add_page_text(PageFile& page, std::int16_t x, std::int16_t y, std::uint8_t style, std::string_view text);

// The whole file: the header marked FE 01 with the item offsets and counts, the
// text items, the pool, the graphic items, then the blocks (spectral when there
// is a raster, lines when there are vectors, always the end block), each next
// offset just past its own payload. Refuses (see above) rather than write what
// readers would read otherwise.
int page_image(const PageFile& page, std::vector<std::uint8_t>& out);

// Writes a page file (a DOS path) through an atomic replace: a PageWriteResult.
int write_page_file(std::string_view dos_path, const PageFile& page);
// Writes a header alone, 4869 bytes, through an atomic replace: 0 or the errno.
int write_page_header_file(std::string_view dos_path, const PageHeader& header);
