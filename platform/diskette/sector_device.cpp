/*
 * Gives access to diskettes by sector, kept in an image file, a block device or a byte vector. A
 * drive letter is turned into a path from the settings; open_drive checks, opens and locks that
 * path and wraps the descriptor in an ImageDevice. Before each transfer the device makes sure the
 * path still leads to what was opened, then asks the fault seam and, for changes, the crash
 * points. MemoryDevice offers the same interface without medium checks or crash points. Methods
 * return 0 or an errno.
 */
#include "platform/diskette/sector_device.h"

#include <fcntl.h>
#include <linux/fd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/crash_points.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace host::diskette {
namespace {

// Shared by all devices in the process and empty by default. No lock guards it, so set it while no
// transfer is running.
SectorFault g_fault;

std::string key(char letter, const char* what) {
  return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))) + "." + what;
}

bool is_yes(std::string value) {
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value == "yes" || value == "1" || value == "true" || value == "on";
}

// Only the exact value "720" narrows the list; any other setting counts as a 1.44 MB drive.
std::vector<int> media_types_of(char letter) {
  // A 1.44 MB drive (the default) takes both; a 720 KB drive only its own.
  if (setting_or("diskette", key(letter, "type"), "1.44") == "720") return {kMediaType720};
  return {kMediaType144, kMediaType720};
}

// Applies the fault seam to one sector; a garbled read flips its bytes.
int fault(char drive, bool write, std::uint64_t offset) {
  // Callers return a positive answer as the errno. Reads then compare the rest with
  // kSectorGarbled; writes go ahead.
  if (!g_fault) return 0;
  return g_fault(drive, write, static_cast<std::uint32_t>(offset / kSectorSize));
}

bool whole_sectors(std::uint64_t offset, std::size_t size) { return offset % kSectorSize == 0 && size % kSectorSize == 0; }

// Owns the descriptor. Closing it in the destructor also ends the lock taken by open_drive, so the
// drive stays busy for as long as the device lives.
class ImageDevice final : public SectorDevice {
 public:
  ImageDevice(char letter, std::string path, int fd, bool block)
      : letter_(letter), path_(std::move(path)), fd_(fd), block_(block) {}
  ~ImageDevice() override { ::close(fd_); }

