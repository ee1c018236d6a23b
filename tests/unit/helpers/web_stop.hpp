#pragma once
// Stops a running `vesk web` or `vesk log --follow` as a person does
// (Ctrl-C on Windows cannot be sent to it from here: there it is ended
// outright), and checks that it ended in order.

#include <gtest/gtest.h>

#include <chrono>

#include "helpers/vesk_child.hpp"

#ifndef _WIN32
#include <signal.h>
#endif

namespace vesk::test {

inline void stop(VeskChild& web) {
#ifndef _WIN32
  ASSERT_EQ(::kill(static_cast<pid_t>(web.process.pid()), SIGTERM), 0);
  EXPECT_EQ(web.process.wait_for(std::chrono::seconds(30)), 0) << web.errors();
#else
  EXPECT_TRUE(web.process.end_if_running());
#endif
}

}  // namespace vesk::test
