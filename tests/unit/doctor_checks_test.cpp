/*
 * Builds a home full of dead processes, misplaced perches and an overfull spool, then calls the
 * doctor's check functions directly with fixing switched off. A snapshot of the tree before and
 * after shows whether anything was altered, removed or added. The closing loop guards the test
 * itself: if the tree gave the checks nothing to complain about, an unchanged disk would prove
 * little.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/spool/spool.hpp"
#include "common/registry/registry.hpp"
#include "common/veskery/home.hpp"
#include "helpers/child.hpp"
#include "helpers/check_entries.hpp"
#include "helpers/perch_info.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/doctor/checks.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using DoctorChecks = test::TempHome;

// Without fix the checks change nothing on disk; all they may add is a spool
// opened to take its statistics.
TEST_F(DoctorChecks, WithoutFixNothingOnDiskChanges) {
  const fs::path v = veskery_dir();
  const std::string dead = std::to_string(test::dead_pid());
  fs::create_directories(status_dir());
  test::write_file(home() / "status" / ".psyche-wrapper-1.pid", dead);
  test::write_perch(v / "stale", test::perch_info(dead), true);
  // The same id as the flat perch above, so the pair is a duplicate as well as two stale perches.
  test::write_perch(v / "owner" / "nested" / "stale", test::perch_info(dead), true);
  // Only directories are made for gone, never an info.json, which leaves this psyche and the
  // worker below without an owner.
  test::write_perch(v / "gone" / "nested" / "gone-psyche", test::perch_info(dead, "psyche"), true);
  test::write_perch(v / "gone-w1", test::perch_info(dead), true);
  {
    // The inner block destroys the handle before the first snapshot, so closing the database
    // cannot show up as a change made by a check.
    auto spool = open_spool(v / "stale");
    ASSERT_TRUE(spool.has_value());
    // The recursion starts at 1 and adds one while i < 101, so a single statement inserts 101
    // messages, enough for the capacity check not to pass.
    ASSERT_TRUE(spool
                    ->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 101) "
                           "INSERT INTO messages (from_id, body, created_at) SELECT 's', 'm', 0 FROM n")
                    .has_value());
  }
  {
    auto registry = open_registry(v);
    ASSERT_TRUE(registry.has_value());
    ASSERT_TRUE(registry->exec("INSERT INTO agents VALUES ('stale', '127.0.0.1:1', " + dead + ", 'now')").has_value());
  }

  const auto before = test::snapshot(home());
  std::vector<CheckEntry> entries{check_zant_layout(), check_env_vars(), check_registry(false),
                                  check_orphan_workers()};
  for (auto&& list : {check_pid_files(false), check_stale_perches(false), check_offline_perches(),
                      check_duplicate_perches(false), check_orphan_psyches(), check_spool_capacity()}) {
    entries.insert(entries.end(), list.begin(), list.end());
  }
  const auto after = test::snapshot(home());

  for (const auto& [path, what] : before) {
    const auto now = after.find(path);
    EXPECT_TRUE(now != after.end() && now->second == what) << path << " changed";
  }
  // New are only spools, and the directories that inference puts them in.
  for (const auto& [path, what] : after) {
    if (before.contains(path)) continue;
    // Accepts a new path if some path containing spool.db begins with it. A spool matches itself,
    // and a new directory such as gone/nested/gone-w1 matches through the spool inside it.
    const bool spool_or_its_dir = std::any_of(after.begin(), after.end(), [&](const auto& other) {
      return other.first.starts_with(path) && other.first.find("spool.db") != std::string::npos;
    });
    EXPECT_TRUE(spool_or_its_dir) << path << " was added";
  }
  // The tree gives every check but the environment's a finding to report.
  for (const CheckEntry& entry : entries) {
    // The environment is whatever the test runs under, since nothing here sets it, so that check's
    // status cannot be predicted.
    if (entry.name != "env vars") {
      EXPECT_NE(entry.status, CheckStatus::Pass) << test::describe(entry);
    }
  }
}

}  // namespace
}  // namespace vesk
