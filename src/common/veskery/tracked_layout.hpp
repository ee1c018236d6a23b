#pragma once
// Paths under the tracked directory (the git-versioned part of the home root).
// Taking any of them creates the tracked directory when it is missing.

#include <filesystem>

namespace vesk {

// <tracked>/seed: the bare seed repository ("HEAD" lies directly in it).
// The seed itself is never created here.
std::filesystem::path seed_dir();

}  // namespace vesk
