/*
 * Prepares a diskette either by a quick erase, done entirely within prepare_diskette, or by a full
 * format spread over several calls. For a full format the caller runs prepare_diskette, then
 * format_diskette_cylinder until it returns 0 or -1, then finish_diskette_format, which writes the
 * file system or puts the old one back. The open drive, the system area being built and the
 * current cylinder live in g_prep between those calls. The error text is kept apart from it, so it
 * can still be read once the drive is closed.
 */
#include "archive/backup/diskette_prep.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/diskette/fat12.h"
#include "platform/diskette/geometry.h"
#include "platform/diskette/sector_device.h"
#include "platform/little_endian.h"

namespace dk = host::diskette;
using host::get_le16;
using host::put_le16;

namespace {

// Built for 1.44 MB; prepare_diskette overwrites the fields that differ for the chosen density.
constexpr std::array<std::uint8_t, 512> make_boot_sector() {
  std::array<std::uint8_t, 512> b{};
  auto text = [&b](std::size_t at, const char* s) {
    for (std::size_t i = 0; s[i]; ++i) b[at + i] = static_cast<std::uint8_t>(s[i]);
  };
  auto u16 = [&b](std::size_t at, unsigned v) { put_le16(b.data() + at, v); };
  // A short jump over the parameter fields: 2 bytes of instruction plus 0x3C lands on offset 62,
  // where the code is placed.
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  text(3, "MSDOS5.0");
  u16(11, 512);
  b[13] = 1;
  u16(14, 1);
  b[16] = 2;
  u16(17, 224);
  u16(19, 2880);
  b[21] = 0xF0;
  u16(22, 9);
  u16(24, 18);
  u16(26, 2);
  b[38] = 0x29;
  text(43, "VELMORABACK");
  text(54, "FAT12   ");
  // Started by mistake, the diskette says so and restarts the machine on a key:
  // cli; ds = 0; si = message; sti; print with int 10h until the zero byte;
  // wait for a key (int 16h); int 19h.
  const std::uint8_t code[] = {0xFA, 0x31, 0xC0, 0x8E, 0xD8, 0xBE, 0x58, 0x7C, 0xFB, 0xAC, 0x08, 0xC0, 0x74,
                               0x06, 0xB4, 0x0E, 0xCD, 0x10, 0xEB, 0xF5, 0x31, 0xC0, 0xCD, 0x16, 0xCD, 0x19};
  for (std::size_t i = 0; i < sizeof code; ++i) b[62 + i] = code[i];
  // The 26 bytes of code put the text at offset 88, which is the address 0x7C58 the code loads.
  // Changing the code's length means changing that address. The array's zero fill ends the text.
  text(62 + sizeof code, "Not a system disk\r\n");
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

enum class Mode { Full = 1, Quick = 2 };

struct Preparation {
  char drive = 'A';
  dk::Geometry geometry = dk::kGeometry144;
  Mode mode = Mode::Quick;
  std::vector<std::uint8_t> buffer;
  std::unique_ptr<dk::SectorDevice> device;
  int cylinder = 0;
  bool error = false;
  // The first sectors as they were before the format, written back when it does
  // not finish: the largest system area of either density. Empty when they could
  // not be read (nothing worth keeping).
  std::vector<std::uint8_t> old_system_area;
  bool formatted = false;  // a track has been written over
};

// Set only while a drive is open for preparation; resetting it closes the device.
std::unique_ptr<Preparation> g_prep;
std::string g_error_text;

void fail(std::string_view tag, int code) {
  g_error_text = diskette_error_text(tag, static_cast<unsigned long>(code));
  if (g_prep) g_prep->error = true;
}

// The boot sector takes the first sector and the two FATs follow. With 9 sectors per FAT they
// start at 512 and 5120, and the root folder at 9728.
std::size_t fat_offset(const dk::Geometry& g, int which) {
  return dk::kSectorSize * (1 + std::size_t{static_cast<unsigned>(which)} * g.sectors_per_fat);
}
std::size_t root_offset(const dk::Geometry& g) { return fat_offset(g, 2); }


// Both FATs and the boot sector's parameters must agree with the requested density. A diskette of
// the other density, or one with a foreign layout, is therefore refused by the quick erase with 5.
bool carries_format(const std::vector<std::uint8_t>& b, const dk::Geometry& g) {
  for (int f = 0; f < 2; ++f) {
    const std::uint8_t* fat = b.data() + fat_offset(g, f);
    if (fat[0] != g.media || fat[1] != 0xFF || fat[2] != 0xFF) return false;
  }
  return get_le16(&b[11]) == dk::kSectorSize && b[13] == g.sectors_per_cluster && get_le16(&b[14]) == 1 && b[16] == 2 &&
         get_le16(&b[17]) == g.root_entries && get_le16(&b[19]) == g.total_sectors && b[21] == g.media &&
         get_le16(&b[22]) == g.sectors_per_fat && get_le16(&b[24]) == g.sectors_per_track;
}

bool is_label(const std::uint8_t* entry) {
  const std::uint8_t attr = entry[11];
  // Skips the end mark (0) and deleted entries (0xE5). Long-name entries also carry the label bit,
  // so attribute 0x0F is excluded.
  return entry[0] != 0 && entry[0] != 0xE5 && (attr & 0x08) && (attr & 0x3F) != 0x0F;
}

void close_preparation() { g_prep.reset(); }

int quick_erase(Preparation& p) {
  const dk::Geometry& g = p.geometry;
  p.buffer.resize(g.system_bytes());
  // The read replaces the boot sector built by prepare_diskette, so a quick erase keeps the
  // diskette's own.
  if (const int e = p.device->read(0, p.buffer)) {
    fail("QFSRD", e);
    close_preparation();
    return -1;
  }
  if (!carries_format(p.buffer, g)) {
    close_preparation();
    return 5;
  }
  std::uint8_t* fat1 = p.buffer.data() + fat_offset(g, 0);
  for (unsigned c = 2; c < 2u + g.data_clusters; ++c) {
    const unsigned v = dk::fat12_entry(fat1, c);
    // Values 0xFF0 to 0xFF7 are reserved or bad clusters and stay, so known bad spots are not used
    // again. Everything else, chain ends from 0xFF8 included, becomes free.
    if (v < 0xFF0 || v > 0xFF7) dk::set_fat12_entry(fat1, c, 0);
  }
  std::memcpy(p.buffer.data() + fat_offset(g, 1), fat1, std::size_t{g.sectors_per_fat} * dk::kSectorSize);
  // The label stays, in the first slot: a label left behind a zeroed slot (the
  // end of the folder), or one not marked archive, would be lost, and the boot
  // sector would name a label the folder no longer holds.
  std::uint8_t* root = p.buffer.data() + root_offset(g);
  std::uint8_t label[32] = {};
  for (unsigned i = 0; i < g.root_entries && root[i * 32] != 0; ++i)
    if (is_label(root + i * 32)) {
      std::memcpy(label, root + i * 32, 32);
      break;
    }
  std::memset(root, 0, std::size_t{g.root_entries} * 32);
  // Without a label these are 32 zero bytes, which leaves the root folder empty.
  std::memcpy(root, label, 32);
  int result = 0;
  if (const int e = p.device->write(0, p.buffer)) {
    fail("QFSWR", e);
    result = -1;
  } else if (const int f = p.device->flush()) {
    fail("QFSWR", f);
    result = -1;
  }
  close_preparation();
  return result;
}

}  // namespace

const std::array<std::uint8_t, 512> DisketteBootSector = make_boot_sector();

std::string diskette_error_text(std::string_view tag, unsigned long code) {
  std::string text = std::string(tag) + ":" + std::to_string(code) + ":" + std::strerror(static_cast<int>(code));
  // The cut keeps the text within the width the message box has for it.
  if (text.size() > 40) text.resize(40);
  return text;
}

std::string get_diskette_error_text() { return g_error_text; }

int prepare_diskette(std::string_view drive_density_mode) {
  close_preparation();
  g_error_text.clear();
  auto p = std::make_unique<Preparation>();
  p->buffer.assign(dk::kGeometry144.system_bytes(), 0);
  std::memcpy(p->buffer.data(), DisketteBootSector.data(), DisketteBootSector.size());
  // Expects drive, density and mode, such as "A1Q" for a quick erase of a 1.44 MB diskette in A:.
  // Lower case is refused with 2, before any drive is touched.
  if (drive_density_mode.size() != 3) return 2;
  const char drive = drive_density_mode[0], density = drive_density_mode[1], mode = drive_density_mode[2];
  if ((drive != 'A' && drive != 'B') || (density != '1' && density != '7') || (mode != 'Q' && mode != 'F'))
    return 2;
  p->drive = drive;
  p->geometry = density == '1' ? dk::kGeometry144 : dk::kGeometry720;
  p->mode = mode == 'F' ? Mode::Full : Mode::Quick;
  const dk::Geometry& g = p->geometry;
  p->buffer.resize(g.system_bytes());
  std::uint8_t* b = p->buffer.data();
  b[13] = g.sectors_per_cluster;
  put_le16(b + 17, g.root_entries);
  put_le16(b + 19, g.total_sectors);
  b[21] = g.media;
  put_le16(b + 22, g.sectors_per_fat);
  put_le16(b + 24, g.sectors_per_track);
  for (int f = 0; f < 2; ++f) {
    std::uint8_t* fat = b + fat_offset(g, f);
    fat[0] = g.media;
    fat[1] = 0xFF;
    fat[2] = 0xFF;
  }
  if (!dk::is_diskette_drive(p->drive)) return 3;
  dk::OpenDrive open = dk::open_drive(p->drive, true);
  if (!open.device) {
    g_error_text = diskette_error_text("", static_cast<unsigned long>(open.error));
    return open.error == ENODEV ? 3 : 4;
  }
  p->device = std::move(open.device);
  // Stored only once the drive is open, so the earlier returns leave no preparation behind and the
  // later calls then do nothing.
  g_prep = std::move(p);
  if (g_prep->mode == Mode::Quick) return quick_erase(*g_prep);
  const std::vector<int> types = g_prep->device->media_types();
  bool takes = false;
  for (int t : types) takes = takes || t == g.media_type;
  if (!takes) {
    close_preparation();
    return 6;
  }
  // Cylinder 0 goes first (it sets the medium's format), so a format cancelled
  // part-way would otherwise leave a diskette with no file system at all.
  std::vector<std::uint8_t> old(std::max(dk::kGeometry144.system_bytes(), dk::kGeometry720.system_bytes()));
  // A failed read is not an error, since an unformatted diskette has nothing to bring back.
  if (g_prep->device->read(0, old) == 0) g_prep->old_system_area = std::move(old);
  return 0;
}

int format_diskette_cylinder() {
  // 0 means there is nothing left to do, either after a quick erase or once all cylinders are
  // done; -1 is a failure.
  if (!g_prep || g_prep->mode == Mode::Quick) return 0;
  Preparation& p = *g_prep;
  if (!p.device) {
    fail("OPENDRV", ENODEV);
    return -1;
  }
  if (p.cylinder >= dk::kCylinders) return 0;
  if (p.error) return -1;
  const dk::Geometry& g = p.geometry;
  std::vector<std::uint8_t> sector(dk::kSectorSize);
  for (int head = 0; head < g.heads; ++head) {
    // Set before the attempt, because a format that fails may already have damaged the track.
    p.formatted = true;
    if (const int e = p.device->format_track(g, p.cylinder, head)) {
      fail("FMT", e);
      return -1;
    }
    for (unsigned s = 0; s < g.sectors_per_track; ++s) {
      const unsigned lba = (static_cast<unsigned>(p.cylinder) * g.heads + static_cast<unsigned>(head)) *
                               g.sectors_per_track + s;
      const int e = p.device->read(std::uint64_t{lba} * dk::kSectorSize, sector);
      bool filled = true;
      for (std::uint8_t v : sector) filled = filled && v == 0xF6;
      // A freshly formatted sector must read back as 0xF6 throughout; a clean read of other data
      // counts as bad too.
      if (e == 0 && filled) continue;
      // The boot sector, FATs and root folder cannot be moved elsewhere, so a bad sector among
      // them ends the format.
      if (lba < g.system_sectors) {
        if (e)
          fail("FMTVERFS", e);
        else
          fail("FMTVERDFS", EIO);
        return -1;
      }
      // A bad data sector is no failure: its cluster is kept out of use.
      const unsigned cluster = (lba - g.system_sectors) / g.sectors_per_cluster + 2;
      // Data clusters count from 2: on 1.44 MB, with 33 system sectors, sector 40 is cluster 9.
      // The marks are made in memory and reach the diskette when finish_diskette_format writes the
      // system area.
      for (int f = 0; f < 2; ++f) dk::set_fat12_entry(p.buffer.data() + fat_offset(g, f), cluster, 0xFF7);
    }
  }
  p.cylinder += 1;
  // Progress for the caller, 2 after the first cylinder and 101 after the 80th. The 1 added keeps
  // a successful step apart from the 0 that means done.
  return p.cylinder * 5 / 4 + 1;
}

int finish_diskette_format() {
  if (!g_prep) return 0;
  Preparation& p = *g_prep;
  if (!p.device) {
    close_preparation();
    return 0;
  }
  bool failed = p.error;
  // An error or a cancel after the first track was touched restores the old system area. The files
  // whose data lies on cylinders already formatted are still lost.
  if (p.mode == Mode::Full && p.formatted && (p.error || p.cylinder < dk::kCylinders)) {
    if (!p.old_system_area.empty()) {
      int e = p.device->write(0, p.old_system_area);
      if (e == 0) e = p.device->flush();
      if (e) {
        // The format's own failure, when there is one, is the one to show.
        if (!p.error) fail("FSRST", e);
        failed = true;
      }
    }
  } else if (p.mode == Mode::Full && !p.error && p.cylinder == dk::kCylinders) {
    const std::time_t now = host::wall_time();
    std::tm t{};
    gmtime_r(&now, &t);
    const unsigned year = static_cast<unsigned>(t.tm_year) + 1900, month = static_cast<unsigned>(t.tm_mon) + 1,
                   day = static_cast<unsigned>(t.tm_mday), hour = static_cast<unsigned>(t.tm_hour),
                   minute = static_cast<unsigned>(t.tm_min), second = static_cast<unsigned>(t.tm_sec);
    const unsigned milliseconds = 0;  // the wall clock keeps whole seconds
    std::uint8_t* b = p.buffer.data();
    // The serial number is derived from the clock; both sums stay within 16 bits.
    put_le16(b + 39, month * 256 + day + second * 256 + milliseconds);
    put_le16(b + 41, hour * 256 + minute + year);
    std::uint8_t* label = b + root_offset(p.geometry);
    std::memcpy(label, "VELMORABACK", 11);
    // Volume label plus archive, an entry that is_label recognises, so a later quick erase keeps
    // it.
    label[11] = 0x28;
    // Packed DOS time with two-second steps: 10:30:45 gives 20480 + 960 + 22 = 21462. The date
    // below counts years from 1980.
    put_le16(label + 22, hour * 2048 + minute * 32 + second / 2);
    put_le16(label + 24, (year - 1980) * 512 + month * 32 + day);
    // The system area goes out last and in one piece, after every cylinder has been checked, so
    // the FATs written hold all the bad cluster marks.
    if (const int e = p.device->write(0, p.buffer)) {
      fail("FSWR", e);
      failed = true;
    } else if (const int f = p.device->flush()) {
      fail("FSWR", f);
      failed = true;
    }
  }
  close_preparation();
  return failed ? -1 : 0;
}
