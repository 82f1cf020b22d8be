/*
 * Reads and changes the files in the root folder of a FAT12 diskette through a SectorDevice.
 * Mounting checks the boot sector and then keeps the whole system area in memory as area_, the
 * committed state that the lookups read. A name is turned into root slots by slots_of, a slot into
 * a FatEntry by entry_at, and its clusters come from chain. Each change edits a second copy of the
 * area and hands it to commit, which writes it, flushes and only then makes it area_. The
 * functions taking a drive letter open and mount afresh on each call.
 */
#include "platform/diskette/fat12.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/little_endian.h"

namespace host::diskette {
namespace {

constexpr unsigned kMaxSystemSectors = 256;  // far beyond any diskette's
// Clusters are numbered from 2, so the highest possible number is 4085 (0xFF5), which stays below
// the bad-cluster mark 0xFF7 and the end marks from 0xFF8.
constexpr unsigned kMaxFat12Clusters = 4084;
constexpr std::uint8_t kAttrVolume = 0x08, kAttrFolder = 0x10, kAttrArchive = 0x20, kAttrLongName = 0x0F;

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Recursive match of one name part. A '*' tries each tail of the text, the empty one included,
// while a '?' needs exactly one character: "A*" matches "A", "A?" does not.
bool glob(std::string_view p, std::string_view s) {
  if (p.empty()) return s.empty();
  if (p[0] == '*') {
    for (std::size_t i = 0; i <= s.size(); ++i)
      if (glob(p.substr(1), s.substr(i))) return true;
    return false;
  }
  if (s.empty()) return false;
  if (p[0] != '?' && upper(p[0]) != upper(s[0])) return false;
  return glob(p.substr(1), s.substr(1));
}

// Byte 0 of an entry is also its state: 0 marks the end of the folder and 0xE5 a deleted entry.
// Byte 11 holds the attributes.
bool is_file_entry(const std::uint8_t* e) {
  if (e[0] == 0 || e[0] == 0xE5) return false;
  if ((e[11] & 0x3F) == kAttrLongName) return false;
  return (e[11] & (kAttrVolume | kAttrFolder)) == 0;
}

std::string entry_name(const std::uint8_t* e) {
  std::string base(reinterpret_cast<const char*>(e), 8), ext(reinterpret_cast<const char*>(e + 8), 3);
  // A name that really begins with 0xE5 is stored with 0x05, since 0xE5 in that place means
  // deleted.
  if (!base.empty() && static_cast<unsigned char>(base[0]) == 0x05) base[0] = static_cast<char>(0xE5);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

}  // namespace

// Name and extension are matched apart, split at the last dot. A pattern without a dot has an
// empty extension, so "VLX*" finds "VLX_1" but not "VLX_1.ZIP"; only "*" and "*.*" take
// everything.
bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  const auto pd = pattern.rfind('.');
  const auto nd = name.rfind('.');
  const std::string_view pb = pattern.substr(0, pd), pe = pd == std::string_view::npos ? "" : pattern.substr(pd + 1);
  const std::string_view nb = name.substr(0, nd), ne = nd == std::string_view::npos ? "" : name.substr(nd + 1);
  return glob(pb, nb) && glob(pe, ne);
}

// Pads with spaces and stores capitals: "a.zip" becomes 'A', seven spaces, "ZIP". A second dot or
// an empty base is refused, while "A." passes with an empty extension. After false, `out` may be
// partly filled.
bool fat_short_name(std::string_view name, std::uint8_t out[11]) {
  std::memset(out, ' ', 11);
  const auto dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
  // strchr would also find the terminating zero of its list, but the range test before it has
  // already refused a zero byte.
  auto allowed = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && !std::strchr("\"*+,/:;<=>?[\\]|.", c);
  };
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (!allowed(base[i])) return false;
    out[i] = static_cast<std::uint8_t>(upper(base[i]));
  }
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (!allowed(ext[i])) return false;
    out[8 + i] = static_cast<std::uint8_t>(upper(ext[i]));
  }
  return true;
}

