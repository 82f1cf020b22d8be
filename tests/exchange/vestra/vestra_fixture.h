// A batch's END call over hand-made streams: pages in C:\DATA\, the output
// folder C:\EXPORT\VESTRA\, and the records read back by the independent
// decoder.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/vestra/vestra_record.h"
#include "records/page_file.h"
#include "platform/crash_points.h"
#include "kit/fixed_text.h"
#include "kit/hardware_setup.h"
#include "tests/exchange/vestra/stream_builder.h"
#include "tests/support/outside_tools.h"
#include "tests/support/temp_root.h"

namespace vestratest {

inline const char* const kOut = "C:\\EXPORT\\VESTRA\\";

// One BLOCK line of the decoder. Position -1 remains when the line could not be read. Samples are
// two hex digits each, so 120 samples make 240 characters, in the form hex() gives.
struct DecodedBlock {
  int position = -1, test = 0, loc = 0, prbe = 0, gain = 0, spd = 0, m1 = 0, m2 = 0, n = 0, base = 0;
  std::string samples;  // hex
};

struct DecodedRecord {
  std::string file;
  int code = 0;
  std::map<std::string, std::string> texts;  // ID, NAME, DATE, LINE1, INFNAME, INFID, OP, PRESSURES
  std::vector<DecodedBlock> blocks;
  // The pointer leads into this record's own vector, so the record must outlive it. Null means
  // that no block has the position.
  const DecodedBlock* block_at(int position) const {
    for (const DecodedBlock& b : blocks)
      if (b.position == position) return &b;
    return nullptr;
  }
};

// The text to expect for a run given to StreamBuilder. Marks are left out, as they are no samples:
// 20, kMark, 255 gives "14ff".
inline std::string hex(const std::vector<int>& samples) {
  std::string out;
  char two[3];
  for (int s : samples) {
    if (s == kMark) continue;
    std::snprintf(two, sizeof two, "%02x", s & 0xFF);
    out += two;
  }
  return out;
}

struct VestraTest : ::testing::Test {
  q7test::TempRoot root;

  void SetUp() override {
    for (const char* d : {"c/temp", "c/data", "c/export/vestra", "c/kesp"}) root.mkdir(d);
    set_text(hardware_setup.data_folder, "C:\\DATA\\");
    host::arm_crash_points({});
  }
  void TearDown() override { host::arm_crash_points({}); }

  // Patient n's first page header.
  void page(int n, const std::string& name, const std::string& id, const std::string& right_line2 = "",
            const std::string& left_line4 = "") const {
    PageHeader h {};
    set_text(h.name, name);
    set_text(h.id, id);
    set_text(h.exam_date, "12/17/2026 06:30 AM");
    set_text(h.right_line1, "Vascular Lab");
    set_text(h.right_line2, right_line2);
    set_text(h.left_line4, left_line4);
    ASSERT_EQ(write_page_header_file("C:\\DATA\\" + std::to_string(n) + ".pdf", h), 0);
  }

  // Replaces both temporary files on each call, so a test can end several batches in a row. The
  // vestradb here is one entry's length of filler.
  int end(const StreamBuilder& stream, std::uint8_t code = 0) const {
    root.write("c/temp/freedata", stream.bytes);
    root.write("c/temp/vestradb", std::string(43, 'x'));
    return vestra_end_phase(kOut, code);
  }

  std::vector<std::string> output_files() const { return root.list("c/export/vestra"); }

  // Every numbered file of the output folder, as the decoder reads it.
  std::vector<DecodedRecord> decode() const {
    std::vector<DecodedRecord> out;
    for (const std::string& line :
         q7test::output_lines({Q7_PYTHON, Q7_VESTRA_DECODE_PY, "folder", root.file("c/export/vestra")}))
      take(line, out);
    return out;
  }

 private:
  // Lines belong to the latest FILE line, so their order matters. Anything before the first FILE
  // is dropped.
  static void take(const std::string& line, std::vector<DecodedRecord>& out) {
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    // A BAD line fails the test but does not stop the reading, so the remaining records still show
    // up.
    if (key == "BAD") {
      ADD_FAILURE() << line;
      return;
    }
    if (key == "FILE") {
      out.emplace_back().file = rest;
      return;
    }
    if (out.empty()) return;
    DecodedRecord& r = out.back();
    if (key == "CODE") {
      r.code = std::stoi(rest);
    } else if (key == "BLOCK") {
      DecodedBlock b;
      // The width 8191 leaves room for the closing NUL. The zeroed buffer gives an empty text when
      // nothing follows "samples=", because sscanf then stores nothing there.
      char samples[8192] = {};
      std::sscanf(rest.c_str(), "%d test=%d loc=%d prbe=%d gain=%d spd=%d m1=%d m2=%d n=%d base=%d samples=%8191s",
                  &b.position, &b.test, &b.loc, &b.prbe, &b.gain, &b.spd, &b.m1, &b.m2, &b.n, &b.base, samples);
      b.samples = samples;
      r.blocks.push_back(b);
    } else {
      // A key that comes twice in a record keeps its last text.
      r.texts[key] = rest;
    }
  }
};

}  // namespace vestratest
