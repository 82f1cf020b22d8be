// q7gen: writes the instrument's binary files from readable text descriptions and
// dumps them back to that text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/indexed_png.h"
#include "app/builtin_files.h"
#include "tools/q7gen/builder_commands.h"
#include "tools/q7gen/capture_text.h"
#include "tools/q7gen/firmware_text.h"
#include "tools/q7gen/menu_text.h"
#include "tools/q7gen/page_render.h"
#include "tools/q7gen/page_text.h"
#include "tools/q7gen/setup_text.h"
#include "tools/q7gen/study_text.h"

namespace {

// Returns 2, the exit status for wrong arguments. A command listed in kCommands returns the same 2
// to have main print this text.
int usage() {
  std::fputs(
      "usage: q7gen setup write <description.txt> <setup.hdw>\n"
      "       q7gen setup dump <setup.hdw>\n"
      "       q7gen study write <description.txt> <NNNNNNNN.sty>\n"
      "       q7gen study dump <file.sty>\n"
      "       q7gen study check <file.sty> [--service]\n"
      "       q7gen menu write <description.txt> <vconfig.mnu>\n"
      "       q7gen menu dump <vconfig.mnu>\n"
      "       q7gen menu check <vconfig.mnu> [<studies folder>]\n"
      "       q7gen firmware write <description.txt> <romv5.bin>\n"
      "       q7gen firmware dump <romv5.bin>\n"
      "       q7gen capture write <description.txt> <step.patient>\n"
      "       q7gen capture dump <step.patient>\n"
      "       q7gen page write <description.txt> <page.pdf>\n"
      "       q7gen page dump <page.pdf>\n"
      "       q7gen page render <page.pdf> <image.png> [mono] [<left> <top> <right> <bottom>]\n"
      "       q7gen page postscript <page.pdf> <page.ps> [mono]\n"
      "       q7gen page build <root> <N> [<data folder>]\n"
      "       q7gen patient write <description.txt> <data folder> [<studies folder>]\n",
      stderr);
  return 2;
}

bool read_text(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // An empty file puts nothing into the stream and sets its fail bit, but str() is still the empty
  // string, so the file counts as read.
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Turns the error number of the file layer into a message and an exit status, 0 or 1.
int write_bytes(const char* path, std::span<const std::uint8_t> bytes) {
  if (int err = host::write_file_atomic(path, bytes); err != 0) {
    std::fprintf(stderr, "q7gen: cannot write %s: %s\n", path, std::strerror(err));
    return 1;
  }
  return 0;
}

// Setup has its own command because its converters work on a HardwareSetup, not on a byte vector
// as those in kFormats do.
int setup_command(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[2], "write") == 0) {
    std::string text, error;
    if (!read_text(argv[3], text)) {
      std::fprintf(stderr, "q7gen: cannot read %s\n", argv[3]);
      return 1;
    }
    HardwareSetup rec {};
    if (!q7gen::setup_from_text(text, rec, error)) {
      std::fprintf(stderr, "q7gen: %s: %s\n", argv[3], error.c_str());
      return 1;
    }
    // The record's memory is written as the file, so a change to the layout of HardwareSetup
    // changes the file format.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&rec);
    return write_bytes(argv[4], {bytes, sizeof rec});
  }
  if (argc == 4 && std::strcmp(argv[2], "dump") == 0) {
    auto bytes = host::read_file(argv[3]);
    if (!bytes) {
      std::fprintf(stderr, "q7gen: cannot read %s\n", argv[3]);
      return 1;
    }
    // A wrong size is just a warning: the dump goes on and still returns 0.
    if (bytes->size() != sizeof(HardwareSetup))
      std::fprintf(stderr, "q7gen: %s has %zu bytes, not %zu; the rest shows the defaults\n", argv[3],
                   bytes->size(), sizeof(HardwareSetup));
    HardwareSetup rec {};
    setup_from_bytes(rec, *bytes);
    std::fputs(q7gen::setup_to_text(rec).c_str(), stdout);
    return 0;
  }
  return usage();
}

