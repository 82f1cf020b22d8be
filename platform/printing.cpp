/*
 * Answers questions about printers and runs print jobs through either a folder of files or a CUPS
 * server, with the back-end picked from the settings at each public call. A job goes through
 * start, any number of writes and one finish, and its destructor undoes whatever was not finished.
 * A file job collects its bytes under a temporary name and is renamed at the end. A CUPS job is
 * created over a short-lived connection, then streams its document over a connection of its own.
 */
#include "platform/printing.h"

#include <cups/cups.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/debug.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Any value other than "file" selects CUPS, a misspelt one included.
bool file_backend() { return setting_or("printer", "backend", "cups") == "file"; }

// ---- The file back-end ----

std::string job_folder() {
  const fs::path folder = setting_or("printer", "folder", "printed");
  // A relative folder lies below the root, so "jobs" becomes <root>/jobs; an absolute one is used
  // as it stands.
  return (folder.is_absolute() ? folder : fs::path(root()) / folder).string();
}

// The names are split at white space, so a printer with a space in its name can only be given as
// the default. A name listed twice does no harm, as the list is only searched for a match.
std::vector<std::string> file_printer_names() {
  std::vector<std::string> names;
  const std::string def = setting_or("printer", "default", "");
  if (!def.empty()) names.push_back(def);
  std::istringstream more(setting_or("printer", "names", ""));
  for (std::string n; more >> n;) names.push_back(n);
  return names;
}

// `out_` doubles as the job's state: it is set while the job is open and null once finish() has
// run or when the file could not be opened. After that, write() and finish() return false and the
// destructor has nothing to remove.
class FileJob final : public PrintJob {
 public:
  FileJob(std::string base, std::string info) : base_(std::move(base)), info_(std::move(info)) {
    out_ = std::fopen((base_ + ".tmp").c_str(), "wb");
  }
  ~FileJob() override {
    if (out_) {
      std::fclose(out_);
      std::remove((base_ + ".tmp").c_str());
    }
  }
  bool ok() const { return out_ != nullptr; }
  bool write(std::span<const std::uint8_t> bytes) override {
    return out_ && std::fwrite(bytes.data(), 1, bytes.size(), out_) == bytes.size();
  }
  bool finish() override {
    if (!out_) return false;
    // fclose writes out what is still buffered, so a full disk may show only here. The stream is
    // gone even when fclose fails, so `out_` is cleared either way to keep the destructor from
    // closing it twice.
    const bool written = std::fclose(out_) == 0;
    out_ = nullptr;
    std::FILE* info = written ? std::fopen((base_ + ".txt").c_str(), "w") : nullptr;
    const bool described = info && std::fputs(info_.c_str(), info) >= 0;
    if (info) std::fclose(info);
    // The description is written before the rename, so a program watching for .prn files finds the
    // .txt already there. Both names are in one folder, which makes the rename a single step with
    // no half-written .prn to be seen.
    if (!described || std::rename((base_ + ".tmp").c_str(), (base_ + ".prn").c_str()) != 0) {
      std::remove((base_ + ".tmp").c_str());
      return false;
    }
    return true;
  }

 private:
  std::string base_;
  std::string info_;
  std::FILE* out_ = nullptr;
};

std::unique_ptr<PrintJob> start_file_job(const std::string& printer, const std::string& title, PrintFormat format) {
  if (!printer_exists(printer)) return nullptr;
  const std::string folder = job_folder();
  std::error_code ec;
  // The error code is not examined: if the folder cannot be made, opening the job's file fails
  // below and the caller gets null.
  fs::create_directories(folder, ec);
  for (int n = 1; n < 10000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/job-%04d", n);
    const std::string base = folder + name;
    // The lowest free number is taken, and a .tmp counts as used because it may belong to a job
    // still being written. With job-0001.prn and job-0002.tmp present, the next is job-0003. Past
    // 9999 no job is started.
    if (fs::exists(base + ".prn", ec) || fs::exists(base + ".tmp", ec)) continue;
    const std::string info = "printer=" + printer + "\ntitle=" + title +
                             "\nformat=" + (format == PrintFormat::Raw ? "raw" : "postscript") + "\n";
    auto job = std::make_unique<FileJob>(base, info);
    if (!job->ok()) return nullptr;
    return job;
  }
  return nullptr;
}

// ---- CUPS ----

int timeout_ms() { return static_cast<int>(setting_int("printer", "timeout_ms", 5000)); }

