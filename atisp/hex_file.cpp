/*
 * Reads a whole HEX file into memory and turns its text, record by record, into an image of the
 * flash. Each line is trimmed, decoded to bytes and checked for length and checksum before its
 * type is acted on. Data lands at the record's offset plus a base that the latest extended address
 * record set, so the order of records matters. The first bad line stops the parse and leaves the
 * image partly filled, so a caller may use it only after a result of 0.
 */
#include "atisp/hex_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace atisp {
namespace {

enum RecordType : std::uint8_t {
  kData = 0x00,
  kEndOfFile = 0x01,
  kExtendedSegmentAddress = 0x02,
  kStartSegmentAddress = 0x03,
  kExtendedLinearAddress = 0x04,
  kStartLinearAddress = 0x05,
};

// ':' + count, address, type, up to 255 data bytes and checksum as hex digit pairs.
constexpr std::size_t kMaxRecordChars = 1 + 2 * (1 + 2 + 1 + 255 + 1);

// Returns the code it stores, so a check can fill the error and leave in one statement.
int fail(HexError& error, int code, unsigned line, std::string detail = {}) {
  error.code = code;
  error.line = line;
  error.detail = detail.empty() ? "line " + std::to_string(line) : std::move(detail);
  return code;
}

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

// Carriage return counts as blank because the text is split at line feeds only. Without it, each
// record of a file with CRLF line ends would fail the digit-pair test in decode.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

// The bytes of one record line, or nothing when it is not ':' and hex pairs.
std::optional<std::vector<std::uint8_t>> decode(std::string_view line) {
  // The even count of digits also guarantees that line[i + 1] exists in the loop below. A lone ':'
  // passes and gives no bytes, which the caller refuses as too short.
  if (line.empty() || line[0] != ':' || (line.size() - 1) % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve((line.size() - 1) / 2);
  for (std::size_t i = 1; i < line.size(); i += 2) {
    const auto h = hex_digit(line[i]);
    const auto l = hex_digit(line[i + 1]);
    if (!h || !l) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>((*h << 4) | *l));
  }
  return bytes;
}

}  // namespace

// The image is cleared first, so nothing from an earlier parse remains in it, even on failure.
int ParseHexText(std::string_view text, HexImage& image, HexError& error) {
  image = HexImage{};
  error = HexError{};
  std::uint32_t base = 0;
  bool ended = false;
  unsigned line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view raw = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++line_no;
    const std::string_view line = trim(raw);
    if (line.empty()) continue;
    if (ended) return fail(error, ISP_ERR_HEX_NO_END, line_no, "line " + std::to_string(line_no) + ": text after the end record");
    if (line.size() > kMaxRecordChars) return fail(error, ISP_ERR_HEX_LINE_TOO_LONG, line_no);

    const auto bytes = decode(line);
    // The five fixed bytes are count, two of address, type and checksum. The size is tested before
    // the count is read, so an empty vector is not indexed. A count of 0x10 needs 21 bytes; this
    // keeps later reads of data within the record.
    if (!bytes || bytes->size() < 5 || bytes->size() != 5u + (*bytes)[0])
      return fail(error, ISP_ERR_HEX_SYNTAX, line_no);
    // The checksum byte is part of the sum, which must come to 0 modulo 256. For the end record 00
    // 00 00 01 FF it is 1 + 255 = 256, which wraps to 0.
    std::uint8_t sum = 0;
    for (std::uint8_t b : *bytes) sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0) return fail(error, ISP_ERR_HEX_CHECKSUM, line_no);

    const std::uint8_t count = (*bytes)[0];
    const std::uint32_t offset = static_cast<std::uint32_t>(((*bytes)[1] << 8) | (*bytes)[2]);
    const std::uint8_t type = (*bytes)[3];
    const std::uint8_t* data = bytes->data() + 4;
    switch (type) {
      case kData:
        for (unsigned i = 0; i < count; ++i) {
          const std::uint32_t address = base + offset + i;
          // Tested byte by byte, so a record that crosses the end is stored in part before it
          // fails: four bytes at 7FFE set two and stop at 8000.
          if (address >= ISP_FLASH_SIZE) return fail(error, ISP_ERR_HEX_ADDRESS, line_no);
          image.bytes[address] = data[i];
          image.present.set(address);
          // The first byte must set both bounds whatever its address, hence the has_data test and
          // its update last. Records may come in any address order, and a repeated address keeps
          // the later byte.
          if (!image.has_data || address < image.low) image.low = static_cast<std::uint16_t>(address);
          if (!image.has_data || address > image.high) image.high = static_cast<std::uint16_t>(address);
          image.has_data = true;
        }
        break;
      case kEndOfFile:
        if (count != 0) return fail(error, ISP_ERR_HEX_RECORD_TYPE, line_no);
        ended = true;
        break;
      case kExtendedSegmentAddress:
        if (count != 2) return fail(error, ISP_ERR_HEX_RECORD_TYPE, line_no);
        // A segment counts in units of 16 bytes: data 01 00 gives base 0x1000, so offset 0x0020
        // lands at 0x1020.
        base = static_cast<std::uint32_t>((data[0] << 8) | data[1]) << 4;
        break;
      case kExtendedLinearAddress:
        if (count != 2) return fail(error, ISP_ERR_HEX_RECORD_TYPE, line_no);
        // This value is the upper half of the address. 00 00 returns to the flash, while 00 01
        // gives 0x10000, past its end, so a data byte after it is refused.
        base = static_cast<std::uint32_t>((data[0] << 8) | data[1]) << 16;
        break;
      case kStartSegmentAddress:
      case kStartLinearAddress:
        // A start address means nothing to the chip, which starts at 0.
        if (count != 4) return fail(error, ISP_ERR_HEX_RECORD_TYPE, line_no);
        break;
      default:
        return fail(error, ISP_ERR_HEX_RECORD_TYPE, line_no);
    }
  }
  if (!ended) return fail(error, ISP_ERR_HEX_NO_END, line_no + 1, "line " + std::to_string(line_no + 1) + ": no end record");
  return 0;
}

// The image is untouched unless the file was read completely, since only ParseHexText changes it.
int ParseHexFile(const char* path, HexImage& image, HexError& error) {
  error = HexError{};
  if (!path || !*path) return fail(error, ISP_ERR_HEX_OPEN, 0, "no file name");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(error, ISP_ERR_HEX_OPEN, 0, std::strerror(errno));
  struct stat st {};
  std::string text;
  int result = 0;
  // The check is made on the open descriptor, not the path, so it concerns the same file that is
  // then read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = fail(error, ISP_ERR_HEX_OPEN, 0, "not a file");
  } else {
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result = fail(error, ISP_ERR_HEX_OPEN, 0, std::strerror(errno));
        break;
      }
      if (n == 0) break;
      text.append(chunk, static_cast<std::size_t>(n));
      // Checked as the data arrives, so memory use stays within one chunk of the limit even if the
      // file grows while it is read.
      if (text.size() > kMaxHexFileBytes) {
        result = fail(error, ISP_ERR_HEX_OPEN, 0, "file larger than 1 MB");
        break;
      }
    }
  }
  ::close(fd);
  if (result) return result;
  return ParseHexText(text, image, error);
}

}  // namespace atisp
