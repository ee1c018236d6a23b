/*
 * Tests how git's text output becomes a report on the seed and its worktrees. The parsers for the
 * worktree listing, the branch ref and the prune dry run are checked on literal strings;
 * inspect_tracked is then run on repositories on disk, where the branch prefix decides a
 * worktree's kind and name and a deleted worktree shows up as an orphan. Inspection only reads, so
 * the tests also check that it neither creates the seed nor prunes anything, and which git
 * commands it runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "base/text/text.hpp"
#include "common/tracked/tracked.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/tracked_layout.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/git_fixtures.hpp"
#include "helpers/temp_home.hpp"
#include "platform/environment.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::EnvScope;

// Puts \r before each \n, so the input must have bare \n line ends; an existing \r\n would become
// \r\r\n.
std::string crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(TrackedParse, WorktreePorcelain) {
  const std::string listing =
      "worktree /home/t/seed\n"
      "bare\n"
      "\n"
      "worktree /home/t/agents/scout\n"
      "HEAD 0123456789abcdef0123456789abcdef01234567\n"
      "branch refs/heads/a-scout\n"
      "\n"
      "worktree /home/t/agents/old\n"
      "HEAD 0123456789abcdef0123456789abcdef01234567\n"
      "branch refs/heads/a-old\n"
      "prunable gitdir file points to non-existent location\n"
      "\n"
      "worktree /home/t/dir with space \n"
      "HEAD 0123456789abcdef0123456789abcdef01234567\n"
      "detached\n"
      "locked\n"
      "\n";
  // The members are path, branch ref, bare and prunable. HEAD, detached and locked lines leave no
  // trace, so a detached worktree just has no branch, and the reason after prunable is dropped.
  // The blank at the end of the last path is cut off.
  const std::vector<PorcelainEntry> expected = {
      {"/home/t/seed", std::nullopt, true, false},
      {"/home/t/agents/scout", "refs/heads/a-scout", false, false},
      {"/home/t/agents/old", "refs/heads/a-old", false, true},
      {"/home/t/dir with space", std::nullopt, false, false},
  };
  EXPECT_EQ(parse_worktree_porcelain(listing), expected);
  EXPECT_EQ(parse_worktree_porcelain(crlf(listing)), expected);

  // A blank line or the end of the text closes an entry, and extra blank lines add none. With no
  // blank line between them, /a and /b form one block whose second path and branch replace the
  // first. In the last case one space after the keyword is the separator and the second stays in
  // the path.
  const struct {
    std::string text;
    std::vector<PorcelainEntry> entries;
  } cases[] = {
      {"", {}},
      {"worktree /s\nbare", {{"/s", std::nullopt, true, false}}},
      {"HEAD abc\nbranch refs/heads/a-x\n\nbare\n", {}},  // blocks without a worktree line
      {"worktree /a\nbranch refs/heads/a-one\nworktree /b\nbranch refs/heads/p-two\nprunable",
       {{"/b", "refs/heads/p-two", false, true}}},  // later lines win
      {"worktree /a\n\n\n\nworktree /b\n", {{"/a", std::nullopt, false, false}, {"/b", std::nullopt, false, false}}},
      {"  worktree /indented\nworktree  /two-spaces\t\n", {{" /two-spaces", std::nullopt, false, false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_worktree_porcelain(c.text), c.entries) << c.text;
}

TEST(TrackedParse, BranchRef) {
  // Only the first prefix after refs/heads/ picks the kind and is removed, so a-p-x is the agent
  // p-x. The match is case-sensitive, and an empty name after the prefix is refused.
  const struct {
    std::string ref;
    std::optional<BranchRef> result;
  } cases[] = {
      {"refs/heads/a-scout", BranchRef{WorktreeKind::Agent, "scout"}},
      {"refs/heads/p-site", BranchRef{WorktreeKind::Project, "site"}},
      {"refs/heads/a-p-x", BranchRef{WorktreeKind::Agent, "p-x"}},
      {"refs/heads/p-a-", BranchRef{WorktreeKind::Project, "a-"}},
      {"refs/heads/main", std::nullopt},
      {"refs/heads/a-", std::nullopt},
      {"refs/heads/p-", std::nullopt},
      {"refs/heads/", std::nullopt},
      {"a-scout", std::nullopt},
      {"refs/tags/a-scout", std::nullopt},
      {"refs/heads/A-scout", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_branch_ref(c.ref), c.result) << c.ref;
}

TEST(TrackedParse, PruneDryRun) {
  using Names = std::set<std::string>;
  // A name runs from after worktrees/ to the first colon or white space, and a no-break space (C2
  // A0) ends it too, so the line with c and d gives c. Empty names are skipped, and the set folds
  // the two lines for x into one.
  const struct {
    std::string text;
    Names names;
  } cases[] = {
      {"Removing worktrees/a-old: gitdir file points to non-existent location", {"a-old"}},
      {"Removing worktrees/a-old and more: reason", {"a-old"}},
      {"Removing worktrees/tail", {"tail"}},
      {"Would remove worktrees/x: reason", {}},
      {"Removing something else", {}},
      {"Removing worktrees/: reason", {}},
      {"  Removing worktrees/b: r\r\nRemoving worktrees/c\xC2\xA0" "d: r\r\n", {"b", "c"}},
      {"Removing worktrees/x: r\nRemoving worktrees/x: again\nRemoving worktrees/caf\xC3\xA9: r", {"x", "caf\xC3\xA9"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_prune_dry_run(c.text), c.names) << c.text;
}

class TrackedInspect : public test::TempHome {
 protected:
  test::GitSandbox sandbox_;
};

TEST_F(TrackedInspect, ReportsEachWorktreeAndTheOrphans) {
#ifdef _WIN32
  GTEST_SKIP() << "needs real git";
#endif
  test::make_seed();
  const fs::path tracked = tracked_dir();
  test::add_worktree(tracked / "agents" / "scout", "a-scout");
  test::add_worktree(tracked / "agents" / "quiet", "a-quiet");
  test::add_worktree(tracked / "agents" / "old", "a-old");
  test::add_worktree(tracked / "projects" / "site", "p-site");
  // The branch misc has neither the a- nor the p- prefix, and loose below has no branch at all, so
  // neither gets a kind and both are absent from the expected records.
  test::add_worktree(tracked / "projects" / "misc", "misc");
  test::setup_git({"-C", path_to_text_lossy(seed_dir()), "worktree", "add", "--detach",
                   path_to_text_lossy(tracked / "projects" / "loose"), "main"});

  test::write_file(tracked / "agents" / "scout" / "notes.md", "one\n");
  test::write_file(tracked / "agents" / "scout" / "todo.md", "two\n");
  // With these two commits site's history holds three. The count is reported without the one it
  // shares with the seed, 3 - 1 = 2, and quiet, which has just the shared one, comes out clean.
  test::commit_empty(tracked / "projects" / "site");
  test::commit_empty(tracked / "projects" / "site");
  // Deletes the worktree's directory but not git's entry for it under seed/worktrees, which is
  // what makes it an orphan. git names that entry after the directory, so the report says old, not
  // a-old.
  fs::remove_all(tracked / "agents" / "old");

  const TrackedReport report = inspect_tracked();
  EXPECT_TRUE(report.initialized);
  EXPECT_FALSE(report.git_missing);
  // Must end the test on an empty list, since front() and begin() + 1 below would then be
  // undefined.
  ASSERT_FALSE(report.worktrees.empty());
  EXPECT_EQ(report.worktrees.front(), (WorktreeRecord{WorktreeStatus::clean(), "", "", WorktreeKind::Seed}));

  // The order after the seed is git's; compare by name.
  auto records = report.worktrees;
  std::sort(records.begin() + 1, records.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  const std::vector<WorktreeRecord> expected = {
      {WorktreeStatus::clean(), "", "", WorktreeKind::Seed},
      {WorktreeStatus::clean(), "quiet", "a-quiet", WorktreeKind::Agent},
      {WorktreeStatus::dirty(2), "scout", "a-scout", WorktreeKind::Agent},
      {WorktreeStatus::local(2), "site", "p-site", WorktreeKind::Project},
  };
  EXPECT_EQ(records, expected);
  // Listed as prunable and named by the dry run: one orphan.
  EXPECT_EQ(report.orphans, std::set<std::string>{"old"});
  // Only listings were asked for: the orphan's administrative entry is still there.
  EXPECT_TRUE(fs::exists(seed_dir() / "worktrees" / "old"));
}

TEST_F(TrackedInspect, SeedMissingOrBroken) {
#ifdef _WIN32
  // No real git here: the fake one answers, and fails every listing.
  EnvScope path("PATH", path_to_text_lossy(test::fake_git_dir()));
#endif
  TrackedReport report = inspect_tracked();
  EXPECT_FALSE(report.initialized);
  EXPECT_FALSE(report.git_missing);
  EXPECT_TRUE(report.worktrees.empty());
  EXPECT_FALSE(fs::exists(seed_dir()));  // inspection never makes the seed

  // A "HEAD" that git cannot use: every listing fails and reads as empty.
  test::write_file(seed_dir() / "HEAD", "not a reference\n");
  report = inspect_tracked();
  // The HEAD file alone makes the report say initialized, so that flag does not promise a seed git
  // can work with.
  EXPECT_TRUE(report.initialized);
  EXPECT_TRUE(report.worktrees.empty());
  EXPECT_TRUE(report.orphans.empty());
}

TEST_F(TrackedInspect, WithoutGitOnlyThatIsReported) {
  test::write_file(seed_dir() / "HEAD", "ref: refs/heads/main\n");  // a seed, as far as a look can tell
  EnvScope path("PATH", path_to_text_lossy(test::make_scratch_dir("empty-bin")));
  const TrackedReport report = inspect_tracked();
  EXPECT_TRUE(report.git_missing);
  // The HEAD file is there, yet initialized stays false: a missing git takes precedence, so
  // git_missing has to be looked at before the other members mean anything.
  EXPECT_FALSE(report.initialized);
  EXPECT_TRUE(report.worktrees.empty());
  EXPECT_TRUE(report.orphans.empty());
}

#ifndef _WIN32
// The fake git logs each call and hands it on to the real git.
TEST_F(TrackedInspect, AsksGitOnlyWhatItNeeds) {
  // Looked up before PATH changes; afterwards the first git found would be the fake one, which
  // would then forward to itself.
  const auto real_git = test::find_on_path("git");
  ASSERT_TRUE(real_git.has_value());
  const fs::path log = test::make_scratch_dir("git-log") / "calls";
  const std::string old_path = env_var("PATH").value_or("");
  EnvScope path("PATH", path_to_text_lossy(test::fake_git_dir()) + test::path_list_separator + old_path);
  EnvScope forward("VESK_FAKE_GIT_FORWARD", path_to_text_lossy(*real_git));
  EnvScope log_to("VESK_FAKE_GIT_LOG", path_to_text_lossy(log));
  // Returns the calls logged since it was last used, because it deletes the log after reading; no
  // log reads as no calls. The lines are sorted so that the tests fix which calls are made, not
  // their order.
  auto calls = [&] {
    std::vector<std::string> lines;
    std::istringstream in(test::read_file(log).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(log);
    std::sort(lines.begin(), lines.end());
    return lines;
  };

  EXPECT_FALSE(inspect_tracked().initialized);
  EXPECT_EQ(calls(), std::vector<std::string>{"--version"});

  // Setting up the repositories may log git calls of its own, so calls() is run once afterwards
  // and its result dropped.
  test::make_seed();
  const fs::path tracked = tracked_dir();
  test::add_worktree(tracked / "agents" / "scout", "a-scout");
  test::add_worktree(tracked / "projects" / "site", "p-site");
  test::write_file(tracked / "agents" / "scout" / "notes.md", "one\n");
  (void)calls();

  const TrackedReport report = inspect_tracked();
  ASSERT_EQ(report.worktrees.size(), 3u);
  const std::string seed = path_to_text_lossy(seed_dir());
  const std::string scout = path_to_text_lossy(tracked / "agents" / "scout");
  const std::string site = path_to_text_lossy(tracked / "projects" / "site");
  // The dirty worktree's commits are not counted: 3 + 2 * 2 - 1 calls.
  std::vector<std::string> expected = {
      "--version",
      "-C " + seed + " worktree list --porcelain",
      "-C " + seed + " worktree prune --dry-run --verbose",
      "-C " + scout + " status --porcelain",
      "-C " + site + " status --porcelain",
      "-C " + site + " rev-list --count HEAD",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(calls(), expected);
}
#endif

}  // namespace
}  // namespace vesk
