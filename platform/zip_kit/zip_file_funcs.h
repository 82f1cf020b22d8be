// The file-function table the backup's zip writer and the restore's unzip share.
// Names are DOS paths; "A:\NAME.EXT" on a diskette drive is a file of its root
// folder, held in memory while open and written to the diskette whole when
// closed; its drive stays open meanwhile, and its writes fail with ENOSPC as
// soon as the diskette would be full, and with ENOMEDIUM as soon as the
// diskette was taken out or replaced.
// Every call that changes a file passes a crash point (platform/crash_points.h),
// so full-disk and power-loss tests reach each write.
#pragma once

#include <cstdint>

struct zlib_filefunc_def_s;

namespace host {

// Open modes, as minizip passes them.
inline constexpr int kZipOpenRead = 1;       // bits 0-1 == 1: "rb"
inline constexpr int kZipOpenExisting = 4;   // read and write an existing file
inline constexpr int kZipOpenCreate = 8;     // create or empty: "wb"

struct ZipFileFuncs {
  void* (*open)(void* opaque, const char* name, int mode);
  unsigned long (*read)(void* opaque, void* stream, void* buffer, unsigned long n);
  // One block write; the count written.
  unsigned long (*write)(void* opaque, void* stream, const void* buffer, unsigned long n);
  // One byte at a time; the count written before the first failure.
  unsigned long (*write_bytewise)(void* opaque, void* stream, const void* buffer, unsigned long n);
  long (*tell)(void* opaque, void* stream);
  // Origin 0 from the start, 1 from here, 2 from the end: 0, or -1 for a
  // failed seek or any other origin (the position is kept).
  long (*seek)(void* opaque, void* stream, unsigned long offset, int origin);
  int (*close)(void* opaque, void* stream);
  int (*error)(void* opaque, void* stream);
  void* opaque;
};

void fill_zip_file_funcs(ZipFileFuncs& funcs);

// Streams of the table above only: cut the file at `length` (a crash point), and
// push what is buffered to the file (a crash point), so that a full disk shows
// while the entry can still be taken out. 0 or errno.
int zip_stream_truncate(void* stream, std::uint64_t length);
int zip_stream_flush(void* stream);
// Closes a stream of the table without committing it: a diskette file keeps
// what it held before the stream was opened (nothing, for a new one); a host
// file keeps what was written, for the caller to remove.
void zip_stream_discard(void* stream);

// The same table as minizip 1.1's unzOpen2 takes it (no byte-wise slot).
void to_minizip(const ZipFileFuncs& funcs, zlib_filefunc_def_s& out);

}  // namespace host