std::unique_ptr<Fat12Volume> Fat12Volume::mount(SectorDevice& device, int& error) {
  std::vector<std::uint8_t> boot(kSectorSize);
  if ((error = device.read(0, boot)) != 0) return nullptr;
  // Set ahead of the checks, so that each plain return below reports a volume that is not
  // accepted.
  error = EBADMSG;
  const std::uint8_t* b = boot.data();
  const unsigned bps = get_le16(b + 11), spc = b[13], reserved = get_le16(b + 14), fats = b[16];
  const unsigned root_entries = get_le16(b + 17), spf = get_le16(b + 22);
  // The 16-bit sector count is zero when the volume uses the 32-bit one at offset 32.
  const unsigned total = get_le16(b + 19) ? get_le16(b + 19) : get_le32(b + 32);
  // A root entry has 32 bytes, 16 to a sector; a count that is a multiple of 16 makes the folder
  // end on a sector boundary, where the data begins.
  if (bps != kSectorSize || spc == 0 || (spc & (spc - 1)) != 0 || reserved == 0 || fats == 0 || fats > 2 ||
      root_entries == 0 || root_entries % 16 != 0 || spf == 0)
    return nullptr;
  // For the 1.44 MB format this gives 1 + 2 * 9 + 224 / 16 = 33 sectors. The limit below also
  // bounds the memory taken for area_, and system < total keeps the next subtraction from
  // wrapping.
  const unsigned system = reserved + fats * spf + root_entries / 16;
  if (system > kMaxSystemSectors || system >= total) return nullptr;
  const unsigned clusters = (total - system) / spc;
  // The FAT must have an entry for every cluster plus the two unused ones at its start: 9 sectors
  // hold 9 * 512 * 2 / 3 = 3072 entries, enough for 2847 + 2. This is what keeps fat_get inside
  // the FAT for any cluster in range.
  if (clusters == 0 || clusters > kMaxFat12Clusters || spf * kSectorSize * 2 / 3 < clusters + 2) return nullptr;
  // The device must hold every sector the boot sector claims.
  std::vector<std::uint8_t> last(kSectorSize);
  // An image shorter than its boot sector claims answers EIO, which is reported as a damaged
  // volume; other errors, such as a missing medium, pass unchanged.
  if (const int e = device.read(std::uint64_t{total - 1} * kSectorSize, last)) {
    error = e == EIO ? EBADMSG : e;
    return nullptr;
  }
  std::unique_ptr<Fat12Volume> v(new Fat12Volume(device));
  v->area_.resize(std::size_t{system} * kSectorSize);
  if ((error = device.read(0, v->area_)) != 0) return nullptr;
  v->sectors_per_cluster_ = spc;
  v->reserved_ = reserved;
  v->fats_ = fats;
  v->sectors_per_fat_ = spf;
  v->root_entries_ = root_entries;
  v->data_start_ = system;
  v->clusters_ = clusters;
  error = 0;
  return v;
}

// Two entries share three bytes. Cluster 2 is the low 12 bits of the word at byte 3, cluster 3 the
// high 12 bits of the word at byte 4.
unsigned fat12_entry(const std::uint8_t* fat, unsigned cluster) {
  const unsigned v = get_le16(fat + cluster * 3 / 2);
  return cluster & 1 ? v >> 4 : v & 0xFFF;
}

// `value` must fit in 12 bits, as the odd case shifts it without masking.
void set_fat12_entry(std::uint8_t* fat, unsigned cluster, unsigned value) {
  std::uint8_t* p = fat + cluster * 3 / 2;
  const unsigned v = get_le16(p);
  put_le16(p, cluster & 1 ? (v & 0x000F) | (value << 4) : (v & 0xF000) | (value & 0xFFF));
}

// Reads the first FAT of the committed area_, never a working copy. Clusters freed in a change
// under way therefore still count as used.
unsigned Fat12Volume::fat_get(unsigned cluster) const {
  return fat12_entry(area_.data() + reserved_ * kSectorSize, cluster);
}

// Writes the same entry into each FAT of the given copy, so that the FATs stay in step on it.
void Fat12Volume::fat_set(std::vector<std::uint8_t>& area, unsigned cluster, unsigned value) const {
  for (unsigned f = 0; f < fats_; ++f)
    set_fat12_entry(area.data() + (reserved_ + f * sectors_per_fat_) * kSectorSize, cluster, value);
}

// The folder follows the FATs, at sector 1 + 2 * 9 = 19 on a 1.44 MB diskette. `slot` is not
// checked here: callers keep it below root_entries_.
std::uint8_t* Fat12Volume::root_slot(std::vector<std::uint8_t>& area, int slot) const {
  return area.data() + (reserved_ + fats_ * sectors_per_fat_) * kSectorSize + static_cast<std::size_t>(slot) * 32;
}

