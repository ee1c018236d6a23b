#pragma once
// The readable pieces the lease commands share.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::cli {

// A lease's time in local time, or its Unix seconds when the system cannot say.
std::string lease_time_text(std::int64_t unix_seconds);

// A holder as one line: "bob", or "bob@box" for another machine's.
std::string holder_text(const std::string& holder, const std::optional<std::string>& machine);

// "a, b, c", each piece made safe for one line.
std::string joined_paths(const std::vector<std::string>& paths);

}  // namespace vesk::cli
