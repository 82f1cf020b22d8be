/*
 * Walks the shared step list from a starting position, one group of steps at a time, and hands
 * each group to its step program. After each program it recomputes the group's statuses, then
 * picks the next position from the step word and the navigation code. A step type without a
 * program is reported to the operator and passed over. The list in study_steps must be loaded
 * first.
 */
#include "steps/study_runner.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/debug.h"
#include "kit/dos_memory.h"
#include "kit/dos_services.h"
#include "kit/input.h"
#include "dispatch/program_dispatch.h"
#include "steps/end_of_study.h"
#include "steps/step_frame.h"
#include "steps/study_steps.h"

namespace {

constexpr std::uint16_t kStepWord = 0x4F0;

std::string_view program_name(std::uint8_t type) {
  const char* path = test_type_program(type);
  if (!path) return "step";
  const std::string_view p(path);
  return p.substr(p.rfind('\\') + 1);
}

// A step type this instrument has no program for: the operator is told which
// steps were passed over.
void tell_missing_program(const StepGroup& g) {
  const StudyStepEntry& first = study_steps.entries[g.first];
  const StudyStepEntry& last = study_steps.entries[g.first + g.size - 1];
  const std::string_view name = program_name(first.type);
  char steps[32];
  if (g.size == 1)
    std::snprintf(steps, sizeof steps, "Step %d was", first.step);
  else
    std::snprintf(steps, sizeof steps, "Steps %d to %d were", first.step, last.step);
  std::snprintf(message_text, sizeof message_text, "%s not run:\rthe %.*s step program\ris not part of this instrument.", steps,
                static_cast<int>(name.size()), name.data());
  show_message_text();
}

}  // namespace

// Needs p inside the list, since e[p] is read unchecked. It walks back to the group's start, then
// counts forward: with steps 3, 4 and 5 of one type at positions 2 to 4, p = 3 gives first 2 and
// size 3.
StepGroup step_group_at(int p, int count) {
  const StudyStepEntry* e = study_steps.entries;
  int n = p;
  while (n > 0 && e[n - 1].type == e[n].type && e[n - 1].step == e[n].step - 1) --n;
  int k = 1;
  while (n + k < count && e[n + k].type == e[n].type && e[n + k].step == e[n].step + k) ++k;
  return {n, k};
}

int run_study_steps(int p, int count) {
  count = std::clamp(count, 0, study_steps.count);
  if (p >= count) p = count - 1;
  if (p < 0) p = 0;
  const int patient = step_argument_number(current_patient_text);
  while (p < count) {
    const StepGroup g = step_group_at(p, count);
    const StudyStepEntry& first = study_steps.entries[g.first];
    wait_release(eos_buttons);
    const int code = run_study_step(first.type, first.step, static_cast<std::int16_t>(g.size),
                                    study_steps.entries[p].step);
    wait_release(eos_buttons);
    // Done before the code is acted on, because View asks nothing_done(), which reads these
    // statuses.
    for (int i = g.first; i < g.first + g.size; ++i) compute_step_status(study_steps.entries[i], patient);
    host::debug_printf("study runner - steps %d+%d from %d: code %d", first.step, g.size,
                       study_steps.entries[p].step, code);

    if (code < 0) {
      tell_missing_program(g);
      p = g.first + g.size;
      continue;
    }
    const auto word = static_cast<std::int16_t>(peek_comm_word(0, kStepWord));
    // The step word is a record number, so it becomes a list position through the group: first 2,
    // first step 3 and word 4 give p = 3.
    p = g.first + word - first.step;
    int next = code;
    if (check_firmware_for_study() != 0) next = kNavExit;
    switch (next & 15) {
      case kNavNext:
      case kNavPastLast: p = g.first + g.size; break;
      case kNavBack:
        // The entry before the group; the next pass widens it to its own whole group.
        p = g.first - 1;
        if (p < 0) return -1;
        break;
      case kNavExit:
      case kNavFailed:
      case 5:
      case 6: return p;
      case kNavView:
        if (!nothing_done()) view_patient_page();
        break;
      default: break;  // the same program again, from the step it left
    }
    // A step word the program never wrote can point anywhere.
    if (p < 0) p = 0;
    if (!is_running()) return p;
  }
  return p;
}