// Collects a file's clusters in order and demands exactly as many as its size needs, rounded up:
// 513 bytes in 512-byte clusters need two. An empty file must have first cluster 0. On an error
// `clusters` may hold part of the chain.
int Fat12Volume::chain(const FatEntry& e, std::vector<unsigned>& clusters) const {
  clusters.clear();
  const std::uint64_t need = (std::uint64_t{e.size} + bytes_per_cluster() - 1) / bytes_per_cluster();
  if (need == 0) return e.first_cluster == 0 ? 0 : EBADMSG;
  // A size the diskette cannot hold is a lie; checked first so that the walk
  // below never runs longer than the diskette has clusters.
  if (need > clusters_) return EBADMSG;
  unsigned c = e.first_cluster;
  for (;;) {
    // The range test comes before the FAT is read, and also stops a chain that runs into a free
    // (0) or bad (0xFF7) entry. A cycle ends here too, once it has yielded more clusters than
    // needed.
    if (c < 2 || c > clusters_ + 1 || clusters.size() >= need) return EBADMSG;
    clusters.push_back(c);
    const unsigned next = fat_get(c);
    if (next >= 0xFF8) break;
    c = next;
  }
  return clusters.size() == need ? 0 : EBADMSG;
}

std::vector<FatEntry> Fat12Volume::list(std::string_view pattern) const {
  std::vector<FatEntry> out;
  auto& self = const_cast<Fat12Volume&>(*this);
  for (unsigned i = 0; i < root_entries_; ++i) {
    const std::uint8_t* e = self.root_slot(self.area_, static_cast<int>(i));
    // The first zero byte ends the folder; slots after it are not looked at, whatever they hold.
    if (e[0] == 0) break;
    if (!is_file_entry(e)) continue;
    FatEntry f = entry_at(static_cast<int>(i));
    if (dos_wildcard_match(pattern, f.name)) out.push_back(std::move(f));
  }
  return out;
}

// Compares in the 11-byte stored form. A name that is no 8.3 name yields no slots, so reading or
// removing it gives ENOENT. Slots come in folder order, which makes front() the first entry.
std::vector<int> Fat12Volume::slots_of(std::string_view name) const {
  std::vector<int> out;
  std::uint8_t want[11];
  if (!fat_short_name(name, want)) return out;
  auto& self = const_cast<Fat12Volume&>(*this);
  for (unsigned i = 0; i < root_entries_; ++i) {
    const std::uint8_t* e = self.root_slot(self.area_, static_cast<int>(i));
    if (e[0] == 0) break;
    if (!is_file_entry(e)) continue;
    // Names match without regard to case: one stored in small letters (a tool
    // that wrote it so) is the same name as in capitals.
    std::uint8_t have[11];
    for (int k = 0; k < 11; ++k) have[k] = static_cast<std::uint8_t>(upper(static_cast<char>(e[k])));
    if (e[0] == 0x05) have[0] = 0xE5;
    if (std::memcmp(have, want, 11) == 0) out.push_back(static_cast<int>(i));
  }
  return out;
}

// Decodes from area_, so an entry already marked deleted in a working copy can still be read here
// in full.
FatEntry Fat12Volume::entry_at(int slot) const {
  auto& self = const_cast<Fat12Volume&>(*this);
  const std::uint8_t* e = self.root_slot(self.area_, slot);
  FatEntry f;
  f.name = entry_name(e);
  f.attributes = e[11];
  f.time = static_cast<std::uint16_t>(get_le16(e + 22));
  f.date = static_cast<std::uint16_t>(get_le16(e + 24));
  f.first_cluster = static_cast<std::uint16_t>(get_le16(e + 26));
  f.size = get_le32(e + 28);
  return f;
}

bool Fat12Volume::find(std::string_view name, FatEntry& out) const {
  const std::vector<int> slots = slots_of(name);
  if (slots.empty()) return false;
  out = entry_at(slots.front());
  return true;
}

// Chains are followed in area_ while the changes go to `area`, so two entries sharing clusters are
// both freed without trouble. An error can leave `area` half changed; callers then drop it. One
// broken chain thus stops the whole change.
int Fat12Volume::free_every_entry(std::vector<std::uint8_t>& area, const std::vector<int>& slots) const {
  for (int slot : slots) {
    std::vector<unsigned> clusters;
    if (const int err = chain(entry_at(slot), clusters)) return err;
    for (unsigned c : clusters) fat_set(area, c, 0);
    root_slot(area, slot)[0] = 0xE5;
  }
  return 0;
}

