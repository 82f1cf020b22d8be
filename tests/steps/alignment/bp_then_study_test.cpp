// The blood-pressure alignment through the Calibrate menu, then a study: the next
// DUALPRES step sends the offset and span bytes SAVE kept, and not CANCEL's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "kit/dos_services.h"
#include "kit/hardware_setup.h"
#include "kit/program_registry.h"
#include "app/setup/setup_menus.h"
#include "steps/alignment/bp_alignment.h"
#include "tests/steps/dualpres/dualpres_fixture.h"
#include "tests/support/script.h"

namespace {

class BpAlignmentThenStudy : public q7test::DualPresTest {};

TEST_F(BpAlignmentThenStudy, TheNextStudySendsTheBytesSaveKeptAndNotCancels) {
  ASSERT_EQ(save_setup(), 0);  // the menu reloads the record from the file
  // The Calibrate menu starts the alignment through the program registry, so the real program has
  // to be registered before the script clicks its button.
  register_program(kServiceBpAlignment, run_bp_alignment_program);
  q7sim::SimOptions options;
  // The right side reads 90 counts at 0 mmHg and 90 + 300 x 10.3 = 3180 at 300 mmHg. The span byte
  // is then (10.3 - 9.5) x 256 = 204.8, rounded to 205.
  options.transducer[q7sim::kRight] = {90.0, 10.3};
  start_sim(options);
  write_pair();
  const auto near = [](int v, int want) { return std::abs(v - want) <= 2; };
  // CANCEL has to go first: it is checked against the record's untouched 128s, which SAVE replaces
  // in the second round.
  for (const std::int16_t leave : {kBpCancel, kBpSave}) {
    q7test::InputScript s;
    s.wait_table(calibrate_buttons)
        .click(kCalBloodPressure)
        .wait_table(bp_alignment_buttons)
        .then([this] { module().apply_pressure(q7sim::kRight, 0.0); })
        .wait_until("raw zero", [&] { return near(bp_alignment.raw[0], 90); })
        .click(kBpRightZero)
        .wait_table(bp_alignment_buttons)
        .then([this] { module().apply_pressure(q7sim::kRight, 300.0); })
        .wait_until("raw 300 mmHg", [&] { return near(bp_alignment.raw[0], 3180); })
        .click(kBpRightFull)
        .wait_table(bp_alignment_buttons)
        .click(leave)
        .wait_table(calibrate_buttons)
        .click(kCalExit);
    run_calibrate_menu();
    EXPECT_SCRIPT_DONE(s);
    module().apply_pressure(q7sim::kRight, std::nullopt);

    // The alignment sends 194 and 195 too, so its commands are dropped before the study adds its
    // own.
    module().clear_logs();
    q7test::InputScript study;
    study.wait_table(dualpres_live_buttons).click(kNavExit);
    EXPECT_EQ(run_pres(1, 2, 1), kNavExit);
    EXPECT_SCRIPT_DONE(study);
    host::advance_clock_ms(500);
    module().advance(host::micros());
    // The first 194 and 195 of the study count and later ones are passed over. A command that
    // never came leaves -1, which fails either branch below.
    int offset = -1, span = -1;
    for (const auto& c : module().command_log()) {
      if (c.command == 194 && offset < 0) offset = c.value;
      if (c.command == 195 && span < 0) span = c.value;
    }
    if (leave == kBpCancel) {
      EXPECT_EQ(offset, 128);
      EXPECT_EQ(span, 128);
    } else {
      EXPECT_TRUE(near(offset, 90)) << offset;
      EXPECT_TRUE(near(span, 205)) << span;
    }
  }
}

}  // namespace
