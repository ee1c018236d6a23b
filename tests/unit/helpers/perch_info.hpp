#pragma once
// Perch directories for tests: a valid info.json record and the files that
// make a directory a perch.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::test {

// A pid in the text form, which no liveness rule checks.
inline constexpr std::string_view text_pid = R"("text pid")";

// A valid info.json record in `state`. `pid_json` and `parent_pid_json` are
// JSON values (a number, or a quoted string for the text form); parent_pid is
// left out when not given.
std::string perch_info(std::string_view pid_json = text_pid, std::string_view state = "live",
                       std::optional<std::string_view> parent_pid_json = std::nullopt);

// Creates `dir` with info.json holding `info` (none for nullopt) and, when
// `ready`, the ready marker.
void write_perch(const std::filesystem::path& dir, const std::optional<std::string>& info, bool ready);

}  // namespace vesk::test
