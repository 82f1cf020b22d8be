// Writes the tests' synthetic printer fonts and test images into a folder, for
// the golden candidates.
//   write_test_graphics <folder>
#include <cstdio>

#include "tests/pages/render/test_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_test_graphics <folder>\n", stderr);
    return 2;
  }
  return rendertest::write_test_graphics(argv[1]) ? 0 : 1;
}
