#pragma once
// Git for tests: the fake git program on a scratch PATH, and real repositories
// (a bare seed with worktrees) made in the temporary home.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/env_scope.hpp"

namespace vesk::test {

// The separator between PATH entries on this platform.
inline constexpr char path_list_separator =
#ifdef _WIN32
    ';';
#else
    ':';
#endif

// The limit for a git run that is meant to finish: wide enough that starting
// a process on a busy machine, under a sanitizer or under Wine never runs out
// of it (the production limit would make such a test a race).
inline constexpr std::chrono::seconds git_limit_for_tests{60};

// A new scratch directory holding the fake git program as "git".
std::filesystem::path fake_git_dir();

// The two ids (its own, its sleeping copy's) the fake git's "hang" mode writes
// to `file`, once it has written them; fails the test after a long wait.
std::optional<std::pair<std::uint32_t, std::uint32_t>> wait_for_hang_pids(const std::filesystem::path& file);

// True once the process has ended (an unreaped zombie counts as ended);
// waits for that a few seconds at most.
bool ends_soon(std::uint32_t pid);

// Makes `dir` a repository's top level as git lays one out (a `.git` with
// HEAD, objects, refs and config), without git: found as git would find it
// on every platform.
void lay_out_repository(const std::filesystem::path& dir);

// The first `name` executable on PATH, if any.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

// Keeps git away from the user's and the system's configuration and gives
// commits an identity, for the lifetime of the object.
class GitSandbox {
 public:
  GitSandbox();

 private:
  std::vector<std::unique_ptr<EnvScope>> vars_;
};

// Runs git (within git_limit_for_tests) to set up a test; fails the test (and
// returns the empty text) when git fails.
std::string setup_git(const std::vector<std::string>& args);

// Makes the bare seed at seed_dir() with one empty commit on "main".
void make_seed();
// Adds a worktree of the seed at `dir` on a new `branch` made from "main".
void add_worktree(const std::filesystem::path& dir, const std::string& branch);
// Adds an empty commit to the branch of the worktree at `dir`.
void commit_empty(const std::filesystem::path& dir);

}  // namespace vesk::test
