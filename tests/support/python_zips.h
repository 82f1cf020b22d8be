// Zips made by Python's zipfile, then patched byte by byte, for tests of what
// reads zips from outside.
#pragma once

#include <string>

#include "platform/process.h"

namespace q7test {

// Runs `body` with `out` (the zip's host path) and these helpers defined:
//   z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)   (write entries, close)
//   patch(offset_in_local, offset_in_central, fmt, value, entry=0): sets a field
//     of the entry's local header and the same field of its central header
//   cut(n): keeps the first n bytes of the file
// True when Python exited 0.
inline bool python_zip(const std::string& out, const std::string& body) {
  const std::string prelude =
      "import sys, struct, zipfile, os\n"
      "out = sys.argv[1]\n"
      "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
      "def headers(data, sig):\n"
      "    at, found = 0, []\n"
      "    while True:\n"
      "        at = data.find(sig, at)\n"
      "        if at < 0: return found\n"
      "        found.append(at); at += 4\n"
      "def patch(local_off, central_off, fmt, value, entry=0):\n"
      "    data = bytearray(open(out, 'rb').read())\n"
      "    l = headers(data, b'PK\\x03\\x04')[entry]\n"
      "    c = headers(data, b'PK\\x01\\x02')[entry]\n"
      "    struct.pack_into('<' + fmt, data, l + local_off, value)\n"
      "    struct.pack_into('<' + fmt, data, c + central_off, value)\n"
      "    open(out, 'wb').write(data)\n"
      "def cut(n):\n"
      "    data = open(out, 'rb').read()\n"
      "    open(out, 'wb').write(data[:n])\n";
  return host::run_program({"/usr/bin/python3", "-c", prelude + body, out}) == 0;
}

}  // namespace q7test
