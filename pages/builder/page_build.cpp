// The page builders' state, and the page's output: the header, items and blocks
// written over the patient's page file in one replace.
#include "pages/builder/page_build.h"

#include <cstring>

#include "platform/debug.h"
#include "shell/kit/fixed_text.h"
#include "shell/kit/hardware_setup.h"
#include "shell/dispatch/program_dispatch.h"

PageBuild page_build;
TestCapture page_capture {};
SpectralBlock page_spectral_block {};
std::uint8_t page_spectral_raster[kSpectralRasterSize] = {};

std::string data_file_path(std::string_view name) {
  return std::string(text_of(hardware_setup.data_folder)) + std::string(name);
}

void begin_page_build(const char* patient_text, int patient) {
  page_build = PageBuild {};
  set_text(page_build.patient_text, patient_text);
  page_build.patient = patient;
  std::memset(&page_capture, 0, sizeof page_capture);
  std::memset(&page_spectral_block, 0, sizeof page_spectral_block);
  // Columns that no panel of this page fills would otherwise carry another
  // patient's spectrum into this page's file.
  std::memset(page_spectral_raster, 0, sizeof page_spectral_raster);
}

host::FileTimes keep_page_file_time(const host::FileTimes& status) {
  // The header's last-write time stands for its last-access time: here every
  // read may move the access time (or none does, on a noatime mount), so only
  // the write time keeps a page's time from one build to the next.
  return {status.write_s, status.write_ns, status.write_s, status.write_ns};
}

int write_built_page() {
  PageFile& page = page_build.page;
  if (page_build.page_spectral)
    page.spectral.assign(page_spectral_raster, page_spectral_raster + kSpectralRasterSize);
  else
    page.spectral.clear();
  std::vector<std::uint8_t> image;
  if (const int r = page_image(page, image); r != kPageWritten) {
    host::debug_printf("iproc - the page of %s cannot be assembled (%d)", page_build.patient_text, r);
    return kResultFileError;
  }
  if (const int err = host::write_file_atomic(page_build.page_file, image, keep_page_file_time(page_build.page_times));
      err != 0) {
    host::debug_printf("iproc - cannot write %s: %s", page_build.page_file.c_str(), std::strerror(err));
    return kResultFileError;
  }
  return 0;
}
