#pragma once
// The git runner: every git operation is one run of the `git` program found on
// the search path, bounded by a time limit, with its output as trimmed text.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesk {

// The time limit every caller in the system passes; each call has its own.
inline constexpr std::chrono::milliseconds GIT_TIMEOUT{500};

// A failed run is an Error of one of these kinds, with this message:
//   NotFound  git could not be started (no git on the search path, or not
//             executable): "git: spawn failed (binary missing?)"
//   TimedOut  git outran the limit and was ended with everything it started:
//             "git: timed out"
//   Refused   git exited with a failure: "git: nonzero exit: <its stderr, trimmed>"
//   Io        waiting for git or reading its output failed: "git: io error: <why>"

// Runs git with `args` (no shell, nothing added). `input`, when given, is git's
// stdin; otherwise stdin is the null device. The limit counts from git's start.
// Success is git's stdout, decoded as UTF-8 (U+FFFD for ill-formed bytes) and
// trimmed of Unicode white space; a time-out wins over any exit status.
std::expected<std::string, Error> run_git(const std::vector<std::string>& args,
                                          std::optional<std::string_view> input, std::chrono::milliseconds timeout);

}  // namespace vesk
