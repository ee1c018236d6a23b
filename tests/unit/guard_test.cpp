// `vesk guard` as the pre-commit hook of a real repository.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "base/text/text.hpp"
#include "common/git/git.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/lease_repo.hpp"
#include "helpers/run_vesk.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using Guard = test::LeaseRepo;
using test::run_vesk;

// Changes `file` (every time anew), stages it and commits.
std::expected<std::string, Error> commit(const fs::path& repo, const std::string& file) {
  static int edits = 0;
  test::write_file(repo / file, "edit " + std::to_string(++edits) + " of " + file + "\n");
  const std::string top = path_to_text_lossy(repo);
  test::setup_git({"-C", top, "add", "--", file});
  return run_git({"-C", top, "commit", "-q", "-m", "edit " + file}, std::nullopt, test::git_limit_for_tests);
}

TEST_F(Guard, RefusesACommitIntoAnotherPerchsExclusiveLease) {
  up("alice");
  up("bob");
  // A hook the repository had before: it must keep running.
  const fs::path hooks = repo() / ".git" / "hooks";
  test::write_file(hooks / "pre-commit", "#!/bin/sh\necho ran >> \"$(git rev-parse --git-dir)/earlier-hook-ran\"\n");
  fs::permissions(hooks / "pre-commit", fs::perms::owner_all);

  const auto installed = run_vesk({"guard", "--install"});
  ASSERT_EQ(installed.status, 0) << installed.err;
  const auto record = nlohmann::json::parse(installed.out);
  EXPECT_EQ(record["change"], "updated");
  EXPECT_EQ(record["chained"], path_to_text_lossy(hooks / "pre-commit.before-vesk"));
  const auto again = run_vesk({"guard", "--install"});
  EXPECT_EQ(nlohmann::json::parse(again.out)["change"], "unchanged");
  const auto script = test::read_file(hooks / "pre-commit");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->find("vesk guard:"), script->rfind("vesk guard:")) << "installed twice:\n" << *script;

  ASSERT_EQ(run_vesk({"lease", "src/**", "--from", "alice", "--reason", "moving the sources"}).status, 0);
  const test::EnvScope committer("VESK", "bob");
  fs::create_directories(repo() / "src");
  const auto refused = commit(repo(), "src/a.c");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("src/a.c is in src/**, leased exclusively to alice until"), std::string::npos)
      << refused.error().message;
  EXPECT_NE(refused.error().message.find("(moving the sources)"), std::string::npos);
  EXPECT_TRUE(fs::exists(repo() / ".git" / "earlier-hook-ran"));
  test::setup_git({"-C", path_to_text_lossy(repo()), "reset", "-q"});

  // Files outside the lease pass, quietly.
  const auto elsewhere = commit(repo(), "README.md");
  EXPECT_TRUE(elsewhere) << elsewhere.error().message;
  EXPECT_EQ(run_vesk({"guard"}).out, "");
  // Once released, the commit goes.
  ASSERT_EQ(run_vesk({"release", "--from", "alice"}).status, 0);
  const auto allowed = commit(repo(), "src/a.c");
  EXPECT_TRUE(allowed) << allowed.error().message;
}

// A hook whose vesk is gone (moved, a build tree removed) lets commits go,
// saying so, and installing again writes the hook for this vesk.
TEST_F(Guard, AHookWhoseVeskIsGoneLetsCommitsGoAndIsMendedByInstall) {
  ASSERT_EQ(run_vesk({"guard", "--install"}).status, 0);
  const fs::path hook = repo() / ".git" / "hooks" / "pre-commit";
  const std::string script = test::read_file(hook).value();
  const std::size_t at = script.find("\nvesk='");
  ASSERT_NE(at, std::string::npos) << script;
  const std::size_t from = at + 7, to = script.find('\'', from);
  std::string moved = script;
  moved.replace(from, to - from, "/nowhere/vesk");
  test::write_file(hook, moved);
  fs::permissions(hook, fs::perms::owner_all);
  {
    const test::EnvScope no_path("PATH", "/usr/bin:/bin");
    const auto passed = commit(repo(), "README.md");
    EXPECT_TRUE(passed) << passed.error().message;
  }
  const auto mended = run_vesk({"guard", "--install"});
  EXPECT_EQ(nlohmann::json::parse(mended.out)["change"], "updated") << mended.out;
  EXPECT_EQ(test::read_file(hook).value(), script);
}

TEST_F(Guard, OnlyOthersExclusiveLeasesCount) {
  up("alice");
  up("bob");
  ASSERT_EQ(run_vesk({"guard", "--install"}).status, 0);
  ASSERT_EQ(run_vesk({"lease", "mine.txt", "--from", "alice"}).status, 0);
  ASSERT_EQ(run_vesk({"lease", "shared.txt", "--from", "bob", "--shared"}).status, 0);
  {
    const test::EnvScope committer("VESK", "alice");
    EXPECT_TRUE(commit(repo(), "mine.txt"));
    EXPECT_TRUE(commit(repo(), "shared.txt"));
  }
  // No perch of one's own: every holder is another.
  const test::EnvScope nobody("VESK", std::nullopt);
  const auto refused = commit(repo(), "mine.txt");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("leased exclusively to alice"), std::string::npos) << refused.error().message;
  const auto run = run_vesk({"guard"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(nlohmann::json::parse(run.out)["refused"][0]["held_by"], "alice");
}

// The guard asks of each staged file whether it is inside a lease, exactly:
// a bracket set is one character of that set, and a glob followed by "/"
// covers what is inside the directories it matches, and nothing else.
TEST_F(Guard, ChecksEachStagedFileAgainstTheGlobsExactly) {
  up("alice");
  ASSERT_EQ(run_vesk({"guard", "--install"}).status, 0);
  ASSERT_EQ(run_vesk({"lease", "src/[ab]", "lib/ne*/", "--from", "alice"}).status, 0);
  const test::EnvScope committer("VESK", "bob");
  fs::create_directories(repo() / "src");
  fs::create_directories(repo() / "lib" / "net" / "wire");
  fs::create_directories(repo() / "lib" / "db");
  const struct {
    const char* file;
    const char* held_path;  // the lease that refuses it; nullptr: the commit goes
  } cases[] = {
      {"src/a", "src/[ab]"},
      {"src/b", "src/[ab]"},
      {"src/c", nullptr},
      {"lib/net/frame.cpp", "lib/ne*/"},
      {"lib/net/wire/bytes.cpp", "lib/ne*/"},
      {"lib/db/store.cpp", nullptr},
      {"lib/next.cpp", nullptr},  // a file, not inside a directory "lib/ne*" matches
  };
  for (const auto& c : cases) {
    const auto committed = commit(repo(), c.file);
    if (!c.held_path) {
      EXPECT_TRUE(committed) << c.file << ": " << committed.error().message;
      continue;
    }
    ASSERT_FALSE(committed) << c.file;
    const std::string said = std::string(c.file) + " is in " + c.held_path + ", leased exclusively to alice";
    EXPECT_NE(committed.error().message.find(said), std::string::npos) << committed.error().message;
    test::setup_git({"-C", path_to_text_lossy(repo()), "reset", "-q"});
  }
}

}  // namespace
}  // namespace vesk
