#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/wake_sources.h"
#include "platform/window.h"
#include "kit/dos_memory.h"
#include "kit/dos_services.h"
#include "kit/message_box.h"
#include "kit/input.h"
#include "kit/tick_timers.h"
#include "tests/support/message_lines.h"
#include "tests/support/temp_root.h"

#include <sys/stat.h>

namespace {

struct TickTimers : testing::Test {
  void SetUp() override { host::install_virtual_clock(1000000); }
  void TearDown() override { host::remove_virtual_clock(); }
};

TEST_F(TickTimers, PeriodicSlotPolledLateKeepsItsAverageRate) {
  start_tick_timer(1, 500, kTimerPeriodic);
  host::advance_clock_ms(1200);
  EXPECT_EQ(tick_timer_expired(1), 1);  // due at 500: start moves to 500
  EXPECT_EQ(tick_timer_expired(1), 1);  // due at 1000: still behind
  EXPECT_EQ(tick_timer_expired(1), 0);  // next due at 1500
  host::advance_clock_ms(300);
  EXPECT_EQ(tick_timer_expired(1), 1);
}

TEST_F(TickTimers, OneShotFiresOnceThenReadsExpiredForGood) {
  start_tick_timer(2, 100, kTimerOneShot);
  host::advance_clock_ms(99);
  EXPECT_EQ(tick_timer_expired(2), 0);
  host::advance_clock_ms(1);
  EXPECT_EQ(tick_timer_expired(2), 1);
  EXPECT_EQ(tick_timer_expired(2), 1);  // switched off reads as expired
}

// A loop that polls a slot waits for nothing else on a quiet screen: the slot's
// due time ends the program's wait between passes.
TEST_F(TickTimers, ARunningSlotEndsTheProgramsWaitWhenItRunsOut) {
  start_tick_timer(1, 500, kTimerPeriodic);
  start_tick_timer(2, 300, kTimerOneShot);
  EXPECT_EQ(host::next_wake_in_ms(host::tick_ms()), 300);
  host::advance_clock_ms(300);
  EXPECT_EQ(tick_timer_expired(2), 1);
  EXPECT_EQ(host::next_wake_in_ms(host::tick_ms()), 200);  // the one-shot is off: the periodic slot
  host::advance_clock_ms(200);
  EXPECT_EQ(tick_timer_expired(1), 1);
  EXPECT_EQ(host::next_wake_in_ms(host::tick_ms()), 500);  // its next period
  start_tick_timer(1, 500, kTimerOff);
  EXPECT_EQ(host::next_wake_in_ms(host::tick_ms()), -1);
}

TEST_F(TickTimers, OutOfRangeSlotsReadExpiredAndAreNotStored) {
  start_tick_timer(5, 100000, kTimerPeriodic);
  EXPECT_EQ(tick_timer_expired(5), 1);
  start_tick_timer(4, 100000, kTimerPeriodic);
  EXPECT_EQ(tick_timer_expired(4), 0);
}

// A slot measures |now - start| on the 32-bit tick count, not the difference
// modulo 2^32: across the wrap that reads as about 2^32 ms, so a slot running then
// expires at the first poll after the wrap, early, never late.
TEST_F(TickTimers, SlotRunningAcrossTheTickWrapExpiresAtTheWrap) {
  host::install_virtual_clock((std::uint64_t{1} << 32) * 1000 - 50000);  // 50 ms before the wrap
  start_tick_timer(1, 100, kTimerOneShot);
  host::advance_clock_ms(49);
  EXPECT_EQ(tick_timer_expired(1), 0) << "49 of 100 ms, before the wrap";
  host::advance_clock_ms(1);
  EXPECT_EQ(tick_timer_expired(1), 1) << "50 of 100 ms, at the wrap";
}

TEST_F(TickTimers, StoppedProgramReadsEveryTimerExpired) {
  start_tick_timer(1, 100000, kTimerPeriodic);
  EXPECT_EQ(tick_timer_expired(1), 0);
  stop_running();
  EXPECT_EQ(tick_timer_expired(1), 1);
}

TEST_F(TickTimers, DelayWaitsItsTenthsOfAMillisecond) {
  const std::uint64_t start = host::micros();
  delay_100us(25);
  EXPECT_EQ(host::micros() - start, 2500u);
  const std::uint64_t again = host::micros();
  delay_100us(0);  // at least 10 counts
  EXPECT_EQ(host::micros() - again, 10u);
}

TEST(DosMemory, StepWordLivesOnlyAt04F0) {
  poke_comm_word(0, 0x4F0, 1234);
  EXPECT_EQ(peek_comm_word(0, 0x4F0), 1234);
  EXPECT_EQ(peek_comm_word(0, 0x4F1), 0xFFFF);
  poke_comm_word(0x40, 0xF0, 7);  // other forms of the address are not recognised
  EXPECT_EQ(peek_comm_word(0, 0x4F0), 1234);
}

TEST(DosMemory, KeyboardFlagsOnlyAt0417) {
  bios_kbd_flags = kCapsLockFlag;
  EXPECT_EQ(peek_bios(0, 0x417), kCapsLockFlag);
  EXPECT_EQ(peek_bios(0x40, 0x17), 0);
}

TEST(DosMemory, PokingTheSameCapsLockStateSendsNoKey) {
  read_caps_lock();
  const bool before = host::caps_lock_on();
  poke_bios(0, 0x417, peek_bios(0, 0x417));
  EXPECT_EQ(host::caps_lock_on(), before);
  toggle_caps_lock();
  EXPECT_NE(host::caps_lock_on(), before);
}

}  // namespace

