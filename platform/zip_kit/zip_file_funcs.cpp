#include "platform/zip_kit/zip_file_funcs.h"

#include <minizip/ioapi.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/crash_points.h"
#include "platform/diskette/dos_files.h"
#include "platform/diskette/fat12.h"
#include "platform/diskette/sector_device.h"
#include "platform/paths.h"

namespace host {
namespace {

// A file the table has open: a host file, or a whole file of the diskette held
// in memory and written back through the FAT layer when closed, so that a torn
// copy never shows on the diskette as a short file. A diskette file open for
// writing keeps its drive open (and locked) and asks it before every write
// whether the diskette is still in: one pulled meanwhile fails the write at
// once, not the close long after.
struct Stream {
  virtual ~Stream() = default;
  virtual unsigned long read(void* buffer, unsigned long n) = 0;
  virtual unsigned long write(const void* buffer, unsigned long n) = 0;
  virtual long tell() = 0;
  virtual int seek(long offset, int whence) = 0;
  virtual int close() = 0;
  virtual bool error() = 0;
  virtual int flush() = 0;
  virtual int truncate(std::uint64_t length) = 0;
  std::string path;
  bool failed = false;  // a crash point refused a change, or the diskette is full
};

struct HostStream final : Stream {
  std::FILE* file = nullptr;
  ~HostStream() override {
    if (file) std::fclose(file);
  }
  unsigned long read(void* buffer, unsigned long n) override { return std::fread(buffer, 1, n, file); }
  unsigned long write(const void* buffer, unsigned long n) override { return std::fwrite(buffer, 1, n, file); }
  long tell() override { return std::ftell(file); }
  int seek(long offset, int whence) override { return std::fseek(file, offset, whence); }
  int close() override {
    const int r = std::fclose(file);
    file = nullptr;
    return r;
  }
  bool error() override { return std::ferror(file) != 0; }
  int flush() override { return std::fflush(file) == 0 ? 0 : (errno ? errno : EIO); }
  int truncate(std::uint64_t length) override {
    if (std::fflush(file) != 0) return errno ? errno : EIO;
    if (::ftruncate(fileno(file), static_cast<off_t>(length)) != 0) return errno;
    std::clearerr(file);
    return 0;
  }
};

struct DisketteStream final : Stream {
  char drive = 'A';
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;
  bool writable = false;
  bool dirty = false;
  std::uint64_t room = 0;  // what the file may grow to on the diskette
  diskette::OpenDrive held;  // while writable

  // The diskette opened is still in the drive; else the stream has failed.
  bool medium_in() {
    const int e = held.device ? held.device->check_medium() : ENOMEDIUM;
    if (e != 0) {
      failed = true;
      errno = e;
      return false;
    }
    return true;
  }

