#pragma once
// The git runner: every git operation is one run of the `git` program found on
// the search path, bounded by a time limit, with its output as trimmed text.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// The time limit every caller in the system passes; each call has its own.
inline constexpr std::chrono::milliseconds GIT_TIMEOUT{500};

enum class GitErrorKind {
  SpawnFailed,  // git could not be started (no git on the search path, or not executable)
  TimedOut,     // git outran the limit and was ended with everything it started
  NonZeroExit,  // git failed; `detail` is its stderr, decoded but not trimmed
  Io,           // waiting for git or reading its output failed; `detail` says why
};

struct GitError {
  GitErrorKind kind = GitErrorKind::SpawnFailed;
  std::string detail;  // empty for SpawnFailed and TimedOut
};

// "git: spawn failed (binary missing?)", "git: timed out",
// "git: nonzero exit: <stderr trimmed>", "git: io error: <os error>".
std::string describe(const GitError& error);

// Runs git with `args` (no shell, nothing added). `input`, when given, is git's
// stdin; otherwise stdin is the null device. The limit counts from git's start.
// Success is git's stdout, decoded as UTF-8 (U+FFFD for ill-formed bytes) and
// trimmed of Unicode white space; a time-out wins over any exit status.
std::expected<std::string, GitError> run_git(const std::vector<std::string>& args,
                                             std::optional<std::string_view> input,
                                             std::chrono::milliseconds timeout);

}  // namespace vesk
