// The watcher of the home's perches, on real directories and spools: a
// write to a perch's spool wakes it, in a perch there from the start, one
// made after it started and a nested one; without a directory to watch it
// polls, and watches once the directory is there. Every test also ends its
// watcher while it waits, which must not hang.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "common/spool/spool.hpp"
#include "common/spool/spool_watcher.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/temp_home.hpp"
#include "helpers/wait.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace vesk {
namespace {

using SpoolWatcherTest = test::TempHome;

// Calls that come only from what the system reports: the slow look is
// far off.
constexpr SpoolWatchTimes kEventsOnly{.poll = 20ms, .look_anyway = 1h};

// Waits for a call after `before` calls.
bool called_since(const std::atomic<int>& calls, int before) {
  return test::wait_until([&] { return calls.load() > before; });
}

TEST_F(SpoolWatcherTest, AWriteToAnyPerchsSpoolWakesIt) {
  const fs::path veskery = home() / "veskery";
  ASSERT_TRUE(enqueue(veskery / "alice", "s", "before").has_value());
  // alice is there before the watcher starts; bob, carol's nested dave and
  // a nested perch of alice's are made after, a directory at a time, each
  // of which the watcher must see made before a spool in it can wake it.
  for (const fs::path relative : {"alice", "bob", "carol/nested/dave", "alice/nested/erin"}) {
    SCOPED_TRACE(relative.string());
    std::atomic<int> calls{0};
    const SpoolWatcher watcher([&] { ++calls; }, kEventsOnly);
    ASSERT_TRUE(watcher.watching());
    fs::path dir = veskery;
    for (const fs::path& part : relative) {
      dir /= part;
      if (fs::exists(dir)) continue;
      const int before = calls.load();
      fs::create_directory(dir);
      ASSERT_TRUE(called_since(calls, before));
    }
    const int before = calls.load();
    ASSERT_TRUE(enqueue(dir, "s", "hi").has_value());
    EXPECT_TRUE(called_since(calls, before));
    EXPECT_TRUE(watcher.watching());
  }
}

TEST_F(SpoolWatcherTest, WithoutADirectoryToWatchItPollsUntilThereIsOne) {
  const fs::path missing = home() / "not-yet";
  const test::EnvScope scope("ZANT_HOME", missing.string());
  std::atomic<int> calls{0};
  const SpoolWatcher watcher([&] { ++calls; }, kEventsOnly);
  EXPECT_FALSE(watcher.watching());
  // Nothing changes, yet it calls: the poll.
  EXPECT_TRUE(called_since(calls, 2));

  // The first perch makes the home and its veskery directory.
  ASSERT_TRUE(enqueue(missing / "veskery" / "alice", "s", "hi").has_value());
  EXPECT_TRUE(test::wait_until([&] { return watcher.watching(); }));
}

}  // namespace
}  // namespace vesk