  unsigned long read(void* buffer, unsigned long n) override {
    const std::size_t k = pos < bytes.size() ? std::min<std::size_t>(n, bytes.size() - pos) : 0;
    if (k) std::memcpy(buffer, bytes.data() + pos, k);
    pos += k;
    return k;
  }
  unsigned long write(const void* buffer, unsigned long n) override {
    if (!writable) {
      failed = true;
      return 0;
    }
    if (!medium_in()) return 0;
    // A full diskette shows at the write that meets it, not at the close.
    std::size_t k = n;
    if (pos + k > room) {
      k = pos < room ? static_cast<std::size_t>(room - pos) : 0;
      failed = true;
      errno = ENOSPC;
    }
    if (k) {
      if (pos + k > bytes.size()) bytes.resize(pos + k);
      std::memcpy(bytes.data() + pos, buffer, k);
    }
    pos += k;
    dirty = true;
    return k;
  }
  long tell() override { return static_cast<long>(pos); }
  int seek(long offset, int whence) override {
    const long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<long>(pos) : static_cast<long>(bytes.size());
    if (base + offset < 0) return -1;
    pos = static_cast<std::size_t>(base + offset);
    return 0;
  }
  int close() override {
    diskette::OpenDrive d = std::move(held);
    held = {};
    if (!writable || !dirty) return 0;
    // Bytes refused on the way are missing from the file: it is not written.
    if (!d.device || failed) return EOF;
    int error = 0;
    auto volume = diskette::Fat12Volume::mount(*d.device, error);
    if (!volume) return EOF;
    return volume->write_file(name, bytes) == 0 ? 0 : EOF;
  }
  bool error() override { return false; }
  int flush() override {
    if (!writable) return 0;
    return medium_in() ? 0 : ENOMEDIUM;
  }
  int truncate(std::uint64_t length) override {
    if (!writable) return EBADF;
    if (!medium_in()) return ENOMEDIUM;
    bytes.resize(static_cast<std::size_t>(length));
    if (pos > bytes.size()) pos = bytes.size();
    dirty = true;
    return 0;
  }
};

Stream* as_stream(void* stream) { return static_cast<Stream*>(stream); }

Stream* open_diskette(char drive, const std::string& name, const char* how) {
  auto s = std::make_unique<DisketteStream>();
  s->drive = drive;
  s->name = name;
  s->path = diskette::diskette_path(drive);
  s->writable = how[0] != 'r' || how[1] == '+';
  diskette::OpenDrive d = diskette::open_drive(drive, s->writable);
  if (!d.device) return nullptr;
  int error = 0;
  auto volume = diskette::Fat12Volume::mount(*d.device, error);
  if (!volume) return nullptr;
  if (how[0] == 'r') {
    if (volume->read_file(name, s->bytes) != 0) return nullptr;
  } else {
    std::uint8_t short_name[11];
    if (!diskette::fat_short_name(name, short_name)) return nullptr;
    s->dirty = true;  // created, even when nothing is written
  }
  // A file replaced keeps its clusters until the new one is committed, so
  // only the free clusters are room, even for a replacement.
  if (s->writable) {
    s->room = std::uint64_t{volume->free_clusters()} * volume->bytes_per_cluster();
    volume.reset();
    s->held = std::move(d);
  }
  return s.release();
}

void* open_slot(void*, const char* name, int mode) {
  if (!name) return nullptr;
  const char* how = nullptr;
  if ((mode & 3) == kZipOpenRead)
    how = "rb";
  else if (mode & kZipOpenExisting)
    how = "r+b";
  else if (mode & kZipOpenCreate)
    how = "wb";
  if (!how) return nullptr;
  char drive = 0;
  std::string file;
  if (diskette_file(name, drive, file)) {
    if (how[0] != 'r' && crash_point(FileCall::Create, diskette::diskette_path(drive)) != 0) return nullptr;
    return open_diskette(drive, file, how);
  }
  auto s = std::make_unique<HostStream>();
  s->path = host_path(name);
  if (how[0] != 'r' && crash_point(FileCall::Create, s->path) != 0) return nullptr;
  s->file = std::fopen(s->path.c_str(), how);
  if (!s->file) return nullptr;
  // Unbuffered when writing: a full disk fails the write that met it, never a
  // later flush whose bytes could no longer be told apart.
  if (how[0] != 'r' || how[1] == '+') std::setvbuf(s->file, nullptr, _IONBF, 0);
  return s.release();
}

unsigned long read_slot(void*, void* stream, void* buffer, unsigned long n) { return as_stream(stream)->read(buffer, n); }

unsigned long write_slot(void*, void* stream, const void* buffer, unsigned long n) {
  Stream* s = as_stream(stream);
  if (crash_point(FileCall::Write, s->path) != 0) {
    s->failed = true;
    return 0;
  }
  return s->write(buffer, n);
}

unsigned long write_bytewise_slot(void*, void* stream, const void* buffer, unsigned long n) {
  Stream* s = as_stream(stream);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  for (unsigned long i = 0; i < n; ++i) {
    if (crash_point(FileCall::Write, s->path) != 0) {
      s->failed = true;
      return i;
    }
    if (s->write(bytes + i, 1) != 1) return i;
  }
  return n;
}

long tell_slot(void*, void* stream) { return as_stream(stream)->tell(); }

long seek_slot(void*, void* stream, unsigned long offset, int origin) {
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return -1;
  }
  // minizip hands back a signed offset as unsigned long; the bits are the same.
  return as_stream(stream)->seek(static_cast<long>(offset), whence) == 0 ? 0 : -1;
}

int close_slot(void*, void* stream) {
  Stream* s = as_stream(stream);
  const int result = s->close();
  delete s;
  return result;
}

int error_slot(void*, void* stream) {
  Stream* s = as_stream(stream);
  return s->failed || s->error() ? 1 : 0;
}

}  // namespace

void fill_zip_file_funcs(ZipFileFuncs& funcs) {
  funcs.open = open_slot;
  funcs.read = read_slot;
  funcs.write = write_slot;
  funcs.write_bytewise = write_bytewise_slot;
  funcs.tell = tell_slot;
  funcs.seek = seek_slot;
  funcs.close = close_slot;
  funcs.error = error_slot;
  funcs.opaque = nullptr;
}

int zip_stream_flush(void* stream) {
  Stream* s = as_stream(stream);
  if (const int e = crash_point(FileCall::Flush, s->path)) {
    s->failed = true;
    return e;
  }
  return s->flush();
}

int zip_stream_truncate(void* stream, std::uint64_t length) {
  Stream* s = as_stream(stream);
  if (const int e = crash_point(FileCall::Truncate, s->path)) return e;
  if (const int e = s->truncate(length)) return e;
  // What failed was cut away with the bytes it left.
  s->failed = false;
  return 0;
}

void zip_stream_discard(void* stream) {
  Stream* s = as_stream(stream);
  if (auto* d = dynamic_cast<DisketteStream*>(s)) d->dirty = false;
  s->close();
  delete s;
}

void to_minizip(const ZipFileFuncs& funcs, zlib_filefunc_def_s& out) {
  out.zopen_file = funcs.open;
  out.zread_file = funcs.read;
  out.zwrite_file = funcs.write;
  out.ztell_file = funcs.tell;
  out.zseek_file = funcs.seek;
  out.zclose_file = funcs.close;
  out.zerror_file = funcs.error;
  out.opaque = funcs.opaque;
}

}  // namespace host