// Gives up on a request instead of waiting again when the server stalls.
int give_up(http_t*, void*) { return 0; }

// Owns one server connection for the length of a scope. `http` is null when the connection failed,
// so users test it before any request. Copying is barred because two owners would close the same
// handle.
struct Connection {
  http_t* http = nullptr;
  Connection() {
    http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeout_ms(), nullptr);
    // The first timeout bounds connecting, in milliseconds; this one bounds later exchanges and is
    // in seconds, so 5000 becomes 5.0.
    if (http) httpSetTimeout(http, timeout_ms() / 1000.0, give_up, nullptr);
    else debug_printf("printing - no print server at %s", cupsServer());
  }
  ~Connection() {
    if (http) httpClose(http);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

// The name goes in as an argument and is percent-encoded: "Lab 1" ends the URI with
// /printers/Lab%201.
std::string printer_uri(const std::string& name) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   name.c_str());
  return uri;
}

// Hundredths of a millimetre as printer pixels or points.
int from_hmm(int hmm, int per_inch) { return static_cast<int>((static_cast<long long>(hmm) * per_inch + 1270) / 2540); }

// The margins are converted with g.dpi_x and g.dpi_y, so the resolution must be set beforehand. A
// width of 21590 becomes (21590 * 72 + 1270) / 2540 = 612 points, and a left margin of 423 at 600
// dpi becomes 100 pixels. Attributes that are absent leave the defaults in place.
void read_media(ipp_t* media, PrinterGeometry& g) {
  if (ipp_attribute_t* size = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
    ipp_t* s = ippGetCollection(size, 0);
    ipp_attribute_t* x = ippFindAttribute(s, "x-dimension", IPP_TAG_INTEGER);
    ipp_attribute_t* y = ippFindAttribute(s, "y-dimension", IPP_TAG_INTEGER);
    if (x && y && ippGetInteger(x, 0) > 0 && ippGetInteger(y, 0) > 0) {
      g.sheet_width_pt = from_hmm(ippGetInteger(x, 0), 72);
      g.sheet_height_pt = from_hmm(ippGetInteger(y, 0), 72);
    }
  }
  if (ipp_attribute_t* left = ippFindAttribute(media, "media-left-margin", IPP_TAG_INTEGER))
    g.offset_x = from_hmm(ippGetInteger(left, 0), g.dpi_x);
  if (ipp_attribute_t* top = ippFindAttribute(media, "media-top-margin", IPP_TAG_INTEGER))
    g.offset_y = from_hmm(ippGetInteger(top, 0), g.dpi_y);
}

// Starts from the default geometry and overwrites only what the server reports, so a failed
// connection or request still gives usable values.
PrinterGeometry cups_geometry(const std::string& name) {
  PrinterGeometry g;
  Connection c;
  if (!c.http) return g;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(name).c_str());
  static const char* const wanted[] = {"printer-resolution-default", "media-col-default"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
  // cupsDoRequest frees the request itself; only the response is left to delete here.
  ipp_t* response = cupsDoRequest(c.http, request, "/");
  if (!response) return g;
  if (ipp_attribute_t* res = ippFindAttribute(response, "printer-resolution-default", IPP_TAG_RESOLUTION)) {
    ipp_res_t units = IPP_RES_PER_INCH;
    int y = 0;
    const int x = ippGetResolution(res, 0, &y, &units);
    // Scales to dots per inch in hundredths, with 50 added to round: 118 per centimetre gives (118
    // * 254 + 50) / 100 = 300.
    const int scale = units == IPP_RES_PER_CM ? 254 : 100;
    if (x > 0 && y > 0) {
      g.dpi_x = (x * scale + 50) / 100;
      g.dpi_y = (y * scale + 50) / 100;
    }
  }
  if (ipp_attribute_t* media = ippFindAttribute(response, "media-col-default", IPP_TAG_BEGIN_COLLECTION))
    read_media(ippGetCollection(media, 0), g);
  ippDelete(response);
  return g;
}

