/*
 * Runs two commands that return an exit code: 0 for success, 1 with a message on stderr for a
 * failure, 2 for arguments they do not accept. One sets up the instrument's root and hardware
 * setup, then runs the page builder in this process. The other parses a patient text into files
 * held in memory and writes them to a folder, with a callback that finds the studies the text
 * refers to.
 */
#include "tools/q7gen/builder_commands.h"

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pages/builder/iproc.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "dispatch/program_dispatch.h"
#include "tools/q7gen/page_text.h"
#include "tools/q7gen/patient_text.h"

namespace q7gen {

int page_build_command(int argc, char** argv) {
  if (argc != 5 && argc != 6) return 2;
  // The root is set before the D: test below, which looks the DOS path up through host_path.
  host::set_root(argv[3]);
  hardware_setup = default_setup();
  // The data folder the splash screen would choose: the USB drive's when it is
  // there, else C:'s; or the one named.
  const char* data = argc == 6                                ? argv[5]
                     : host::is_dir(host::host_path("D:\\VELMTEMP")) ? "D:\\VELMTEMP\\"
                                                                 : "C:\\DATA\\";
  set_text(hardware_setup.data_folder, data);
  // The strings own writable copies for the char* argument list, so they must outlive the call;
  // the list ends in a null that the count of 2 leaves out.
  std::string args[2] = {kIprocPath, argv[4]};
  char* program_argv[3] = {args[0].data(), args[1].data(), nullptr};
  int result = run_iproc_program(2, program_argv);
  if (result != 0) {
    std::fprintf(stderr, "q7gen: %s\n", program_result_text("iproc error:", result, 0).c_str());
    return 1;
  }
  std::printf("%s%s.pdf built\n", data, argv[4]);
  return 0;
}

namespace {

// The study of a patient whose fields are given: from the studies folder named,
// else from the instrument root the data folder lies in (its drive C:'s
// "studies", or a "studies" beside the data folder), nearest first.
StudyReader studies_near(const std::string& data_folder, const char* named) {
  // The reader keeps its own copies of both strings, and a null name becomes an empty one, which
  // selects the search.
  return [data_folder, named = std::string(named ? named : "")](const std::string& study, std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> candidates;
    if (!named.empty()) {
      candidates.push_back(named + "/" + study);
    } else {
      std::filesystem::path at = std::filesystem::absolute(data_folder).lexically_normal();
      // Looks in at most four folders, going upward: for /q7/c/data it tries /q7/c/data, /q7/c,
      // /q7 and /, each with studies and then c/studies.
      for (int up = 0; up < 4 && !at.empty(); ++up, at = at.parent_path()) {
        candidates.push_back((at / "studies" / study).string());
        candidates.push_back((at / "c" / "studies" / study).string());
        // The root is its own parent, so without this it would be tried again.
        if (at == at.parent_path()) break;
      }
    }
    for (const std::string& path : candidates) {
      if (auto read = host::read_file(path, 1 << 20)) {
        bytes = std::move(*read);
        return true;
      }
    }
    return false;
  };
}

}  // namespace

int patient_command(int argc, char** argv) {
  if ((argc != 5 && argc != 6) || std::strcmp(argv[2], "write") != 0) return 2;
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "q7gen: cannot read %s\n", argv[3]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<PatientFile> files;
  std::string error;
  // The whole text is parsed before the folder is made, so a faulty text writes nothing.
  if (!patient_from_text(text.str(), files, error, studies_near(argv[4], argc == 6 ? argv[5] : nullptr))) {
    std::fprintf(stderr, "q7gen: %s: %s\n", argv[3], error.c_str());
    return 1;
  }
  const std::string folder = argv[4];
  if (const int err = host::make_dirs(folder); err != 0) {
    std::fprintf(stderr, "q7gen: cannot create %s: %s\n", folder.c_str(), std::strerror(err));
    return 1;
  }
  for (const PatientFile& f : files) {
    const std::string path = folder + "/" + f.name;
    if (const int err = host::write_file_atomic(path, f.bytes); err != 0) {
      std::fprintf(stderr, "q7gen: cannot write %s: %s\n", path.c_str(), std::strerror(err));
      // Files written before the failing one stay in the folder.
      return 1;
    }
  }
  return 0;
}

}  // namespace q7gen
