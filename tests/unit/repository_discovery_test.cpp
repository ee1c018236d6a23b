// Finding a directory's repository without git: wherever the walk answers,
// it answers as git does; where git could decide otherwise, it asks git.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "base/text/text.hpp"
#include "common/git/repository_discovery.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/git_fixtures.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/lease/lease_place.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

const char* answer_name(Discovered answer) {
  switch (answer) {
    case Discovered::Repository: return "repository";
    case Discovered::NoRepository: return "no repository";
    case Discovered::AskGit: return "ask git";
  }
  return "?";
}

std::string git_says(const fs::path& dir, const char* what) {
  return test::setup_git({"-C", path_to_text_lossy(dir), "rev-parse", "--path-format=absolute", what});
}

TEST(RepositoryDiscovery, AnswersAsGitDoesOrAsksIt) {
#ifdef _WIN32
  GTEST_SKIP() << "needs real git";
#endif
  const test::GitSandbox sandbox;
  const fs::path root = fs::canonical(test::make_scratch_dir("discovery"));
  const auto git = [&](const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", path_to_text_lossy(dir)});
    return test::setup_git(args);
  };
  const fs::path repo = root / "repo";
  fs::create_directories(repo / "src" / "net");
  git(repo, {"init", "-q"});
  git(repo, {"commit", "-q", "--allow-empty", "-m", "first"});
  git(repo, {"worktree", "add", "-q", "-b", "side", path_to_text_lossy(root / "worktree")});
  git(root, {"init", "-q", "--bare", path_to_text_lossy(root / "bare.git")});
  fs::create_directories(root / "moved");
  git(root / "moved", {"init", "-q"});
  git(root / "moved", {"config", "core.worktree", path_to_text_lossy(root)});
  test::write_file(root / "odd" / ".git", "not a gitdir line\n");
  fs::create_directories(root / "plain" / "deeper");
  // The scratch space is inside this project's own checkout: git must not look above it.
  const test::EnvScope ceiling("GIT_CEILING_DIRECTORIES", path_to_text_lossy(root));

  struct Case {
    fs::path dir;
    Discovered answer;
  };
  const Case cases[] = {
      {repo, Discovered::Repository},
      {repo / "src" / "net", Discovered::Repository},
      {root / "worktree", Discovered::Repository},
      {root / "bare.git", Discovered::AskGit},
      {repo / ".git", Discovered::AskGit},
      {repo / ".git" / "refs", Discovered::AskGit},
      {root / "moved", Discovered::AskGit},
      {root / "odd", Discovered::AskGit},
      {root / "plain" / "deeper", Discovered::NoRepository},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(path_to_text_lossy(c.dir));
    const Discovery found = discover_repository(c.dir);
    EXPECT_STREQ(answer_name(found.answer), answer_name(c.answer));
    if (found.answer != Discovered::Repository) continue;
    EXPECT_EQ(found.top, path_from_text(git_says(c.dir, "--show-toplevel")));
    EXPECT_EQ(found.git_dir, fs::canonical(path_from_text(git_says(c.dir, "--git-common-dir"))));
  }
  // Git finds a repository otherwise when its environment says where.
  const test::EnvScope elsewhere("GIT_DIR", path_to_text_lossy(repo / ".git"));
  EXPECT_EQ(discover_repository(root / "plain").answer, Discovered::AskGit);
}

// On every platform, git or none: a repository laid out as git lays one out
// (HEAD, objects, refs; a linked worktree's `.git` file and `commondir`).
TEST(RepositoryDiscovery, FindsTheRepositoryGitWouldFindOnEveryPlatform) {
  const fs::path root = fs::canonical(test::make_scratch_dir("discovery-layout"));
  const test::EnvScope ceiling("GIT_CEILING_DIRECTORIES", path_to_text_lossy(root));
  const fs::path git_dir = root / "project" / ".git";
  test::lay_out_repository(root / "project");
  fs::create_directories(root / "project" / "src" / "net");
  test::write_file(git_dir / "worktrees" / "side" / "HEAD", "ref: refs/heads/side\n");
  test::write_file(git_dir / "worktrees" / "side" / "commondir", "../..\n");
  test::write_file(root / "side" / ".git", "gitdir: " + path_to_text_lossy(git_dir / "worktrees" / "side") + "\n");
  fs::create_directories(root / "side" / "docs");

  for (const auto& [dir, top, prefix] : {std::tuple{root / "project" / "src" / "net", root / "project", "src/net/"},
                                         std::tuple{root / "side" / "docs", root / "side", "docs/"}}) {
    SCOPED_TRACE(path_to_text_lossy(dir));
    const Discovery found = discover_repository(dir);
    ASSERT_STREQ(answer_name(found.answer), "repository");
    EXPECT_EQ(found.top, top);
    EXPECT_EQ(found.git_dir, fs::canonical(git_dir));
    // The place as git would name it: "/" between the parts on every platform.
    const auto place = lease_place_of(dir);
    ASSERT_TRUE(place) << place.error().message;
    EXPECT_TRUE(place->in_repository);
    EXPECT_EQ(path_from_text(place->top), top);
    EXPECT_EQ(place->top.find('\\'), std::string::npos);
    EXPECT_EQ(place->prefix, prefix);
  }
  // A worktree whose git directory is gone: only git may say what it is.
  fs::remove_all(git_dir / "worktrees");
  EXPECT_STREQ(answer_name(discover_repository(root / "side").answer), "ask git");
}

}  // namespace
}  // namespace vesk
