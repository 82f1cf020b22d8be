/*
 * Streams entries into a single open zip held in g_zip. Starting an entry writes a local header
 * with empty CRC and size fields and builds the matching central header in memory; data is then
 * deflated through the entry's own buffer. Closing the entry goes back to fill in the local header
 * and only then adds the central header to the chain of blocks. Closing the zip writes that chain
 * and the end record. An entry that fails is cut off the file again, so the calls run open,
 * entries, close, with at most one entry open at a time.
 */
#include "archive/backup/zip_writer.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/backup/central_blocks.h"
#include "archive/index/archive_index.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/paths.h"
#include "platform/zip_kit/zip_file_funcs.h"

namespace {

constexpr std::size_t kOutBufferSize = 16384;
constexpr std::size_t kReadBufferSize = 4096;
constexpr std::uint16_t kDosDate = 0x0020;  // 1980-01-00: entries carry no date
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kVersionNeeded = 20;

// A 32-bit field; a size or offset past it is marked 0xFFFFFFFF.
void put32(std::uint8_t* p, std::uint64_t v) {
  // Signatures and CRCs pass through here too. Only 0xFFFFFFFF fails the test among 32-bit values,
  // and it comes out as itself, so they are never altered.
  host::put_le32(p, fits_zip_field(v) ? static_cast<std::uint32_t>(v) : 0xFFFFFFFFu);
}

struct Entry {
  std::vector<std::uint8_t> central;  // 46 bytes and the name
  std::uint64_t local_offset = 0;     // from the zip's start
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  int method = 8;
  bool failed = false;  // a write failed: the entry can only be taken out
  // zlib's deflate state keeps a pointer back to this structure, so an Entry must not move in
  // memory once deflating is set; the unique_ptr in Zip keeps its address fixed.
  z_stream z{};
  bool deflating = false;
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kOutBufferSize);
};

struct Zip {
  host::ZipFileFuncs f{};
  void* stream = nullptr;
  // Stream position right after opening. Offsets stored in the zip are relative to it, while seeks
  // and cuts add it back.
  long start = 0;
  CentralBlocks blocks;
  std::unique_ptr<Entry> entry;
  std::uint64_t last_local_offset = 0;  // of the entry remove_last_entry would cut
  std::uint32_t entries = 0;
  // A failed add stands between the last entry and the end of the file: the
  // earlier entry can no longer be taken out by cutting.
  bool blocks_removable_lost = false;
};

std::unique_ptr<Zip> g_zip;
ZipSourceReadHook g_read_hook = nullptr;

bool write_all(Zip& zip, const void* bytes, std::size_t n) {
  if (n == 0) return true;
  return zip.f.write(zip.f.opaque, zip.stream, bytes, n) == n;
}

long position(Zip& zip) { return zip.f.tell(zip.f.opaque, zip.stream); }

// Writes out the deflater's full buffer.
bool drain(Zip& zip, Entry& e, std::size_t n) {
  if (!write_all(zip, e.out.data(), n)) return false;
  // Counted only after the write succeeded. While an entry is being closed n is usually smaller
  // than the buffer, so the caller's figure is used and not the buffer's size.
  e.compressed += n;
  e.z.next_out = e.out.data();
  e.z.avail_out = static_cast<uInt>(e.out.size());
  return true;
}

void end_deflate(Entry& e) {
  // The flag makes a second call harmless: close_entry ends the deflater and may then fail into
  // abandon_entry, which calls this again.
  if (e.deflating) deflateEnd(&e.z);
  e.deflating = false;
}

// Cuts the file back to where `offset` began and drops the open entry.
bool cut_to(Zip& zip, std::uint64_t offset) {
  if (host::zip_stream_truncate(zip.stream, zip.start + offset) != 0) return false;
  // Truncating leaves the stream position where it was, past the new end; without the seek to the
  // end (origin 2) the next write would leave a gap.
  return zip.f.seek(zip.f.opaque, zip.stream, 0, 2) == 0;
}

// Does nothing without an open entry, so failure paths may call it twice. Afterwards
// zip_remove_last_entry refuses until another entry has been closed successfully.
void abandon_entry(Zip& zip) {
  if (!zip.entry) return;
  end_deflate(*zip.entry);
  cut_to(zip, zip.entry->local_offset);
  zip.entry.reset();
  zip.blocks_removable_lost = true;
}