// One failed write sets `failed_` for good: later writes are refused, finish() returns false and
// the destructor cancels the job. `finished_` is set only when the server accepts the document.
class CupsJob final : public PrintJob {
 public:
  CupsJob(std::string printer, int id) : printer_(std::move(printer)), id_(id) {}
  // The job exists on the server from its creation on, so it is cancelled here even when begin()
  // failed and no data was sent.
  ~CupsJob() override {
    if (finished_) return;
    // The stream of the unfinished document is no place for another request.
    connection_ = std::make_unique<Connection>();
    if (connection_->http) cupsCancelJob2(connection_->http, printer_.c_str(), id_, 0);
  }
  // Must succeed before write() or finish(), which use the connection without testing it for null.
  // The final 1 marks this as the job's last document, and CONTINUE means that the server is ready
  // for its data.
  bool begin(const std::string& title, PrintFormat format) {
    if (!connection_->http) return false;
    const char* type = format == PrintFormat::Raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_POSTSCRIPT;
    return cupsStartDocument(connection_->http, printer_.c_str(), id_, title.c_str(), type, 1) == HTTP_STATUS_CONTINUE;
  }
  bool write(std::span<const std::uint8_t> bytes) override {
    if (failed_ || finished_) return false;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    failed_ = cupsWriteRequestData(connection_->http, data, bytes.size()) != HTTP_STATUS_CONTINUE;
    return !failed_;
  }
  bool finish() override {
    if (failed_ || finished_) return false;
    finished_ = cupsFinishDocument(connection_->http, printer_.c_str()) == IPP_STATUS_OK;
    if (!finished_) debug_printf("printing - job %d: %s", id_, cupsLastErrorString());
    return finished_;
  }

 private:
  // A connection of the job's own: its document streams over it until finished.
  std::unique_ptr<Connection> connection_ = std::make_unique<Connection>();
  std::string printer_;
  int id_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

std::unique_ptr<PrintJob> start_cups_job(const std::string& printer, const std::string& title, PrintFormat format) {
  Connection c;
  if (!c.http) return nullptr;
  const int id = cupsCreateJob(c.http, printer.c_str(), title.c_str(), 0, nullptr);
  if (id <= 0) {
    debug_printf("printing - %s: %s", printer.c_str(), cupsLastErrorString());
    return nullptr;
  }
  auto job = std::make_unique<CupsJob>(printer, id);
  // Returning null destroys `job`, and its destructor cancels what was just created.
  if (!job->begin(title, format)) return nullptr;
  return job;
}

}  // namespace

std::optional<std::string> default_printer() {
  if (file_backend()) {
    std::string def = setting_or("printer", "default", "");
    if (def.empty()) return std::nullopt;
    return def;
  }
  Connection c;
  if (!c.http) return std::nullopt;
  // A null name asks CUPS for the default destination. The result belongs to the caller, so its
  // name is copied before it is freed.
  cups_dest_t* dest = cupsGetNamedDest(c.http, nullptr, nullptr);
  if (!dest) return std::nullopt;
  std::string name = dest->name;
  cupsFreeDests(1, dest);
  return name;
}

// False can also mean that the server could not be reached. The file back-end compares names
// exactly, case included.
bool printer_exists(const std::string& name) {
  if (name.empty()) return false;
  if (file_backend()) {
    for (const std::string& n : file_printer_names())
      if (n == name) return true;
    return false;
  }
  Connection c;
  if (!c.http) return false;
  cups_dest_t* dest = cupsGetNamedDest(c.http, name.c_str(), nullptr);
  if (!dest) return false;
  cupsFreeDests(1, dest);
  return true;
}

PrinterGeometry printer_geometry(const std::string& name) {
  if (!file_backend()) return cups_geometry(name);
  PrinterGeometry g;
  g.dpi_x = static_cast<int>(setting_int("printer", "dpi", 300));
  // dpi_y follows dpi_x when it is not set. If either is zero or negative both fall back: 600 with
  // a dpi_y of 0 gives 300 by 300. The sheet size stays at its default.
  g.dpi_y = static_cast<int>(setting_int("printer", "dpi_y", g.dpi_x));
  g.offset_x = static_cast<int>(setting_int("printer", "offset_x", 0));
  g.offset_y = static_cast<int>(setting_int("printer", "offset_y", 0));
  if (g.dpi_x <= 0 || g.dpi_y <= 0) g.dpi_x = g.dpi_y = 300;
  return g;
}

// The back-end is fixed here for the job's whole life, since the returned object carries its own
// write and finish.
std::unique_ptr<PrintJob> start_print_job(const std::string& printer, const std::string& title, PrintFormat format) {
  return file_backend() ? start_file_job(printer, title, format) : start_cups_job(printer, title, format);
}

}  // namespace host
