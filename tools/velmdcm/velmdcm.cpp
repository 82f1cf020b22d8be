// VELMDCM, the DICOM sender of the DICOM export: `velmdcm B TIME`, started in the
// export folder. It renders page B.vlx, makes a Secondary Capture object of it
// (patient from the page header, study date and time from TIME, Study Instance UID
// and Accession Number from B.exp, B.txt as the image comments) and stores it by
// C-STORE to the peer its INI file names. Every step appends a line to B.log; the
// last line is "Sent <SOP Instance UID>" or "Error: <reason>", which the export's
// list shows as the page's status. Exits 0 only once the peer accepted the object.
//
// The INI file is velmdcm.ini beside the program (any case), or VELMDCM_INI:
//   [peer]      host, port, called_ae, calling_ae
//   [timeouts]  connect_s, acse_s, dimse_s  (seconds, 1..3600; every network
//               wait is bounded by one of them)
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <ini.h>

#include "pages/raster/page_raster.h"
#include "pages/render/graphic_files.h"
#include "platform/files.h"
#include "app/builtin_files.h"
#include "tools/velmdcm/dicom_store.h"
#include "tools/velmdcm/hand_off.h"

namespace fs = std::filesystem;

namespace {

enum ExitCode { kSent = 0, kUsage = 2, kPage = 3, kSettings = 4, kAssociation = 5, kStore = 6 };

constexpr std::uintmax_t kMaxPage = 16u << 20;

struct Log {
  std::string path;
  void line(const std::string& text) const {
    if (path.empty()) return;
    // One line each: dcmtk's texts may hold line breaks.
    std::string one = text;
    std::replace_if(one.begin(), one.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
      std::fprintf(f, "%s\r\n", one.c_str());
      std::fclose(f);
    }
  }
};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A file of the folder by name without regard to case (the instrument writes
// <N>.vlx, a copy by hand may say <N>.VLX).
std::optional<fs::path> find_in(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (fs::is_regular_file(folder / name, ec)) return folder / name;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (iequals(entry.path().filename().string(), name) && entry.is_regular_file(ec)) return entry.path();
  }
  return std::nullopt;
}

std::vector<std::uint8_t> read_optional(const fs::path& folder, const std::string& name, std::size_t limit) {
  if (const auto path = find_in(folder, name)) {
    if (auto bytes = host::read_file(path->string(), limit)) return std::move(*bytes);
  }
  return {};
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int to_seconds(const char* value, int& out) {
  char* end = nullptr;
  const long v = std::strtol(value, &end, 10);
  if (end == value || *end != 0 || v < 1 || v > 3600) return 0;
  out = static_cast<int>(v);
  return 1;
}

struct IniRead {
  velmdcm::PeerSettings settings;
  std::string error;
};

int on_ini(void* user, const char* section, const char* name, const char* value) {
  IniRead& r = *static_cast<IniRead*>(user);
  velmdcm::PeerSettings& s = r.settings;
  const std::string sec = section, key = name;
  bool ok = true;
  if (sec == "peer" && key == "host") s.host = value;
  else if (sec == "peer" && key == "port") {
    char* end = nullptr;
    const long v = std::strtol(value, &end, 10);
    ok = end != value && *end == 0 && v >= 1 && v <= 65535;
    if (ok) s.port = static_cast<int>(v);
  } else if (sec == "peer" && key == "called_ae") s.called_ae = value;
  else if (sec == "peer" && key == "calling_ae") s.calling_ae = value;
  else if (sec == "timeouts" && key == "connect_s") ok = to_seconds(value, s.connect_s);
  else if (sec == "timeouts" && key == "acse_s") ok = to_seconds(value, s.acse_s);
  else if (sec == "timeouts" && key == "dimse_s") ok = to_seconds(value, s.dimse_s);
  if (!ok && r.error.empty()) r.error = key + " " + value;
  return 1;
}

bool valid_ae(std::string_view ae) {
  return !ae.empty() && ae.size() <= 16 && std::all_of(ae.begin(), ae.end(), [](char c) {
           return static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127 && c != '\\';
         });
}

std::string ini_path() {
  if (const char* env = std::getenv("VELMDCM_INI"); env && *env) return env;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  if (const auto found = find_in(self.parent_path(), "velmdcm.ini")) return found->string();
  return (self.parent_path() / "velmdcm.ini").string();
}

// The settings, or an empty optional with `why` set.
std::optional<velmdcm::PeerSettings> read_settings(std::string& why) {
  const std::string path = ini_path();
  IniRead read;
  if (path.empty() || ::ini_parse(path.c_str(), on_ini, &read) != 0) {
    why = "cannot read " + (path.empty() ? std::string("velmdcm.ini") : path);
    return std::nullopt;
  }
  const velmdcm::PeerSettings& s = read.settings;
  if (!read.error.empty()) why = read.error;
  else if (s.host.empty()) why = "host missing";
  else if (s.port == 0) why = "port missing";
  else if (!valid_ae(s.called_ae)) why = "called_ae";
  else if (!valid_ae(s.calling_ae)) why = "calling_ae";
  if (!why.empty()) return std::nullopt;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const bool base_ok = argc == 3 && all_digits(argv[1]) && std::strlen(argv[1]) <= 9;
  // The log is named after the page only when the page name is one we accept.
  Log log{base_ok ? std::string(argv[1]) + ".log" : std::string("velmdcm.log")};
  if (!base_ok || std::strlen(argv[2]) != 14 || !all_digits(argv[2])) {
    log.line("Error: usage");
    return kUsage;
  }
  const std::string base = argv[1];
  const fs::path here = fs::current_path();
  log.line("Page " + base + ".vlx");

  const auto page_path = find_in(here, base + ".vlx");
  std::optional<std::vector<std::uint8_t>> page;
  if (page_path) page = host::read_file(page_path->string(), kMaxPage);
  if (!page || page->size() < kPageHeaderSize) {
    log.line("Error: page unreadable");
    return kPage;
  }
  set_file_resources(builtin_files());
  std::vector<std::uint8_t> raster(kRasterBytes);
  if (const int code = render_page(raster.data(), page->data(), static_cast<std::int32_t>(page->size()), 1);
      code != kRenderDone) {
    log.line("Error: page not rendered (" + std::to_string(code) + ")");
    return kPage;
  }

  std::string why;
  const auto settings = read_settings(why);
  if (!settings) {
    log.line("Error: settings: " + why);
    return kSettings;
  }

  velmdcm::ObjectFields fields;
  fields.patient_name =
      velmdcm::person_name(velmdcm::header_text({page->data() + offsetof(PageHeader, name), sizeof(PageHeader::name)}));
  fields.patient_id = velmdcm::header_text({page->data() + offsetof(PageHeader, id), sizeof(PageHeader::id)});
  fields.moment = velmdcm::study_moment(argv[2]);
  const auto exp = velmdcm::parse_exp_lines(read_optional(here, base + ".exp", 1u << 20));
  if (const auto it = exp.find("StudyInstanceUID"); it != exp.end() && velmdcm::is_valid_uid(it->second))
    fields.study_uid = it->second;
  else
    fields.study_uid = velmdcm::new_uid();
  if (const auto it = exp.find("AccessionNumber"); it != exp.end() && velmdcm::is_valid_sh(it->second))
    fields.accession = it->second;
  fields.comments = velmdcm::comments_from_txt(read_optional(here, base + ".txt", 1u << 20));
  fields.sop_uid = velmdcm::new_uid();
  fields.series_uid = velmdcm::new_uid();

  log.line("Peer " + settings->host + ":" + std::to_string(settings->port) + " " + settings->called_ae);
  std::string reason;
  const velmdcm::StoreResult result = velmdcm::store_page(raster, fields, *settings, reason);
  switch (result) {
    case velmdcm::StoreResult::kStored:
      log.line("Sent " + fields.sop_uid);
      return kSent;
    case velmdcm::StoreResult::kNoAssociation:
      log.line("Error: " + reason);
      return kAssociation;
    case velmdcm::StoreResult::kNotStored:
      break;
  }
  log.line("Error: " + reason);
  return kStore;
}
