// Zips written field by field for tests that need broken ones: every header
// field can be made to lie, which no ordinary zip tool would write.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace q7test {

// One entry for make_zip. An optional left unset gets the true value worked out from data, so a
// test sets just the fields that should lie.
struct ZipEntrySpec {
  ZipEntrySpec(std::string entry_name, std::vector<std::uint8_t> bytes)
      : name(std::move(entry_name)), data(std::move(bytes)) {}
  std::string name;
  std::vector<std::uint8_t> data;
  // Chooses how the data is packed and also the default method number, 8 or 0. Setting method
  // changes the number in the headers but not the packing, so the two can disagree.
  bool deflate = true;
  // Lies written into both the local and the central header when set.
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> usize;
  std::optional<std::uint16_t> method;
  std::uint16_t flags = 0;
  // Packed bytes cut to this many (a zip torn inside an entry's data).
  std::optional<std::size_t> keep_packed;
};

// Low byte first, as zip stores numbers; bits above the sixteenth are dropped.
inline void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, so 0x04034B50 comes out as 50 4B 03 04, the "PK" mark of a local header.
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

inline std::vector<std::uint8_t> raw_deflate(const std::vector<std::uint8_t>& data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without the zlib header and checksum, which is
  // the form a zip entry holds.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized for the worst case, so a single Z_FINISH call can complete the stream;
  // total_out then trims it.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::vector<std::uint8_t> make_zip(const std::vector<ZipEntrySpec>& entries) {
  std::vector<std::uint8_t> out, central;
  for (const ZipEntrySpec& e : entries) {
    std::vector<std::uint8_t> packed = e.deflate ? raw_deflate(e.data) : e.data;
    // The cut comes before the sizes are taken, so the packed size in both headers matches the
    // bytes stored, while crc and usize still describe the whole data.
    if (e.keep_packed && *e.keep_packed < packed.size()) packed.resize(*e.keep_packed);
    const std::uint32_t crc = e.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, e.data.data(), static_cast<uInt>(e.data.size()))));
    const std::uint32_t usize = e.usize.value_or(static_cast<std::uint32_t>(e.data.size()));
    const unsigned method = e.method.value_or(e.deflate ? 8 : 0);
    // Taken before the local header is written, because the central header must point at its first
    // byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034B50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, method);
    put16(out, 0);
    // DOS date 1 January 1980 (month 1 << 5 | day 1), with time 0 before it. Being fixed, it keeps
    // the output the same on each run.
    put16(out, 0x21);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(packed.size()));
    put32(out, usize);
    put16(out, static_cast<unsigned>(e.name.size()));
    put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), packed.begin(), packed.end());
    put32(central, 0x02014B50);
    put16(central, 20);
    put16(central, 20);
    put16(central, e.flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(packed.size()));
    put32(central, usize);
    put16(central, static_cast<unsigned>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
  }
  // The central directory follows the last entry's data. With no entries the result is just the
  // 22-byte end record.
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<unsigned>(entries.size()));
  put16(out, static_cast<unsigned>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, cd_offset);
  put16(out, 0);
  return out;
}

// Seeded bytes that deflate poorly, so that sizes on disk are predictable.
inline std::vector<std::uint8_t> noise_bytes(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) {
    // The byte is taken from bits 16 to 23 because the low bits of such a generator repeat after
    // short periods.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

}  // namespace q7test
