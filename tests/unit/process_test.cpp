#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/process/process.hpp"
#include "helpers/child.hpp"


namespace vesk {
namespace {

TEST(Process, Liveness) {
  EXPECT_TRUE(process_alive(current_process_id()));
  EXPECT_FALSE(process_alive(0));
  EXPECT_FALSE(process_alive(4294967295u));  // -1 as a pid_t: every process, never asked
  EXPECT_FALSE(process_alive(test::dead_pid()));

  auto child = test::ChildProcess::sleeper();
  EXPECT_TRUE(process_alive(child.pid()));
  child.kill_and_reap();
  EXPECT_FALSE(process_alive(child.pid()));
}

TEST(Process, TerminateEndsARealChild) {
  auto child = test::ChildProcess::sleeper();
  ASSERT_TRUE(process_alive(child.pid()));
  terminate_process(child.pid());
  child.wait();  // it must end without being killed by the helper
  EXPECT_FALSE(process_alive(child.pid()));
}

TEST(Process, TerminateOfMissingOrUnaddressableIdsDoesNothing) {
  terminate_process(test::dead_pid());
  terminate_process(0);           // would be our own process group
  terminate_process(4294967295u); // would be every process
  EXPECT_TRUE(process_alive(current_process_id()));
}

}  // namespace
}  // namespace vesk
