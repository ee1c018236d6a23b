#pragma once
// "did you mean ...?" for a mistyped command or option.

#include <optional>
#include <span>
#include <string_view>

namespace vesk::cli {

// The candidate closest to `typed` by edit distance (a swap of two neighbours
// counts as one edit), when it is at most two edits away and closer than
// retyping; the first such candidate on a tie.
std::optional<std::string_view> closest_match(std::string_view typed, std::span<const std::string_view> candidates);

}  // namespace vesk::cli
