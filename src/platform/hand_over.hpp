#pragma once
// Handing a command over to a companion program installed beside the running
// one: the program that starts, the arguments it gets, and how its end
// becomes ours. On POSIX the companion replaces this process (same pid, same
// signals); on Windows it runs as a child whose exit status becomes ours, and
// a stop request that reaches us is passed on to it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesk {

// The companion program `name` (".exe" added on Windows) in the directory of
// the running executable, when a file is there.
std::optional<std::filesystem::path> companion_program(std::string_view name);

// Runs `program` with `args` in place of this command, with the same standard
// streams and environment. POSIX: never returns on success. Windows: returns
// the child's exit status once it ends. Errors: it could not be started.
std::expected<int, Error> hand_over(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace vesk