int Fat12Volume::read_file(std::string_view name, std::vector<std::uint8_t>& out) const {
  const std::vector<int> slots = slots_of(name);
  if (slots.empty()) return ENOENT;
  // Which of the two the writer meant cannot be told: neither is read.
  if (slots.size() > 1) return ENOTUNIQ;
  const FatEntry e = entry_at(slots.front());
  std::vector<unsigned> clusters;
  if (const int err = chain(e, clusters)) return err;
  // The device transfers whole sectors only, so the buffer first holds full clusters and is cut to
  // the file's size at the end.
  out.assign(std::size_t{clusters.size()} * bytes_per_cluster(), 0);
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    // Cluster 2 is the first in the data area. With data from sector 14 and 2 sectors per cluster,
    // cluster 5 begins at sector 14 + 3 * 2 = 20, byte 10240.
    const std::uint64_t at = std::uint64_t{data_start_ + (clusters[i] - 2) * sectors_per_cluster_} * kSectorSize;
    if (const int err = device_.read(at, std::span(out.data() + i * bytes_per_cluster(), bytes_per_cluster())))
      return err;
  }
  out.resize(e.size);
  return 0;
}

std::uint32_t Fat12Volume::free_clusters() const {
  std::uint32_t n = 0;
  for (unsigned c = 2; c < clusters_ + 2; ++c) n += fat_get(c) == 0;
  return n;
}

// area_ is replaced only after write and flush have both succeeded; after a failure, lookups still
// see the former state.
int Fat12Volume::commit(const std::vector<std::uint8_t>& area) {
  // Both FATs and the root folder in one write; the boot sector is never written.
  const std::span<const std::uint8_t> system(area.data() + reserved_ * kSectorSize,
                                             area.size() - reserved_ * kSectorSize);
  if (const int e = device_.write(std::uint64_t{reserved_} * kSectorSize, system)) return e;
  if (const int e = device_.flush()) return e;
  area_ = area;
  return 0;
}

// Everything that can be refused (name, room, slot, a broken old chain) is settled before the
// first device write. Only `area` is edited until commit, so an early return needs no undoing.
int Fat12Volume::write_file(std::string_view name, std::span<const std::uint8_t> bytes) {
  std::uint8_t short_name[11];
  if (!fat_short_name(name, short_name)) return EINVAL;
  const std::uint64_t need = (bytes.size() + bytes_per_cluster() - 1) / bytes_per_cluster();
  if (bytes.size() > 0xFFFFFFFFu) return ENOSPC;
  // Every entry of the name goes with the old file, so that no older one is
  // left for a reader to take for the new.
  const std::vector<int> old_slots = slots_of(name);
  std::vector<std::uint8_t> area = area_;
  if (const int e = free_every_entry(area, old_slots)) return e;
  // A replaced file keeps the first slot it had; a new one takes the first deleted slot or the end
  // mark.
  int slot = old_slots.empty() ? -1 : old_slots.front();
  bool at_end = false;  // the slot was the folder's end mark
  if (slot < 0) {
    for (unsigned i = 0; i < root_entries_ && slot < 0; ++i) {
      const std::uint8_t first = *root_slot(area_, static_cast<int>(i));
      if (first == 0 || first == 0xE5) {
        slot = static_cast<int>(i);
        at_end = first == 0;
      }
    }
    if (slot < 0) return ENOSPC;
  }
  std::vector<unsigned> fresh;
  // Searches the committed FAT, so the old file's clusters are not offered. Replacing a file
  // therefore needs free room for the whole new one beside the old.
  for (unsigned c = 2; c < clusters_ + 2 && fresh.size() < need; ++c)
    if (fat_get(c) == 0) fresh.push_back(c);
  if (fresh.size() < need) return ENOSPC;

  // The data first, in free clusters only: a loss now leaves the old state.
  std::vector<std::uint8_t> cluster(bytes_per_cluster());
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const std::size_t from = i * cluster.size();
    // The last cluster may be partly filled: 700 bytes in 512-byte clusters leave 188 for the
    // second, and the remaining 324 are zeroed so that no bytes of the previous round go out.
    const std::size_t n = std::min(cluster.size(), bytes.size() - from);
    std::memcpy(cluster.data(), bytes.data() + from, n);
    std::memset(cluster.data() + n, 0, cluster.size() - n);
    const std::uint64_t at = std::uint64_t{data_start_ + (fresh[i] - 2) * sectors_per_cluster_} * kSectorSize;
    if (const int e = device_.write(at, cluster)) return e;
  }
  if (!fresh.empty())
    if (const int e = device_.flush()) return e;

  // Links the clusters in the order written: 5, 6, 9 become 5 -> 6, 6 -> 9 and 9 -> 0xFFF, the end
  // mark.
  for (std::size_t i = 0; i < fresh.size(); ++i) fat_set(area, fresh[i], i + 1 < fresh.size() ? fresh[i + 1] : 0xFFF);
  std::uint8_t* e = root_slot(area, slot);
  std::memset(e, 0, 32);
  std::memcpy(e, short_name, 11);
  if (e[0] == 0xE5) e[0] = 0x05;
  e[11] = kAttrArchive;
  // Whatever lies past the end mark is unused: the mark moves on one slot, so
  // that an old entry there never comes back into the listing.
  if (at_end && static_cast<unsigned>(slot) + 1 < root_entries_) root_slot(area, slot + 1)[0] = 0;
  const LocalTime t = local_time();
  // Packs hour, minute and half seconds into 5, 6 and 5 bits: 13:45:30 is 13 * 2048 + 45 * 32 + 15
  // = 28079. An odd second is lost.
  const unsigned time = static_cast<unsigned>(t.hour * 2048 + t.minute * 32 + t.second / 2);
  // The year field counts from 1980; an earlier clock gets 0x21, month 1 and day 1 of that year.
  const unsigned date = t.year >= 1980 ? static_cast<unsigned>((t.year - 1980) * 512 + t.month * 32 + t.day) : 0x21;
  put_le16(e + 14, time);
  put_le16(e + 16, date);
  put_le16(e + 18, date);
  put_le16(e + 22, time);
  put_le16(e + 24, date);
  // An empty file has no cluster and must store 0 here, or chain would call it damaged.
  put_le16(e + 26, fresh.empty() ? 0 : fresh[0]);
  put_le32(e + 28, static_cast<std::uint32_t>(bytes.size()));
  return commit(area);
}