int close_entry(Zip& zip) {
  if (!zip.entry) return 0;
  Entry& e = *zip.entry;
  bool ok = !e.failed;
  if (ok && e.method == 8) {
    int r;
    do {
      // Writing can leave the buffer exactly full. The first deflate then has no room and returns
      // Z_BUF_ERROR, n is the whole 16384, and draining makes room for the next round. So any
      // result but Z_STREAM_ERROR goes on until Z_STREAM_END.
      r = deflate(&e.z, Z_FINISH);
      const std::size_t n = e.out.size() - e.z.avail_out;
      if (r == Z_STREAM_ERROR || !drain(zip, e, n)) {
        ok = false;
        break;
      }
    } while (r != Z_STREAM_END);
  }
  // zlib's guess that the data is text, which goes into the internal attributes at offset 36 of
  // the central header.
  const bool text = e.method == 8 && e.z.data_type == Z_TEXT;
  end_deflate(e);
  // The last sum is where the entry ends: 30 bytes of local header, the name (the central header
  // less its fixed 46 bytes) and the data. What follows starts there, so that offset must fit its
  // field too.
  ok = ok && fits_zip_field(e.compressed) && fits_zip_field(e.uncompressed) &&
       fits_zip_field(e.local_offset + 30 + e.central.size() - 46 + e.compressed);
  // What the disk refuses only when the buffer reaches it shows now, while the
  // entry can still be taken out.
  ok = ok && host::zip_stream_flush(zip.stream) == 0;
  std::uint8_t sizes[12];
  put32(sizes, e.crc);
  put32(sizes + 4, e.compressed);
  put32(sizes + 8, e.uncompressed);
  // The end is remembered because the CRC and the two sizes are now written back into the local
  // header, 14 bytes in: an entry at offset 1000 gets bytes 1014 to 1025 filled. The stream must
  // return to the end before anything else is written.
  const long end = ok ? position(zip) : -1;
  ok = ok && end >= 0 && zip.f.seek(zip.f.opaque, zip.stream, zip.start + e.local_offset + 14, 0) == 0 &&
       write_all(zip, sizes, sizeof sizes) && zip.f.seek(zip.f.opaque, zip.stream, end, 0) == 0 &&
       host::zip_stream_flush(zip.stream) == 0;
  if (!ok) {
    abandon_entry(zip);
    return kZipErrno;
  }
  // The central header holds the same three fields in the same order at offset 16. It joins the
  // chain only here, after the last step that can fail, so an abandoned entry never shows up in
  // the directory.
  std::memcpy(e.central.data() + 16, sizes, sizeof sizes);
  if (text) host::put_le16(e.central.data() + 36, 1);
  zip.blocks.append(e.central);
  zip.blocks_removable_lost = false;
  zip.last_local_offset = e.local_offset;
  zip.entries += 1;
  zip.entry.reset();
  return 0;
}

// After the first failure the remaining writes are skipped, but the stream is still closed and the
// holder emptied, so a failed close cannot be tried again.
int close_zip(std::unique_ptr<Zip>& holder) {
  if (!holder) return 0;
  Zip& zip = *holder;
  bool ok = close_entry(zip) == 0;
  const long central_start = position(zip);
  ok = ok && central_start >= 0;
  const std::uint64_t central_offset = static_cast<std::uint64_t>(central_start - zip.start);
  for (std::size_t i = 0; ok && i < zip.blocks.size(); ++i) {
    const CentralBlock& b = zip.blocks.block(i);
    ok = zip.f.write_bytewise(zip.f.opaque, zip.stream, b.data, b.filled) == b.filled;
  }
  // End record of 22 bytes. The disk numbers and the comment length stay zero; both entry counts,
  // for this disk and in total, are the same.
  std::uint8_t end[22] = {};
  put32(end, 0x06054B50);
  host::put_le16(end + 8, zip.entries);
  host::put_le16(end + 10, zip.entries);
  put32(end + 12, zip.blocks.total());
  put32(end + 16, central_offset);
  ok = ok && fits_zip_field(central_offset + zip.blocks.total()) && write_all(zip, end, sizeof end);
  ok = ok && zip.f.error(zip.f.opaque, zip.stream) == 0;
  if (zip.f.close(zip.f.opaque, zip.stream) != 0) ok = false;
  holder.reset();
  return ok ? 0 : -1;
}

std::string open_reason(int code) {
  switch (code) {
    case kZipCloseError: return "close error";
    case kZipInternalError: return "internal error";
    case kZipParamError: return "parameter error";
    case -4: return "memory error";
    case kZipErrno: return "errno error";
    default: return std::to_string(code);
  }
}

}  // namespace

void set_zip_source_read_hook(ZipSourceReadHook hook) { g_read_hook = hook; }

