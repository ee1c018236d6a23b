#pragma once
// Links seen as links. A repair that removes files under the veskery directory
// must never reach outside it through a symbolic link or, on Windows, a
// junction or other reparse point; std::filesystem cannot be relied on there,
// since some of its implementations read a link's target in place of the link.

#include <filesystem>

namespace vesk {

// True when `path` itself is a symbolic link (on Windows: any reparse point).
// Its target is not examined; a path that cannot be examined is no link.
bool is_link(const std::filesystem::path& path);
// The same for an entry of a directory listing, which may already know.
bool is_link(const std::filesystem::directory_entry& entry);

// Removes `path` and everything below it. A link, at `path` or below, is
// removed as a link: its target is left as it is. Goes on past a failure and
// answers true when nothing is left at `path` (including when nothing was).
bool remove_tree(const std::filesystem::path& path);

}  // namespace vesk
