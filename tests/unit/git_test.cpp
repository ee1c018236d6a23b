#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/text/text.hpp"
#include "common/git/git.hpp"
#include "helpers/env_scope.hpp"
#include "helpers/git_fixtures.hpp"
#include "helpers/temp_home.hpp"
#include "platform/environment.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::EnvScope;

TEST(Git, RealGitVersionIsOneTrimmedLine) {
#ifdef _WIN32
  GTEST_SKIP() << "needs real git";
#endif
  auto version = run_git({"--version"}, std::nullopt, test::git_limit_for_tests);
  ASSERT_TRUE(version.has_value()) << version.error().message;
  EXPECT_TRUE(version->starts_with("git version ")) << *version;
  EXPECT_EQ(version->find('\n'), std::string::npos);
  EXPECT_EQ(trim_unicode_whitespace(*version), *version);
}

TEST(Git, RealGitFailureCarriesItsMessage) {
#ifdef _WIN32
  GTEST_SKIP() << "needs real git";
#endif
  const fs::path dir = test::make_scratch_dir("not-a-repo");
  // The scratch space lies inside this project's own checkout: stop git's
  // search for a repository above the directory.
  EnvScope ceiling("GIT_CEILING_DIRECTORIES", path_to_text_lossy(dir.parent_path()));
  auto result =
      run_git({"-C", path_to_text_lossy(dir), "status", "--porcelain"}, std::nullopt, test::git_limit_for_tests);
  ASSERT_FALSE(result.has_value());
  ASSERT_TRUE(result.error().is_refused());
  const std::string text = result.error().message;
  EXPECT_TRUE(text.starts_with("git: nonzero exit: ")) << text;
  EXPECT_NE(text.find("not a git repository"), std::string::npos) << text;
  EXPECT_EQ(trim_unicode_whitespace(text), text);
}

TEST(Git, WithoutGitOnThePathEveryCallFailsToSpawn) {
  EnvScope path("PATH", path_to_text_lossy(test::make_scratch_dir("empty-bin")));
  for (const auto& args : {std::vector<std::string>{"--version"}, std::vector<std::string>{"status"}}) {
    auto result = run_git(args, std::nullopt, GIT_TIMEOUT);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is_not_found());
    EXPECT_EQ(result.error().message, "git: spawn failed (binary missing?)");
  }
}

#ifndef _WIN32
TEST(Git, GitThatCannotBeExecutedFailsToSpawn) {
  const fs::path bin = test::make_scratch_dir("bad-bin");
  test::write_file(bin / "git", "#!/bin/sh\necho hi\n");
  fs::permissions(bin / "git", fs::perms::owner_read | fs::perms::owner_write);
  EnvScope path("PATH", path_to_text_lossy(bin));
  auto result = run_git({"--version"}, std::nullopt, GIT_TIMEOUT);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_not_found());
  EXPECT_EQ(result.error().message, "git: spawn failed (binary missing?)");
}
#endif

class FakeGit : public ::testing::Test {
 protected:
  EnvScope path_{"PATH", path_to_text_lossy(test::fake_git_dir())};
};

TEST_F(FakeGit, OutputIsDecodedAndTrimmed) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string_view> input;
    std::string out;
  } cases[] = {
      {{"bytes"}, std::nullopt, "ok \xEF\xBF\xBD\xEF\xBF\xBD end"},  // not UTF-8: U+FFFD, no error
      {{"blank"}, std::nullopt, ""},                                 // only (Unicode) white space
      {{"cat"}, "\t fed  through stdin \n", "fed  through stdin"},
      {{"cat"}, std::nullopt, ""},  // stdin is the null device: end of input at once
      {{"args", "-C", "dir with space", ""}, std::nullopt, "[-C]\n[dir with space]\n[]"},
      {{"flood", "1048576"}, std::nullopt, std::string(1 << 20, 'x')},  // stderr floods too
  };
  for (const auto& c : cases) {
    auto result = run_git(c.args, c.input, test::git_limit_for_tests);
    ASSERT_TRUE(result.has_value()) << c.args[0] << ": " << result.error().message;
    EXPECT_TRUE(*result == c.out) << c.args[0];
  }
}

TEST_F(FakeGit, FailureCarriesItsStderrTrimmed) {
  // The fake writes "\n  fatal: not a git repository (or any parent)\t\n".
  auto result = run_git({"fail"}, std::nullopt, test::git_limit_for_tests);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_refused());
  EXPECT_EQ(result.error().message, "git: nonzero exit: fatal: not a git repository (or any parent)");
}

TEST_F(FakeGit, TimeOutEndsGitAndEverythingItStarted) {
  // The production limit: this git is meant to outrun it however slowly it starts.
  auto slow = run_git({"sleep"}, std::nullopt, GIT_TIMEOUT);
  ASSERT_FALSE(slow.has_value());
  EXPECT_TRUE(slow.error().is_timed_out());
  EXPECT_EQ(slow.error().message, "git: timed out");

  // This git leaves a helper behind that holds its pipes open; the call still
  // returns, and neither process outlives it. (A wider limit leaves the fake
  // time to start its copy and write both ids on a busy machine or under Wine.)
  const fs::path pid_file = test::make_scratch_dir("hang") / "pids";
  auto hung = run_git({"hang", path_to_text_lossy(pid_file)}, std::nullopt, std::chrono::seconds(5));
  ASSERT_FALSE(hung.has_value());
  EXPECT_TRUE(hung.error().is_timed_out());
  const auto pids = test::wait_for_hang_pids(pid_file);
  ASSERT_TRUE(pids.has_value());
  EXPECT_TRUE(test::ends_soon(pids->first));
  EXPECT_TRUE(test::ends_soon(pids->second));
}

TEST_F(FakeGit, ConcurrentCallsShareNothing) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([t, &results] {
      for (int i = 0; i < 5; ++i) {
        auto result = run_git({"args", std::to_string(t)}, std::nullopt, test::git_limit_for_tests);
        results[t] += result.value_or("<error>");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < results.size(); ++t) {
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += "[" + std::to_string(t) + "]";
    EXPECT_EQ(results[t], expected);
  }
}

}  // namespace
}  // namespace vesk
