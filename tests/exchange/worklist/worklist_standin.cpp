// A stand-in for the query program in the worklist screen tests. It appends its
// arguments to <root>/standin.log (one call per line, arguments separated by
// 0x1F) and, as <root>/standin.txt says ("entries status sleep_ms"), waits,
// leaves that many result sets in C:\TEMP and exits with that status. It says
// what it does on standard output, as the query program does: a first line
// before the wait, "<entries> entries found" after it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

void write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const char* root = std::getenv("Q7_ROOT");
  if (!root) return 99;
  const std::string base = root;
  {
    std::ofstream log(base + "/standin.log", std::ios::binary | std::ios::app);
    for (int i = 1; i < argc; ++i) log << (i > 1 ? "\x1f" : "") << argv[i];
    log << "\n";
  }
  int entries = 0;
  int status = 0;
  int sleep_ms = 0;
  std::ifstream control(base + "/standin.txt");
  control >> entries >> status >> sleep_ms;
  std::printf("Querying WORKLIST at 127.0.0.1:104...\n");
  std::fflush(stdout);
  if (sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
  for (int n = 1; n <= entries; ++n) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "%03d", n);
    const std::string path = base + "/c/temp/" + stem;
    char line[96];
    std::snprintf(line, sizeof line, "%-29s\263%-29s\263%-20s", ("PATIENT " + std::to_string(n)).c_str(),
                  ("ID-" + std::to_string(n)).c_str(), "20261217");
    write(path + ".scr", std::string(line) + "\r\n");
    write(path + ".inf", padded("PatName  \263Patient's Name") + padded(std::string("ID       \263") + stem));
    write(path + ".imp", "IMP " + std::string(stem));
    write(path + ".exp", "StudyInstanceUID=1.2." + std::to_string(n) + "\r\n");
  }
  std::printf("%d entries found\n", entries);
  return status;
}
