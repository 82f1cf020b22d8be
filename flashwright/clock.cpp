/*
 * Sleeps through a replaceable function kept under a mutex; the function is copied out first, so a
 * long sleep does not hold up SetSleepFunction.
 */
#include "flashwright/clock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {
std::mutex g_lock;
SleepFunction g_sleep;
}  // namespace

void SleepMilliseconds(unsigned milliseconds) {
  SleepFunction sleep;
  {
    std::lock_guard guard(g_lock);
    sleep = g_sleep;
  }
  if (sleep) {
    sleep(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepFunction(SleepFunction sleep) {
  std::lock_guard guard(g_lock);
  g_sleep = std::move(sleep);
}
