// The print job maker of raw printing: `pproc <page> <job>` writes the page file
// as PostScript into the job file for a PostScript printer, in colour, or in
// monochrome when the program is called PPROCM (any case). Installed in
// C:\PROGRAMS\ as PPROC.EXE and PPROCM.EXE. Exits 0 only when the job is whole;
// otherwise the job file is removed.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pages/raster/page_raster.h"
#include "pages/render/graphic_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "app/builtin_files.h"

namespace {

bool monochrome_name(const char* argv0) {
  std::string base = argv0;
  if (const auto slash = base.rfind('/'); slash != std::string::npos) base.erase(0, slash + 1);
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
  return base.starts_with("PPROCM");
}

int fail(const std::string& job, const char* why, int code) {
  std::fprintf(stderr, "pproc: %s\n", why);
  host::remove_file(job);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pproc <page file> <job file>\n");
    return 2;
  }
  const std::string job = argv[2];
  const auto page = host::read_file(argv[1], 64u << 20);
  if (!page) return fail(job, "the page cannot be read", 3);
  set_file_resources(builtin_files());

  // The rasterizer writes to a DOS path of the instrument's C:\TEMP.
  host::make_dirs(host::host_path("C:\\TEMP"));
  const std::string dos = "C:\\TEMP\\PPROC" + std::to_string(::getpid()) + ".PS";
  page_row_buffer.fill(0);
  std::memcpy(page_row_buffer.data(), dos.data(), dos.size());
  const auto length = static_cast<std::int32_t>(page->size());
  const int code = render_page(nullptr, page->data(), length, monochrome_name(argv[0]) ? 0 : 1);
  const std::string rendered = host::host_path(dos);
  if (code != kRenderDone) {
    host::remove_file(rendered);
    return fail(job, "the page cannot be rendered", 4);
  }
  const auto ps = host::read_file(rendered);
  host::remove_file(rendered);
  if (!ps) return fail(job, "the rendering is missing", 5);

  std::FILE* out = std::fopen(job.c_str(), "wb");
  if (!out) return fail(job, "the job file cannot be created", 6);
  static constexpr char kHeader[] = "%!PS\n";
  bool ok = std::fwrite(kHeader, 1, sizeof kHeader - 1, out) == sizeof kHeader - 1 &&
            std::fwrite(ps->data(), 1, ps->size(), out) == ps->size();
  ok = std::fclose(out) == 0 && ok;
  if (!ok) return fail(job, "the job file cannot be written", 7);
  return 0;
}
