#pragma once
// Small home trees for the doctor's checks, and entries in a form that reads
// well in a failed assertion.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcomes/outcomes.hpp"

namespace vesk::test {

// An info.json record with the given JSON values for pid (a number, or a
// quoted string for the Text form) and, when given, parent_pid.
std::string perch_info(std::string_view pid_json, std::string_view state = "live",
                       std::optional<std::string_view> parent_pid_json = std::nullopt);

// Writes dir/info.json (unless `info` is nullopt) and, when `ready`, the ready marker.
void write_perch(const std::filesystem::path& dir, const std::optional<std::string>& info, bool ready);

// "status | name | detail".
std::string describe(const CheckEntry& entry);
std::vector<std::string> describe(const std::vector<CheckEntry>& entries);

// Every path below `root` (relative), each with "<dir>", "-> <target>" for a
// link, or the content of the file: two snapshots compare equal exactly when
// nothing was added, removed or rewritten.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

}  // namespace vesk::test