int Fat12Volume::remove(std::string_view name) {
  const std::vector<int> slots = slots_of(name);
  if (slots.empty()) return ENOENT;
  std::vector<std::uint8_t> area = area_;
  if (const int err = free_every_entry(area, slots)) return err;
  return commit(area);
}

int Fat12Volume::rename(std::string_view from, std::string_view to) {
  const std::vector<int> from_slots = slots_of(from);
  if (from_slots.empty()) return ENOENT;
  if (from_slots.size() > 1) return ENOTUNIQ;
  const int slot = from_slots.front();
  std::uint8_t short_name[11];
  if (!fat_short_name(to, short_name)) return EINVAL;
  std::vector<std::uint8_t> area = area_;
  std::vector<int> targets = slots_of(to);
  // The file's own slot must not count as a target. Renaming a file to its own name, or to another
  // case of it, would otherwise free its clusters.
  std::erase(targets, slot);
  if (const int err = free_every_entry(area, targets)) return err;
  std::uint8_t* e = root_slot(area, slot);
  // Only the 11 name bytes change; first cluster, size and times stay with the entry.
  std::memcpy(e, short_name, 11);
  if (e[0] == 0xE5) e[0] = 0x05;
  return commit(area);
}

bool diskette_free_space(char letter, DisketteSpace& out, int& error) {
  out = {};
  OpenDrive drive = open_drive(letter, false);
  if (!drive.device) {
    error = drive.error;
    return false;
  }
  // The volume keeps a reference to the device, so `drive` is declared first and outlives it.
  auto volume = Fat12Volume::mount(*drive.device, error);
  if (!volume) return false;
  out.sectors_per_cluster = volume->sectors_per_cluster();
  out.bytes_per_sector = kSectorSize;
  out.free_clusters = volume->free_clusters();
  out.total_clusters = volume->total_clusters();
  return true;
}

bool list_diskette_root(char letter, std::string_view pattern, std::vector<DirEntry>& out) {
  out.clear();
  if (!is_diskette_drive(letter)) return false;
  OpenDrive drive = open_drive(letter, false);
  if (!drive.device) return true;
  int error = 0;
  auto volume = Fat12Volume::mount(*drive.device, error);
  if (!volume) return true;
  // The volume gives all its files and wildcard_match picks from them, so the caller's pattern
  // follows that function and not dos_wildcard_match.
  for (const FatEntry& e : volume->list("*.*")) {
    if (!wildcard_match(pattern, e.name)) continue;
    DirEntry d;
    d.name = e.name;
    d.size = e.size;
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, hence 80 and -1. A zero date becomes month -1,
    // day 0, which mktime normalises to 30 November 1979.
    t.tm_year = 80 + (e.date >> 9);
    t.tm_mon = ((e.date >> 5) & 15) - 1;
    t.tm_mday = e.date & 31;
    t.tm_hour = e.time >> 11;
    t.tm_min = (e.time >> 5) & 63;
    t.tm_sec = (e.time & 31) * 2;
    // The diskette stores local time without a daylight-saving flag; -1 lets mktime work it out.
    t.tm_isdst = -1;
    d.mtime = std::mktime(&t);
    out.push_back(std::move(d));
  }
  return true;
}

}  // namespace host::diskette
