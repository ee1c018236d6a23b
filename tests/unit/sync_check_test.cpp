/*
 * Checks the entries check_sync() gives for the sync member of settings.json and for the worktrees
 * below the tracked directory. The tests write both into a temporary home and compare the entries,
 * in order, as text with level, name and detail. The state entry comes first; branch entries
 * follow only when sync is enabled and there are worktrees. They are a single clean line when
 * nothing is wrong, or one line for each worktree otherwise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/veskery/home.hpp"
#include "common/veskery/tracked_layout.hpp"
#include "helpers/check_entries.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/doctor/checks.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using SyncCheck = test::TempHome;
using Lines = std::vector<std::string>;

// Both times lie so far from the present that the clock cannot change whether a retry is still
// being waited for.
const std::string kPast = "2000-01-01T00:00:00Z";
const std::string kFuture = "2999-01-01T00:00:00Z";

TEST_F(SyncCheck, ReportsTheStateAndTheBranchesItHolds) {
  // No settings.json has been written yet, which reads the same as sync that was never set up.
  EXPECT_EQ(test::describe(check_sync()),
            Lines{"warn | sync | not configured — run /psyche-sync-setup to enable cross-machine sync"});

  // Two worktrees, a directory that is none, and a project whose name holds "agents".
  const fs::path tracked = tracked_dir();
  // A .git file is what makes a directory a worktree here. The directory plain has none, so it
  // must not turn up in an expected list. The branch names are a- for agents and p- for projects,
  // followed by the directory name.
  test::write_file(tracked / "agents" / "scout" / ".git", "gitdir: x\n");
  test::write_file(tracked / "projects" / "site" / ".git", "gitdir: x\n");
  test::write_file(tracked / "projects" / "plain" / "readme", "\n");
  // A dash stands for a value missing from the settings. The same detail is repeated for each
  // branch, since the record is kept for sync as a whole.
  const std::string branches_warn_detail = "last-ok=- last-err=- retry-after=" + kPast;

  // With sync enabled, no failures and a retry time in the past give the clean line, and 2
  // failures with that same time give a warning per branch. A retry time in the future or the
  // reason user-disabled gives a fail per branch. Other states list no branches, even with 9
  // failures. An unknown state spoils the record, so its 3 recovered aborts are not reported
  // either, while the declined row does report them.
  const struct {
    std::string sync;  // the "sync" member of settings.json
    Lines entries;
  } cases[] = {
      {R"({"state":"declined","recovered_aborts":3})",
       {"pass | sync | declined — user opted out (re-run /psyche-sync-setup to override)",
        "warn | sync:recovered-aborts | 3 stale rebase state(s) auto-recovered since last enable — persistent "
        "breakage may indicate disk/permissions issue"}},
      {R"({"state":"enabled"})", {"pass | sync | enabled; remote=-", "pass | sync:branches | all branches clean"}},
      {R"({"state":"enabled","remote_url":"git@h:r.git","next_retry_after_ts":")" + kPast + "\"}",
       {"pass | sync | enabled; remote=git@h:r.git", "pass | sync:branches | all branches clean"}},
      {R"({"state":"enabled","consecutive_failures":2,"next_retry_after_ts":")" + kPast + "\"}",
       {"pass | sync | enabled; remote=-", "warn | sync:agent:a-scout | " + branches_warn_detail,
        "warn | sync:project:p-site | " + branches_warn_detail}},
      // Backing off: every branch fails, failures on record or not.
      {R"({"state":"enabled","acked_ts":"a","last_failure_reason":"flaky","next_retry_after_ts":")" + kFuture + "\"}",
       {"pass | sync | enabled; remote=-",
        "fail | sync:agent:a-scout | last-ok=a last-err=flaky retry-after=" + kFuture,
        "fail | sync:project:p-site | last-ok=a last-err=flaky retry-after=" + kFuture}},
      {R"({"state":"enabled","consecutive_failures":1,"last_failure_reason":"user-disabled"})",
       {"pass | sync | enabled; remote=-", "fail | sync:agent:a-scout | last-ok=- last-err=user-disabled retry-after=-",
        "fail | sync:project:p-site | last-ok=- last-err=user-disabled retry-after=-"}},
      {R"({"state":"failing","last_failure_reason":"remote-404","consecutive_failures":9})",
       {"fail | sync | FAILING (remote-404 — repo gone or never created); run /psyche-sync-setup to re-create "
        "remote"}},
      {R"({"state":"failing","last_failure_reason":"user-disabled"})",
       {"fail | sync | disabled by user (re-run /psyche-sync-setup without --disable to re-enable)"}},
      {R"({"state":"failing","last_failure_reason":"auth {denied}"})",
       {"fail | sync | FAILING (auth {denied}); re-run /psyche-sync-setup if persistent"}},
      {R"({"state":"failing"})", {"fail | sync | FAILING ((unknown)); re-run /psyche-sync-setup if persistent"}},
      {R"({"state":"remind-later"})", {"pass | sync | remind-later; next prompt after (unset)"}},
      {R"({"state":"remind-later","remind_after_ts":"2024-05-01T08:30:00Z"})",
       {"pass | sync | remind-later; next prompt after 2024-05-01T08:30:00Z"}},
      {R"({"state":"bogus","recovered_aborts":3})",
       {"warn | sync | not configured — run /psyche-sync-setup to enable cross-machine sync"}},
  };
  // The worktrees stay the same for all rows and only settings.json is replaced, so differences
  // between the rows come from the settings alone.
  for (const auto& c : cases) {
    test::write_file(home() / "settings.json", R"({"sync":)" + c.sync + "}");
    EXPECT_EQ(test::describe(check_sync()), c.entries) << c.sync;
  }
}

TEST_F(SyncCheck, BranchEntriesFollowTheWorktreeDirectories) {
  // One failure makes the check list branches one by one. Without worktrees there is nothing to
  // list, and the clean line is left out too.
  test::write_file(home() / "settings.json", R"({"sync":{"state":"enabled","consecutive_failures":1}})");
  // No worktrees at all: the state alone.
  EXPECT_EQ(test::describe(check_sync()), Lines{"pass | sync | enabled; remote=-"});

  // The kind comes from the directory the worktree lies in, not from other
  // parts of its path.
  const fs::path tracked = tracked_dir();
  // Both project names contain "agents". Searching the whole path for that word would label them
  // as agents, but they must come out as project entries with the p- prefix.
  test::write_file(tracked / "projects" / "agents" / ".git", "gitdir: x\n");
  test::write_file(tracked / "projects" / "myagents" / ".git", "gitdir: x\n");
  Lines names;
  for (const CheckEntry& entry : check_sync()) names.push_back(entry.name);
  // The state entry has to be first, so it is left out of the sort. The rest is sorted because
  // directories may be enumerated in any order.
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names, (Lines{"sync", "sync:project:p-agents", "sync:project:p-myagents"}));

#ifndef _WIN32
  // A name that is not text cannot name its branch.
  fs::remove_all(tracked / "projects");
  // The byte FF never occurs in valid UTF-8. The worktree is still reported, with a question mark
  // for the branch name, instead of being dropped or failing the check.
  test::write_file(tracked / "agents" / "bad\xFFname" / ".git", "gitdir: x\n");
  EXPECT_EQ(test::describe(check_sync()),
            (Lines{"pass | sync | enabled; remote=-", "warn | sync:agent:? | last-ok=- last-err=- retry-after=-"}));
#endif
}

}  // namespace
}  // namespace vesk
