/*
 * Exercises the whole doctor run on temporary homes: the order and status of its checks, its
 * totals, what it leaves alone without fixing, and how one check's changes reach a later one. Most
 * cases call run_doctor in-process and inspect the outcome record; the last runs the program and
 * checks its exit status and printed text. Since some checks consult git, each case first points
 * PATH at a fake git or sets up a sandbox, to keep the machine's own setup out of the results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/text/text.hpp"
#include "common/registry/registry.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/tracked_layout.hpp"
#include "helpers/child.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/git_fixtures.hpp"
#include "helpers/perch_info.hpp"
#include "helpers/run_vesk.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/doctor/doctor.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::EnvScope;
using Doctor = test::TempHome;

// Recounts the statuses and compares them with the stored totals. A status outside the three known
// words fails at once, as it would otherwise belong to no total and go unnoticed.
void expect_counts_add_up(const DoctorOutcome& outcome) {
  std::uint32_t pass = 0, warn = 0, fail = 0;
  for (const DoctorCheck& check : outcome.checks) {
    if (check.status == "pass") ++pass;
    else if (check.status == "warn") ++warn;
    else if (check.status == "fail") ++fail;
    else ADD_FAILURE() << "status " << check.status << " of " << check.name;
  }
  EXPECT_EQ(outcome.pass_count, pass);
  EXPECT_EQ(outcome.warn_count, warn);
  EXPECT_EQ(outcome.fail_count, fail);
}

TEST_F(Doctor, EmptyHomeRunsEveryCheckInOrder) {
  // A git that answers but knows no seed keeps the run off the machine's git.
  EnvScope env{{"PATH", path_to_text_lossy(test::fake_git_dir())}, {"VESK", "v"}, {"LIVE", "l"}};
  const DoctorOutcome outcome = run_doctor(false);
  std::vector<std::string> names;
  // Joining name and status lets one vector comparison catch a wrong order, a wrong status, and a
  // missing or extra check.
  for (const DoctorCheck& check : outcome.checks) names.push_back(check.name + " = " + check.status);
  const std::vector<std::string> expected = {
      "zant layout = fail",  // nothing but the home root exists when it looks
      "env vars = pass",      "stale perches = pass", "registry = pass",       "pid files = pass",
      "spool capacity = pass", "tracked = pass",      "sync = warn",           "duplicate perches = pass",
      "orphan psyches = pass", "orphan workers = pass",
  };
  EXPECT_EQ(names, expected);
  EXPECT_EQ(outcome.checks[0].detail, "missing: veskery, psyches/tracked, pulses, status, logs_latest");
  expect_counts_add_up(outcome);
  // Totals count checks, not findings: five missing directories are still one failure.
  EXPECT_EQ(outcome.fail_count, 1u);
}

TEST_F(Doctor, WithoutFixNothingIsRemoved) {
  // Declared before the other locals, so it is in place for the seed and the run, and is destroyed
  // after them.
  test::GitSandbox sandbox;
  const std::string dead = std::to_string(test::dead_pid());
  const fs::path v = veskery_dir();
  test::write_file(status_dir() / ".psyche-wrapper-1.pid", dead);
  test::write_perch(v / "stale", test::perch_info(dead), true);
  test::write_perch(v / "dup", test::perch_info(dead), false);
  test::write_perch(v / "owner" / "nested" / "dup", test::perch_info(dead), false);
  {
    auto registry = open_registry(v);
    ASSERT_TRUE(registry.has_value());
    ASSERT_TRUE(registry->exec("INSERT INTO agents VALUES ('stale', '127.0.0.1:1', " + dead + ", 'now')").has_value());
  }
#ifndef _WIN32
  test::make_seed();
  test::add_worktree(tracked_dir() / "agents" / "old", "a-old");
  // Deleting the directory behind git's back leaves the worktree registered there, which gives the
  // run something it could be tempted to clean up.
  fs::remove_all(tracked_dir() / "agents" / "old");
#endif
  const auto before = test::snapshot(home());

  const DoctorOutcome outcome = run_doctor(false);
  expect_counts_add_up(outcome);
  const auto after = test::snapshot(home());
  // Only presence is asserted here; contents may differ and new paths may appear.
  for (const auto& [path, what] : before) EXPECT_TRUE(after.contains(path)) << path << " was removed";
  // A registry row is no path of its own in the snapshot, so its survival has to be asked for
  // separately.
  EXPECT_TRUE(registry_pid_of("stale", v).has_value());
}

// The perch checks share one walk; a check that changes the tree makes the
// next one walk again. Spool capacity opens the spool where a flat worker's id
// points (V/alpha/nested/alpha-w3, created), and --fix removes the flat copy x
// together with its worker x-w1: orphan workers counts what is there by then.
TEST_F(Doctor, PerchChecksSeeWhatEarlierChecksChanged) {
  EnvScope env{{"PATH", path_to_text_lossy(test::fake_git_dir())}, {"VESK", "v"}, {"LIVE", "l"}};
  const std::string dead = std::to_string(test::dead_pid());
  for (const bool fix : {false, true}) {
    const fs::path v = veskery_dir();
    // Both rounds must start from the same tree; the first one leaves behind the nested alpha-w3
    // that the doctor created.
    fs::remove_all(v);
    test::write_perch(v / "alpha-w3", test::perch_info(dead, "listener"), false);
    test::write_perch(v / "x", test::perch_info(dead), false);
    test::write_perch(v / "owner" / "nested" / "x", test::perch_info(dead), false);
    // A bare directory with no info.json, yet it counts as a worker in the totals below.
    fs::create_directories(v / "x" / "nested" / "x-w1");

    const DoctorOutcome outcome = run_doctor(fix);
    const auto workers = std::find_if(outcome.checks.begin(), outcome.checks.end(),
                                      [](const DoctorCheck& c) { return c.name == "orphan workers"; });
    ASSERT_NE(workers, outcome.checks.end());
    // Without fix the three are the flat alpha-w3, its newly created nested twin and x-w1. With
    // fix x-w1 has gone along with x, which leaves two.
    EXPECT_EQ(workers->detail, std::string(fix ? "2" : "3") +
                                   " orphan worker perches detected (cleaned at next $LIVE start or signoff)");
    EXPECT_TRUE(fs::is_directory(v / "alpha" / "nested" / "alpha-w3"));
    EXPECT_EQ(fs::exists(v / "x"), !fix);
  }
}

TEST_F(Doctor, CommandPrintsTheOutcomeAndFailsWhenACheckFailed) {
  // nullopt takes VESK out of the environment, which is what turns the env vars check into a
  // warning below.
  EnvScope env{{"PATH", path_to_text_lossy(test::fake_git_dir())}, {"VESK", std::nullopt}};
  const test::VeskRun json = test::run_vesk({"doctor"});
  EXPECT_EQ(json.status, 1);  // the layout is missing
  EXPECT_TRUE(json.out.starts_with("{\"checks\":[{\"name\":\"zant layout\",\"status\":\"fail\",")) << json.out;
  EXPECT_TRUE(json.out.ends_with(",\"fail_count\":1}\n")) << json.out;
  // The failure line goes to standard error while the full JSON still goes to standard output, so
  // a reader of the JSON loses nothing when a check fails.
  EXPECT_EQ(json.err, "vesk doctor: 1 check failed\n");

  // The same five directories that the layout check reports as missing on an empty home; with them
  // present it passes and the exit status can become 0.
  for (const char* dir : {"veskery", "psyches/tracked", "pulses", "status", "logs_latest"}) {
    fs::create_directories(home() / dir);
  }
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--text", "doctor"}, {"doctor", "--text", "--fix"}}) {
    const test::VeskRun text = test::run_vesk(arguments);
    EXPECT_EQ(text.status, 0) << arguments.back();
    // The expected start ends right after $VESK, so further missing variables may follow; LIVE is
    // not set by this case.
    EXPECT_TRUE(text.out.starts_with("[pass] zant layout: all subdirectories present at " +
                                     path_to_text_lossy(home()) + "\n[warn] env vars: missing: $VESK"))
        << text.out;
    EXPECT_NE(text.out.find("\n[warn] sync: not configured — run /psyche-sync-setup"), std::string::npos) << text.out;
    // All eleven checks are accounted for: 9 + 2 + 0. The warnings are env vars and sync, and
    // warnings alone leave the exit status at 0. The second round, with --fix, must reach the same
    // totals.
    EXPECT_TRUE(text.out.ends_with("\n9 pass, 2 warn, 0 fail\n")) << text.out;
  }
}

}  // namespace
}  // namespace vesk
