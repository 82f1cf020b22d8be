#include "platform/zip_kit/zip_file_funcs.h"

#include <minizip/ioapi.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/crash_points.h"
#include "platform/paths.h"

namespace host {
namespace {

struct Stream {
  std::FILE* file = nullptr;
  std::string path;
  bool failed = false;  // a crash point refused a change
};

Stream* as_stream(void* stream) { return static_cast<Stream*>(stream); }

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
  auto* s = new Stream;
  s->path = host_path(name);
  if (how[0] != 'r' && crash_point(FileCall::Create, s->path) != 0) {
    delete s;
    return nullptr;
  }
  s->file = std::fopen(s->path.c_str(), how);
  if (!s->file) {
    delete s;
    return nullptr;
  }
  // Unbuffered when writing: a full disk fails the write that met it, never a
  // later flush whose bytes could no longer be told apart.
  if (how[0] != 'r' || how[1] == '+') std::setvbuf(s->file, nullptr, _IONBF, 0);
  return s;
}

unsigned long read_slot(void*, void* stream, void* buffer, unsigned long n) {
  return std::fread(buffer, 1, n, as_stream(stream)->file);
}

unsigned long write_slot(void*, void* stream, const void* buffer, unsigned long n) {
  Stream* s = as_stream(stream);
  if (crash_point(FileCall::Write, s->path) != 0) {
    s->failed = true;
    return 0;
  }
  return std::fwrite(buffer, 1, n, s->file);
}

unsigned long write_bytewise_slot(void*, void* stream, const void* buffer, unsigned long n) {
  Stream* s = as_stream(stream);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  for (unsigned long i = 0; i < n; ++i) {
    if (crash_point(FileCall::Write, s->path) != 0) {
      s->failed = true;
      return i;
    }
    if (std::fputc(bytes[i], s->file) == EOF) return i;
  }
  return n;
}

long tell_slot(void*, void* stream) { return std::ftell(as_stream(stream)->file); }

long seek_slot(void*, void* stream, unsigned long offset, int origin) {
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return -1;
  }
  // minizip hands back a signed offset as unsigned long; the bits are the same.
  return std::fseek(as_stream(stream)->file, static_cast<long>(offset), whence) == 0 ? 0 : -1;
}

int close_slot(void*, void* stream) {
  Stream* s = as_stream(stream);
  const int result = std::fclose(s->file);
  delete s;
  return result;
}

int error_slot(void*, void* stream) {
  Stream* s = as_stream(stream);
  return s->failed || std::ferror(s->file) ? 1 : 0;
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
  if (std::fflush(s->file) != 0) return errno ? errno : EIO;
  return 0;
}

int zip_stream_truncate(void* stream, std::uint64_t length) {
  Stream* s = as_stream(stream);
  if (std::fflush(s->file) != 0) return errno ? errno : EIO;
  if (const int e = crash_point(FileCall::Truncate, s->path)) return e;
  if (::ftruncate(fileno(s->file), static_cast<off_t>(length)) != 0) return errno;
  // What failed was cut away with the bytes it left.
  s->failed = false;
  std::clearerr(s->file);
  return 0;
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