  int read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!whole_sectors(offset, out.size())) return EINVAL;
    // Goes sector by sector so that a fault can hit a single one. After an error the sectors
    // before it are already in `out`.
    for (std::size_t done = 0; done < out.size(); done += kSectorSize) {
      if (const int e = medium(offset + done + kSectorSize)) return e;
      const int f = fault(letter_, false, offset + done);
      if (f > 0) return f;
      const ssize_t n = ::pread(fd_, out.data() + done, kSectorSize, static_cast<off_t>(offset + done));
      if (n < 0) return errno;
      if (n != kSectorSize) return EIO;
      // The mask varies with the position, so a sector of equal bytes does not come back as equal
      // bytes.
      if (f == kSectorGarbled)
        for (int i = 0; i < kSectorSize; ++i) out[done + i] ^= static_cast<std::uint8_t>(0x5A + i);
    }
    return 0;
  }

  int write(std::uint64_t offset, std::span<const std::uint8_t> in) override {
    if (!whole_sectors(offset, in.size())) return EINVAL;
    // Checks the end of the whole transfer first, as pwrite would otherwise lengthen a short image
    // file.
    if (const int e = medium(offset + in.size())) return e;
    // All sectors are asked before anything is written, so a fault in the last one leaves the
    // medium as it was.
    for (std::size_t done = 0; done < in.size(); done += kSectorSize)
      if (const int f = fault(letter_, true, offset + done); f > 0) return f;
    // One transfer, one point: an image takes it in one write.
    if (const int e = crash_point(FileCall::SectorWrite, path_)) return e;
    const ssize_t n = ::pwrite(fd_, in.data(), in.size(), static_cast<off_t>(offset));
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) != in.size()) return EIO;
    return 0;
  }

  int flush() override {
    if (const int e = medium(0)) return e;
    if (const int e = crash_point(FileCall::Flush, path_)) return e;
    // With flushing turned off the medium check and the crash point still take place; only the
    // fsync is skipped.
    if (!flush_to_disk_enabled()) return 0;
    return ::fsync(fd_) == 0 ? 0 : errno;
  }

  // Formatting has to begin with cylinder 0, head 0: that call sets the image's length, or the
  // driver's parameters on a block device. A later track beyond the end of an image gets EIO from
  // write.
  int format_track(const Geometry& g, int cylinder, int head) override {
    if (cylinder < 0 || cylinder >= kCylinders || head < 0 || head >= g.heads) return EINVAL;
    if (block_) return format_device_track(g, cylinder, head);
    if (cylinder == 0 && head == 0) {
      // The image takes the chosen format's length, as a diskette takes its density.
      if (const int e = medium(0)) return e;
      if (const int e = crash_point(FileCall::Truncate, path_)) return e;
      if (::ftruncate(fd_, g.size_bytes()) != 0) return errno;
    }
    const std::vector<std::uint8_t> fill(g.track_bytes(), 0xF6);
    // Tracks alternate between the heads: cylinder 1, head 1 of a 1.44 MB diskette is track 1 * 2
    // + 1 = 3, at byte 3 * 9216 = 27648.
    return write((std::uint64_t{static_cast<unsigned>(cylinder)} * g.heads + head) * g.track_bytes(), fill);
  }

  std::vector<int> media_types() const override { return media_types_of(letter_); }

  int check_medium() const override { return medium(0); }

 private:
  // The medium is the one opened, and long enough for the transfer.
  int medium(std::uint64_t end) const {
    // Compares what the path leads to now with what the descriptor holds. An image file replaced
    // by another has a different inode and counts as a changed diskette, even under the same name.
    struct stat now {}, held {};
    if (::stat(path_.c_str(), &now) != 0 || ::fstat(fd_, &held) != 0) return ENOMEDIUM;
    if (now.st_dev != held.st_dev || now.st_ino != held.st_ino || now.st_rdev != held.st_rdev) return ENOMEDIUM;
    // A block device does not report its capacity in st_size, so only image files are measured.
    if (!block_ && static_cast<std::uint64_t>(held.st_size) < end) return EIO;
    return 0;
  }

  // A real drive through the floppy driver's format requests. Untested here for
  // want of a drive.
  int format_device_track(const Geometry& g, int cylinder, int head) {
    if (cylinder == 0 && head == 0) {
      floppy_struct params{};
      const bool hd = g.media_type == kMediaType144;
      params.size = g.total_sectors;
      params.sect = g.sectors_per_track;
      params.head = g.heads;
      params.track = kCylinders;
      params.gap = hd ? 0x1B : 0x2A;
      params.rate = hd ? 0x00 : 0x02;
      params.spec1 = hd ? 0xCF : 0xDF;
      params.fmt_gap = hd ? 0x6C : 0x50;
      if (::ioctl(fd_, FDSETPRM, &params) != 0) return errno;
    }
    if (const int e = crash_point(FileCall::SectorWrite, path_)) return e;
    // The driver's structure takes device, head, track, with the head before the cylinder.
    format_descr track{0, static_cast<unsigned>(head), static_cast<unsigned>(cylinder)};
    if (::ioctl(fd_, FDFMTBEG, nullptr) != 0) return errno;
    // Once formatting has begun, FDFMTEND is sent even when the track failed. The track's error is
    // kept, and that of the end request is returned only if the track went well.
    const int r = ::ioctl(fd_, FDFMTTRK, &track) == 0 ? 0 : errno;
    if (::ioctl(fd_, FDFMTEND, nullptr) != 0 && r == 0) return errno;
    return r;
  }

  char letter_;
  std::string path_;
  int fd_;
  bool block_;
};

