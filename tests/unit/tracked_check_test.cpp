#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text/text.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/tracked_layout.hpp"
#include "helpers/check_entries.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/git_fixtures.hpp"
#include "helpers/temp_home.hpp"
#include "platform/environment.hpp"
#include "vesk/doctor/checks.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::EnvScope;
using Lines = std::vector<std::string>;
using TrackedCheck = test::TempHome;

// Without real git: none at all, or a git that answers but knows no seed.
TEST_F(TrackedCheck, GitMissingOrSeedMissing) {
  {
    EnvScope path("PATH", path_to_text_lossy(test::make_scratch_dir("empty-bin")));
    EXPECT_EQ(test::describe(check_tracked(true)),
              Lines{"fail | tracked | git missing -- tracked-dir not versioned (commune/signoff still functional)"});
  }
  EnvScope path("PATH", path_to_text_lossy(test::fake_git_dir()));
  EXPECT_EQ(test::describe(check_tracked(false)),
            Lines{"pass | tracked | not yet initialized (will auto-init on first commune/signoff)"});
  EXPECT_FALSE(fs::exists(seed_dir()));
}

class TrackedCheckGit : public test::TempHome {
 protected:
  void SetUp() override {
    test::TempHome::SetUp();
#ifdef _WIN32
    GTEST_SKIP() << "needs real git";
#endif
  }
  test::GitSandbox sandbox_;
  EnvScope machine_{"COMPUTERNAME", "this-box"};
};

// Groups each worktree entry with the summary lines under it, and sorts the
// groups between the seed and the orphans: git lists worktrees in its own order.
Lines grouped(const std::vector<CheckEntry>& entries) {
  std::vector<Lines> groups;
  for (const std::string& line : test::describe(entries)) {
    if (line.starts_with("pass | tracked |   ") && !groups.empty()) {
      groups.back().push_back(line);
    } else {
      groups.push_back({line});
    }
  }
  const auto worktrees = std::partition_point(groups.begin(), groups.end(), [](const Lines& g) {
    return g.front().find("| tracked | seed initialized") != std::string::npos;
  });
  const auto orphans = std::find_if(worktrees, groups.end(), [](const Lines& g) {
    return g.front().find(" | tracked | ") != std::string::npos;
  });
  // By name, which follows the status.
  std::sort(worktrees, orphans, [](const Lines& a, const Lines& b) {
    return a.front().substr(a.front().find(" | ")) < b.front().substr(b.front().find(" | "));
  });
  Lines out;
  for (const Lines& g : groups) out.insert(out.end(), g.begin(), g.end());
  return out;
}

TEST_F(TrackedCheckGit, BareSeedAlone) {
  test::make_seed();
  EXPECT_EQ(test::describe(check_tracked(true)),
            Lines{"pass | tracked | seed initialized at " + path_to_text_lossy(seed_dir())});
}

TEST_F(TrackedCheckGit, WorktreesTheirAgentsAndTheOrphansThatFixPrunes) {
  test::make_seed();
  const fs::path tracked = tracked_dir();
  const fs::path agents = tracked / "agents", projects = tracked / "projects";
  for (const char* agent : {"scout", "quiet", "lone", "old"}) test::add_worktree(agents / agent, std::string("a-") + agent);
  for (const char* project : {"site", "gone"}) test::add_worktree(projects / project, std::string("p-") + project);

  // scout: a tracked record (which is one of its two changes) without a project.
  test::write_file(tracked_agent_info_path("scout"),
                   R"({"agent_id":"scout","last_started":"2024-05-01T08:30:00Z","last_machine_name":"vm"})");
  test::write_file(agents / "scout" / "notes.md", "one\n");
  // quiet: no tracked record; its perch's record serves, with this machine's name.
  test::write_file(veskery_dir() / "quiet" / "info.json",
                   R"({"started":"s-quiet","project_history":[{"name":"site"}],"extra":true})");
  // site: three commits in its history, two of its own.
  test::commit_empty(projects / "site");
  test::commit_empty(projects / "site");
  // old and gone: their directories were deleted, so git would prune them.
  fs::remove_all(agents / "old");
  fs::remove_all(projects / "gone");

  const std::string seed = path_to_text_lossy(seed_dir());
  const Lines found = {
      "pass | tracked | seed initialized at " + seed,
      "pass | tracked:agent:lone | lone → a-lone → clean",
      "pass | tracked:agent:quiet | quiet → a-quiet → clean",
      "pass | tracked |   last_started=s-quiet, last_machine=this-box, last_project=site",
      "pass | tracked |   path=" + path_to_text_lossy(tracked_agent_info_path("quiet")),
      "warn | tracked:agent:scout | scout → a-scout → dirty (2 modified)",
      "pass | tracked |   last_started=2024-05-01T08:30:00Z, last_machine=vm, last_project=-",
      "pass | tracked |   path=" + path_to_text_lossy(tracked_agent_info_path("scout")),
      "pass | tracked:project:site | site → p-site → 2 local",
      "warn | tracked | orphan worktree at seed/worktrees/gone (run --fix to prune)",
      "warn | tracked | orphan worktree at seed/worktrees/old (run --fix to prune)",
  };
  EXPECT_EQ(grouped(check_tracked(false)), found);
  EXPECT_TRUE(fs::exists(seed_dir() / "worktrees" / "old"));
  EXPECT_TRUE(fs::exists(seed_dir() / "worktrees" / "gone"));

  Lines pruned = found;
  pruned.push_back("pass | tracked | pruned 2 orphan worktree(s)");
  EXPECT_EQ(grouped(check_tracked(true)), pruned);
  EXPECT_FALSE(fs::exists(seed_dir() / "worktrees" / "old"));
  EXPECT_FALSE(fs::exists(seed_dir() / "worktrees" / "gone"));
  EXPECT_TRUE(fs::exists(seed_dir() / "worktrees" / "scout"));
  EXPECT_TRUE(fs::exists(agents / "scout" / "notes.md"));  // worktrees are left alone

  // Nothing left to prune: no prune is run, and nothing is reported of one.
  const Lines rest(found.begin(), found.end() - 2);
  EXPECT_EQ(grouped(check_tracked(true)), rest);
}

#ifndef _WIN32
// A git whose prune fails: the failure is a warning, after the orphan warnings.
TEST_F(TrackedCheckGit, FailedPruneIsAWarning) {
  test::make_seed();
  test::add_worktree(tracked_dir() / "agents" / "old", "a-old");
  fs::remove_all(tracked_dir() / "agents" / "old");

  const auto real_git = test::find_on_path("git");
  ASSERT_TRUE(real_git.has_value());
  const fs::path bin = test::make_scratch_dir("failing-prune");
  test::write_file(bin / "git",
                   "#!/bin/sh\n"
                   "case \"$*\" in *--expire=now*) printf '\\n  error: prune refused\\n' >&2; exit 1;; esac\n"
                   "exec '" + path_to_text_lossy(*real_git) + "' \"$@\"\n");
  fs::permissions(bin / "git", fs::perms::owner_all);
  EnvScope path("PATH", path_to_text_lossy(bin));

  EXPECT_EQ(test::describe(check_tracked(true)),
            (Lines{"pass | tracked | seed initialized at " + path_to_text_lossy(seed_dir()),
                   "warn | tracked | orphan worktree at seed/worktrees/old (run --fix to prune)",
                   "warn | tracked | prune failed: git: nonzero exit: error: prune refused"}));
  EXPECT_TRUE(fs::exists(seed_dir() / "worktrees" / "old"));
}
#endif

}  // namespace
}  // namespace vesk
