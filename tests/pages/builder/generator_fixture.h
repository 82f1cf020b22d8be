// The page generators run one record at a time: a fresh builder state, the record
// in the record buffer and a capture in the capture buffer, as the record walk
// leaves them; what they put on the page is read back from the builder's page.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pages/builder/generators.h"
#include "pages/builder/page_build.h"
#include "records/page_file.h"
#include "pages/formula.h"
#include "dispatch/program_dispatch.h"
#include "kit/fixed_text.h"
#include "records/step_records.h"
#include "records/study_file.h"
#include "records/test_capture.h"

namespace generator_test {

constexpr std::int32_t kExam = 1211184000;

class GeneratorTest : public testing::Test {
 public:
  void SetUp() override {
    begin_page_build("1", 1);
    reset_formula_variables();
    page_build.exam_time = kExam;
    capture(300);
  }

  template <class R>
  void use(const R& record) {
    page_build.record = to_study_record(record);
  }

  // A capture of `count` samples (sample i = i % 200), the window on its last
  // 296, captured a minute into the exam.
  static void capture(int count) {
    std::memset(&page_capture, 0, sizeof page_capture);
    set_text(page_capture.study_name, "00000020.sty");
    page_capture.sample_count = static_cast<std::int16_t>(count);
    for (int i = 0; i < count; ++i) page_capture.channel1[i] = static_cast<std::int16_t>(i % 200);
    page_capture.window_end = static_cast<std::int16_t>(count > 0 ? count - 1 : 0);
    page_capture.window_start = static_cast<std::int16_t>(count > 0 ? std::max(count - 1 - 296, -1) : -1);
    page_capture.mark1 = -1;
    page_capture.mark2 = -1;
    page_capture.gain = 5;
    page_capture.sweep_rate = 4;
    page_capture.baseline = 64;
    page_capture.capture_time = kExam + 60;
  }

  static void result(const std::string& text) {
    std::memset(page_capture.result, 0, sizeof page_capture.result);
    std::memcpy(page_capture.result, text.data(), std::min(text.size(), sizeof page_capture.result));
  }

  static double variable(const std::string& name) {
    double v = 0.0;
    EXPECT_TRUE(formula_variable(name, v)) << name;
    return v;
  }
  static bool has_user_variable(const std::string& name) {
    double v = 0.0;
    return formula_variable(name, v);
  }

  static const PageHeader& header() { return page_build.page.header; }
  static std::string label(int panel, int which) {
    return std::string(page_panel_label(page_build.page, panel, which));
  }

  struct Text {
    int x, y, style;
    std::string text;
    bool operator==(const Text&) const = default;
  };
  static std::vector<Text> texts() {
    std::vector<Text> out;
    for (const PageTextItem& t : page_build.page.texts)
      out.push_back({t.x, t.y, t.style, std::string(page_item_string(page_build.page, t))});
    return out;
  }
  static std::vector<std::string> strings() {
    std::vector<std::string> out;
    for (const Text& t : texts()) out.push_back(t.text);
    return out;
  }
};

inline std::ostream& operator<<(std::ostream& os, const GeneratorTest::Text& t) {
  return os << "(" << t.x << ", " << t.y << ", 0x" << std::hex << t.style << std::dec << ", \"" << t.text << "\")";
}

}  // namespace generator_test