// Works directly on the caller's vector, which must outlive the device. The fault seam sees it as
// drive '?'.
class MemoryDevice final : public SectorDevice {
 public:
  explicit MemoryDevice(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  int read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!whole_sectors(offset, out.size())) return EINVAL;
    if (offset + out.size() > bytes_.size()) return EIO;
    for (std::size_t done = 0; done < out.size(); done += kSectorSize) {
      const int f = fault('?', false, offset + done);
      if (f > 0) return f;
      std::memcpy(out.data() + done, bytes_.data() + offset + done, kSectorSize);
      if (f == kSectorGarbled) out[done] ^= 0xFF;
    }
    return 0;
  }
  int write(std::uint64_t offset, std::span<const std::uint8_t> in) override {
    if (!whole_sectors(offset, in.size())) return EINVAL;
    if (offset + in.size() > bytes_.size()) return EIO;
    for (std::size_t done = 0; done < in.size(); done += kSectorSize)
      if (const int f = fault('?', true, offset + done); f > 0) return f;
    std::memcpy(bytes_.data() + offset, in.data(), in.size());
    return 0;
  }
  int flush() override { return 0; }
  int check_medium() const override { return 0; }
  int format_track(const Geometry& g, int cylinder, int head) override {
    // The first track replaces the vector's contents with zeros in the new format's size, so it
    // has to be formatted before the others.
    if (cylinder == 0 && head == 0) bytes_.assign(g.size_bytes(), 0);
    const std::vector<std::uint8_t> fill(g.track_bytes(), 0xF6);
    return write((std::uint64_t{static_cast<unsigned>(cylinder)} * g.heads + head) * g.track_bytes(), fill);
  }
  std::vector<int> media_types() const override { return {kMediaType144, kMediaType720}; }

 private:
  std::vector<std::uint8_t>& bytes_;
};

}  // namespace

void set_sector_fault(SectorFault f) { g_fault = std::move(f); }

// An absolute setting is used as it is and a relative one is placed under root(); without a
// setting drive A is "a.img" there. Nothing is checked for existence.
std::string diskette_path(char letter) {
  const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (auto configured = setting("diskette", key(letter, "image")); configured && !configured->empty()) {
    if ((*configured)[0] == '/') return *configured;
    return root() + "/" + *configured;
  }
  return root() + "/" + std::string(1, l) + ".img";
}

// Looks at the file system on each call, so a drive comes and goes with its image or device node.
bool is_diskette_drive(char letter) {
  const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  if (u != 'A' && u != 'B') return false;
  struct stat st {};
  return ::stat(diskette_path(u).c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

OpenDrive open_drive(char letter, bool for_writing) {
  OpenDrive out;
  if (!is_diskette_drive(letter)) {
    out.error = ENODEV;
    return out;
  }
  const std::string path = diskette_path(letter);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    out.error = ENODEV;
    return out;
  }
  // The permission bits are tested by hand because a process running as root could open a
  // write-protected file for writing all the same.
  if (for_writing && ((st.st_mode & 0222) == 0 || is_yes(setting_or("diskette", key(letter, "protect"), "no")))) {
    out.error = EROFS;
    return out;
  }
  const int fd = ::open(path.c_str(), (for_writing ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  // The lock is exclusive for reading too, so a drive has one user at a time. It belongs to this
  // open, so a second open_drive in the same process also gets EBUSY. LOCK_NB makes it fail at
  // once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is taken before close, which may change it.
    out.error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return out;
  }
  out.device = std::make_unique<ImageDevice>(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))), path,
                                             fd, S_ISBLK(st.st_mode));
  return out;
}

std::unique_ptr<SectorDevice> memory_device(std::vector<std::uint8_t>& bytes) {
  return std::make_unique<MemoryDevice>(bytes);
}

}  // namespace host::diskette
