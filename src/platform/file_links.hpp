#pragma once
// Symbolic links and, on Windows, every other reparse point (junctions
// included): entries that redirect elsewhere, which the tool never follows
// when it writes or removes.

#include <filesystem>

namespace vesk {

// True when `path` itself is a link; the link is not followed. False when
// nothing is there or it cannot be examined.
bool is_link(const std::filesystem::path& path);

// Removes the link at `path` itself, never its target. Failures are ignored.
void remove_link(const std::filesystem::path& path);

// Removes `path` and, when it is a directory, everything in it. A link met on
// the way (`path` included) is removed itself and never followed, so nothing
// outside the tree is touched. Failures are ignored.
void remove_tree(const std::filesystem::path& path);

}  // namespace vesk