namespace {

TEST(DateTime, FormatsMonthDayYearAndTwelveHourTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  host::install_virtual_clock(0, 1204726020);  // 5 March 2008 14:07 UTC
  char text[20];
  format_date_time(text);
  EXPECT_STREQ(text, "03/05/2008 02:07 PM");
  host::set_virtual_wall_time(1204675620);  // 5 March 2008 00:07
  format_date_time(text);
  EXPECT_STREQ(text, "03/05/2008 12:07 AM");
  host::remove_virtual_clock();
}

TEST(ServicePrograms, UnknownAndEmptyCodesDoNothing) {
  for (int code : {0, 3, 5, 11, -1}) EXPECT_EQ(run_service_program(code), 0) << code;
}

TEST(ServicePrograms, SetupProgramOnTheDisketteIsRunAndWaitedFor) {
  q7test::TempRoot root;
  EXPECT_EQ(run_service_program(9), -1);  // not there
  root.write("a/Q7SETUP", "#!/bin/sh\n[ $# -eq 0 ] || exit 9\nexit 3\n");
  ::chmod(root.file("a/Q7SETUP").c_str(), 0755);
  // Its own path is its only argument.
  EXPECT_EQ(run_service_program(9), 3);
}

// The programs that come later are named in whole words, the longest name too.
TEST(ServicePrograms, AProgramNotThereIsNamedInWholeWords) {
  const struct {
    int code;
    const char* name;
  } cases[] = {{1, kServiceCalibrateTouch}, {7, kServiceDopplerAlignment}, {8, kServiceBpAlignment}};
  for (const auto& c : cases) {
    message_text[0] = '\0';
    run_service_program(c.code);
    EXPECT_EQ(std::string(message_text), std::string("The service program ") + c.name + "\ris not available.");
    EXPECT_TRUE(q7test::breaks_at_words(message_text)) << c.code;
  }
}

TEST(MessageBoxWithoutWindow, TakesTheWayOutInsteadOfWaiting) {
  EXPECT_EQ(message_box("x", nullptr, kMbRetryCancel), kIdCancel);
  EXPECT_EQ(message_box("x", nullptr, kMbOkCancel), kIdCancel);
  EXPECT_EQ(message_box("x", nullptr, kMbOk), kIdOk);
}

}  // namespace