// The formats whose text and file convert the same way.
struct Format {
  const char* name;
  bool (*from_text)(std::string_view, std::vector<std::uint8_t>&, std::string&);
  std::string (*to_text)(std::span<const std::uint8_t>);
};

// The name is the word expected in argv[1]. format_command and check_command compare it again to
// find the verbs that belong to one format.
constexpr Format kFormats[] = {
    {"study", q7gen::study_from_text, q7gen::study_to_text},
    {"menu", q7gen::menu_from_text, q7gen::menu_to_text},
    {"firmware", q7gen::firmware_from_text, q7gen::firmware_to_text},
    {"capture", q7gen::capture_from_text, q7gen::capture_to_text},
    {"page", q7gen::page_from_text, q7gen::page_to_text},
};

int report(const char* path, const std::vector<std::string>& faults) {
  for (const std::string& f : faults) std::fprintf(stderr, "%s: %s\n", path, f.c_str());
  return faults.empty() ? 0 : 1;
}

// The caller has made sure that argc is 4 or 5. The file is read before the format is looked at,
// so an unreadable file gives 1 even for a format that has no check.
int check_command(const Format& format, int argc, char** argv) {
  auto bytes = host::read_file(argv[3]);
  if (!bytes) {
    std::fprintf(stderr, "q7gen: cannot read %s\n", argv[3]);
    return 1;
  }
  if (std::strcmp(format.name, "study") == 0) {
    // The option passes 0 instead of 1 to check_study. Any other fifth word is refused on the next
    // line.
    const bool service = argc == 5 && std::strcmp(argv[4], "--service") == 0;
    if (argc == 5 && !service) return usage();
    return report(argv[3], q7gen::check_study(*bytes, service ? 0 : 1));
  }
  if (std::strcmp(format.name, "menu") == 0) {
    std::vector<q7gen::MenuStudy> studies;
    std::vector<std::string> faults = q7gen::check_menu(*bytes, &studies);
    for (const q7gen::MenuStudy& s : studies) {
      char name[16];
      // Number 20 gives "00000020.sty". check_menu reads the number from at most 8 characters, so
      // the name and its NUL take 13 of the 16 bytes.
      std::snprintf(name, sizeof name, "%08d.sty", s.number);
      if (argc == 5 && !std::filesystem::exists(std::filesystem::path(argv[4]) / name))
        faults.push_back(s.path + ": no study file " + name);
      // Without a folder the studies are listed on stdout; with one, a missing study file becomes
      // a fault instead.
      if (argc == 4) std::printf("%3d  %s\n", s.number, s.path.c_str());
    }
    return report(argv[3], faults);
  }
  return usage();
}

// "page render <page> <png> [mono] [<left> <top> <right> <bottom>]": the page as the
// rasterizer draws it, in its palette.
int render_command(int argc, char** argv) {
  // Index of the first argument not yet used. For "page render p.pdf i.png mono 0 0 100 200" argc
  // is 10: mono moves it to 6, the four edges move it to 10, and the test against argc below
  // passes.
  int at = 5;
  bool colour = true;
  if (argc > at && std::strcmp(argv[at], "mono") == 0) {
    colour = false;
    ++at;
  }
  q7gen::PageCrop crop;
  if (argc == at + 4) {
    int* edges[] = {&crop.left, &crop.top, &crop.right, &crop.bottom};
    for (int i = 0; i < 4; ++i) {
      char* end = nullptr;
      const long v = std::strtol(argv[at + i], &end, 10);
      // An empty argument leaves end on a NUL just as a good number does, so it is tested apart. A
      // number too large for long comes back as the largest long and fails the range test.
      if (*argv[at + i] == '\0' || *end != '\0' || v < 0 || v > 3150) return usage();
      *edges[i] = static_cast<int>(v);
    }
    at += 4;
  }
  if (argc != at) return usage();
  auto bytes = host::read_file(argv[3]);
  if (!bytes) {
    std::fprintf(stderr, "q7gen: cannot read %s\n", argv[3]);
    return 1;
  }
  host::IndexedImage image;
  // The program's own fonts and logo, unless the instrument root's C:\GRAPHIC\ has others.
  set_file_resources(builtin_files());
  if (int code = q7gen::render_page_indexed(*bytes, colour, crop, image); code != 0) {
    std::fprintf(stderr, "q7gen: %s: the rasterizer refused the page (code %d)\n", argv[3], code);
    return 1;
  }
  // An empty region is reported here, so no image file is written for it.
  if (image.width == 0 || image.height == 0) {
    std::fprintf(stderr, "q7gen: the region holds no pixels\n");
    return 1;
  }
  if (int err = host::save_indexed_png(argv[4], image); err != 0) {
    std::fprintf(stderr, "q7gen: cannot write %s: %s\n", argv[4], std::strerror(err));
    return 1;
  }
  return 0;
}