void backup_log(std::string_view text) {
  host::append_file(host::host_path(kBackupLogPath),
                    std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool file_exists(std::string_view path) {
  host::ZipFileFuncs f{};
  host::fill_zip_file_funcs(f);
  const std::string name(path);
  void* s = f.open(f.opaque, name.c_str(), host::kZipOpenRead);
  if (!s) return false;
  f.close(f.opaque, s);
  return true;
}

int zip_open_backup(std::string_view path, bool create) {
  close_zip(g_zip);
  auto zip = std::make_unique<Zip>();
  host::fill_zip_file_funcs(zip->f);
  const std::string name(path);
  // Adding to an existing zip is never asked for; writing over its bytes would
  // leave neither zip, so only a new file is made.
  if (create || !file_exists(path))
    zip->stream = zip->f.open(zip->f.opaque, name.c_str(), host::kZipOpenCreate);
  // The stream is null both when opening failed and when `create` is false for an existing file;
  // either way the branch below logs it and g_zip stays empty.
  if (zip->stream) zip->start = position(*zip);
  if (!zip->stream || zip->start < 0) {
    if (zip->stream) zip->f.close(zip->f.opaque, zip->stream);
    backup_log("Failed to open zip: " + name + "\n");
    return -1;
  }
  backup_log("Creating zip: " + name + "\n");
  g_zip = std::move(zip);
  return 0;
}

int zip_open_new_file_in_zip(std::string_view name, const char* password, int method, int level) {
  if (!g_zip) return kZipParamError;
  Zip& zip = *g_zip;
  if (password || (method != 0 && method != 8) || name.size() > kZipNameMax) return kZipParamError;
  // An entry left open is finished here, so callers need not close it first. This has to precede
  // position(), since closing still writes the rest of that entry's data.
  if (close_entry(zip) != 0) return kZipCloseError;
  const long here = position(zip);
  if (here < 0) return kZipErrno;
  auto e = std::make_unique<Entry>();
  e->method = method;
  e->local_offset = static_cast<std::uint64_t>(here - zip.start);
  if (!fits_zip_field(e->local_offset)) return kZipParamError;
  // Bit 1 marks maximum compression, set for deflate levels 8 and 9.
  const std::uint16_t flags = method == 8 && (level == 8 || level == 9) ? 2 : 0;
  e->central.assign(46 + name.size(), 0);
  std::uint8_t* c = e->central.data();
  put32(c, 0x02014B50);
  host::put_le16(c + 4, 0);
  host::put_le16(c + 6, kVersionNeeded);
  host::put_le16(c + 8, flags);
  host::put_le16(c + 10, method);
  host::put_le16(c + 12, kDosTime);
  host::put_le16(c + 14, kDosDate);
  host::put_le16(c + 28, name.size());
  put32(c + 42, e->local_offset);
  std::memcpy(c + 46, name.data(), name.size());
  // The CRC and sizes at offsets 14 to 25 stay zero until close_entry knows them.
  std::vector<std::uint8_t> local(30 + name.size(), 0);
  std::uint8_t* l = local.data();
  put32(l, 0x04034B50);
  host::put_le16(l + 4, kVersionNeeded);
  host::put_le16(l + 6, flags);
  host::put_le16(l + 8, method);
  host::put_le16(l + 10, kDosTime);
  host::put_le16(l + 12, kDosDate);
  host::put_le16(l + 26, name.size());
  std::memcpy(l + 30, name.data(), name.size());
  if (method == 8) {
    // Negative window bits give raw deflate data without the zlib header and trailer, as zip
    // entries require. Nothing has been written yet, so a failure needs no cut.
    if (deflateInit2(&e->z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return kZipInternalError;
    e->deflating = true;
    e->z.next_out = e->out.data();
    e->z.avail_out = static_cast<uInt>(e->out.size());
  }
  // Installed before the header is written, so that abandon_entry can cut off a half-written
  // header.
  zip.entry = std::move(e);
  if (!write_all(zip, local.data(), local.size())) {
    abandon_entry(zip);
    return kZipErrno;
  }
  return 0;
}

int zip_write_in_file_in_zip(std::span<const std::uint8_t> bytes) {
  if (!g_zip || !g_zip->entry) return kZipParamError;
  Zip& zip = *g_zip;
  Entry& e = *zip.entry;
  if (e.failed) return kZipErrno;
  e.crc = static_cast<std::uint32_t>(crc32(e.crc, bytes.data(), static_cast<uInt>(bytes.size())));
  e.uncompressed += bytes.size();
  if (e.method == 0) {
    if (!write_all(zip, bytes.data(), bytes.size())) e.failed = true;
    e.compressed += bytes.size();
    return e.failed ? kZipErrno : 0;
  }
  e.z.next_in = const_cast<Bytef*>(bytes.data());
  e.z.avail_in = static_cast<uInt>(bytes.size());
  // Runs until all input is taken, so the caller may reuse its buffer at once. Output is written
  // only when the 16384 bytes are full; the rest waits in the buffer for the next call or for
  // close_entry, and e.compressed lags behind by that much.
  while (e.z.avail_in > 0) {
    if (e.z.avail_out == 0 && !drain(zip, e, e.out.size())) {
      e.failed = true;
      return kZipErrno;
    }
    if (deflate(&e.z, Z_NO_FLUSH) == Z_STREAM_ERROR) {
      e.failed = true;
      return kZipErrno;
    }
  }
  return 0;
}

int zip_close_file_in_zip() {
  if (!g_zip) return kZipParamError;
  return close_entry(*g_zip);
}

int zip_add_archive_file(int number, std::string& path_out) {
  path_out = archive_file_name(1, number);
  if (!g_zip) {
    backup_log("No zip open.\n");
    return -1;
  }
  if (!file_exists(path_out)) {
    backup_log("File doesn't exist:" + path_out + "\n");
    return -1;
  }
  std::vector<std::uint8_t> buffer(kReadBufferSize);
  // The source is opened and sized before its entry begins, so that an entry is
  // only ever started for bytes that can be read.
  std::FILE* source = std::fopen(host::host_path(path_out).c_str(), "rb");
  struct stat st {};
  if (!source || ::fstat(fileno(source), &st) != 0 || !fits_zip_field(static_cast<std::uint64_t>(st.st_size))) {
    if (source) std::fclose(source);
    backup_log("error in opening " + path_out + " for reading\n");
    return -1;
  }
  const ArchiveFolder folder = archive_folder(1);
  std::string name = std::to_string(number);
  if (!folder.ext.empty()) name += "." + std::string(folder.ext);
  const int opened = zip_open_new_file_in_zip(name, nullptr, 8, 9);
  if (opened != 0) {
    std::fclose(source);
    backup_log("error in opening " + path_out + " in zipfile(" + open_reason(opened) + ")\n");
    return opened;
  }
  int result = 0;
  std::uint64_t copied = 0;
  for (;;) {
    if (g_read_hook && g_read_hook(copied) != 0) {
      result = kZipErrno;
      break;
    }
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), source);
    if (n > 0) {
      if (zip_write_in_file_in_zip(std::span(buffer.data(), n)) != 0) {
        backup_log("error writing in file in zip.\n");
        result = kZipErrno;
        break;
      }
      copied += n;
    }
    // A short read means the end or an error, and ferror tells them apart. A file of 10000 bytes
    // comes as 4096, 4096 and 1808; one of 8192 needs a third read that returns 0.
    if (n < buffer.size()) {
      if (std::ferror(source)) result = kZipErrno;
      break;
    }
  }
  std::fclose(source);
  // A source that changed length while it was copied is not the page it was.
  if (result == 0 && copied != static_cast<std::uint64_t>(st.st_size)) result = kZipErrno;
  if (result == 0) result = zip_close_file_in_zip();
  if (result != 0) {
    // Cuts off what a failed read or write left behind. If closing failed, close_entry has already
    // dropped the entry and this does nothing.
    abandon_entry(*g_zip);
  }
  return result;
}

int zip_remove_last_entry() {
  if (!g_zip) return -1;
  Zip& zip = *g_zip;
  if (zip.entry) {
    // An entry still open is finished first, then it is the one taken out.
    if (close_entry(zip) != 0) return -1;
  }
  if (zip.blocks.size() == 0 || zip.blocks_removable_lost) return -1;
  if (host::zip_stream_flush(zip.stream) != 0) return -1;
  // Asked before the cut: once the entry's bytes are gone its central header has to go as well, or
  // the directory would list an entry that is not in the file.
  if (!zip.blocks.can_remove()) return -1;
  if (!cut_to(zip, zip.last_local_offset)) return -1;
  zip.blocks.remove_last();
  if (zip.entries > 0) zip.entries -= 1;
  return 0;
}

int zip_close_backup() { return close_zip(g_zip); }

std::uint64_t zip_projected_size() {
  if (!g_zip) return 0;
  const long here = position(*g_zip);
  if (here < 0) return 0;
  // With 5000 bytes written and 200 of central headers this gives 5222. An open entry's central
  // header and its output still in the buffer are not counted, so the figure is exact only between
  // entries.
  return static_cast<std::uint64_t>(here) + g_zip->blocks.total() + 22;
}
