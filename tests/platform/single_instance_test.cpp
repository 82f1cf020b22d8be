/*
 * Checks that one root admits one holder of a named lock at a time, first with lock objects in
 * this process and then with the real program.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.h"
#include "tests/support/temp_root.h"

namespace {

TEST(SingleInstance, SecondLockOnTheSameRootIsRefused) {
  q7test::TempRoot root;
  host::InstanceLock first("CORVANTA");
  ASSERT_TRUE(first.held());
  host::InstanceLock second("CORVANTA");
  EXPECT_FALSE(second.held());
  // The first object is still in scope, so only this call frees the lock for the third.
  first.release();
  host::InstanceLock third("CORVANTA");
  EXPECT_TRUE(third.held());
}

TEST(SingleInstance, ASecondProgramEndsAtOnceWithoutTouchingAnything) {
  q7test::TempRoot root;
  root.write("c/temp/keep.me", "x");
  host::InstanceLock running("CORVANTA");
  ASSERT_TRUE(running.held());
  ::setenv("Q7_ROOT", root.path().c_str(), 1);
  ::setenv("Q7_HEADLESS", "1", 1);
  // The child inherits Q7_ROOT and so meets the lock held here; it must still exit with 0.
  EXPECT_EQ(host::run_program({Q7WIN_PATH}), 0);
  // The program body empties C:\TEMP first thing; this copy never got there.
  EXPECT_TRUE(root.exists("c/temp/keep.me"));
}

}  // namespace