// "page postscript <page> <ps> [mono]": the page's PostScript form.
int postscript_command(int argc, char** argv) {
  // The count is 5, or 6 with mono as the last word. The drawing code gets the output path and no
  // bytes come back to be written here.
  const bool mono = argc == 6 && std::strcmp(argv[5], "mono") == 0;
  if (argc != 5 && !mono) return usage();
  auto bytes = host::read_file(argv[3]);
  if (!bytes) {
    std::fprintf(stderr, "q7gen: cannot read %s\n", argv[3]);
    return 1;
  }
  set_file_resources(builtin_files());
  if (int code = q7gen::render_page_postscript(*bytes, !mono, argv[4]); code != 0) {
    std::fprintf(stderr, "q7gen: %s: no PostScript (code %d)\n", argv[3], code);
    return 1;
  }
  return 0;
}

// main has checked that argv[2] exists. Each branch tests argc before it reads further arguments,
// and what fits no branch ends in the usage text.
int format_command(const Format& format, int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[2], "write") == 0) {
    std::string text, error;
    if (!read_text(argv[3], text)) {
      std::fprintf(stderr, "q7gen: cannot read %s\n", argv[3]);
      return 1;
    }
    std::vector<std::uint8_t> bytes;
    if (!format.from_text(text, bytes, error)) {
      std::fprintf(stderr, "q7gen: %s: %s\n", argv[3], error.c_str());
      return 1;
    }
    return write_bytes(argv[4], bytes);
  }
  if (argc == 4 && std::strcmp(argv[2], "dump") == 0) {
    auto bytes = host::read_file(argv[3]);
    if (!bytes) {
      std::fprintf(stderr, "q7gen: cannot read %s\n", argv[3]);
      return 1;
    }
    // The text goes to stdout and messages go to stderr, so a redirected dump holds nothing but
    // the text.
    std::fputs(format.to_text(*bytes).c_str(), stdout);
    return 0;
  }
  if ((argc == 4 || argc == 5) && std::strcmp(argv[2], "check") == 0) return check_command(format, argc, argv);
  if (argc >= 5 && std::strcmp(format.name, "page") == 0 && std::strcmp(argv[2], "render") == 0)
    return render_command(argc, argv);
  if (argc >= 5 && std::strcmp(format.name, "page") == 0 && std::strcmp(argv[2], "postscript") == 0)
    return postscript_command(argc, argv);
  return usage();
}

// Commands kept in files of their own: 2 asks for the usage text.
struct Command {
  const char* kind;
  const char* verb;
  int (*run)(int, char**);
};

// Looked up before kFormats, because "page" is in both tables and format_command knows no "build".
constexpr Command kCommands[] = {
    {"page", "build", q7gen::page_build_command},
    {"patient", "write", q7gen::patient_command},
};

}  // namespace

int main(int argc, char** argv) {
  // argv[1] and argv[2] are read below without another test.
  if (argc < 3) return usage();
  if (std::strcmp(argv[1], "setup") == 0) return setup_command(argc, argv);
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.kind) != 0 || std::strcmp(argv[2], c.verb) != 0) continue;
    const int result = c.run(argc, argv);
    return result == 2 ? usage() : result;
  }
  for (const Format& f : kFormats)
    if (std::strcmp(argv[1], f.name) == 0) return format_command(f, argc, argv);
  return usage();
}
