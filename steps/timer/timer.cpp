// TIMER's frame and step core: a step with a valid test file is reviewed, else a
// new capture is taken on the live screen; a capture with no symptom marked is
// written only when the operator captured it.
#include "steps/timer/timer.h"

#include <cstring>

#include "devices/module_link.h"
#include "dispatch/program_dispatch.h"
#include "records/test_capture.h"
#include "trace/stopwatch.h"

TimerProgram timer;

namespace {

constexpr std::int16_t kTimerSweepRate = 4;
constexpr std::int16_t kTimerProbe = 17;

void start_new_capture(StepFrame& f) {
  TestCapture& c = capture_record;
  c = TestCapture {};
  std::memcpy(c.study_name, f.files.study_name, sizeof c.study_name);
  c.window_start = -1;
  c.window_end = -1;
  c.mark2 = -1;
  c.sweep_rate = kTimerSweepRate;
  c.probe = kTimerProbe;
  select_outputs(0);
}

bool any_symptom_marked() {
  for (int i = 0; i < kTimerSymptoms; ++i)
    if (symptom_marked(i)) return true;
  return false;
}

}  // namespace

int run_timer_step(StepFrame& f) {
  timer.frame = &f;
  timer.record = record_as<TimerStepRecord>(f.record);
  get_stopwatch().ops.hide();
  // Its index fields hold the stopwatch, not samples: the plain read.
  const int found = read_plain_test_capture(f.files, f.current, capture_record);
  if (found == kNavFailed) return kNavFailed;
  if (found == 0) {
    // The file stays on disk while it is reviewed; Do Over is what deletes it
    // (the frame does, on 7).
    const int code = run_timer_review_screen();
    if (code == kNavDoOver) return code;
    write_test_capture(f.files, f.current);
    return code;
  }
  start_new_capture(f);
  const int code = run_timer_live_screen();
  if (code != kNavNext && !any_symptom_marked()) return code;
  write_test_capture(f.files, f.current);
  return code;
}

int run_timer_program(int argc, char** argv) {
  StepProgram p;
  p.options.type = kTestTimer;
  p.options.record_bytes = 288;
  p.step = run_timer_step;
  const int code = run_step_frame(argc, argv, p);
  timer.frame = nullptr;
  return code;
}
