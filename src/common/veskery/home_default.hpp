#pragma once
// Internal to the home module: the per-user default home, which differs by
// platform (home_default_*.cpp). A missing variable it needs is fatal.

#include <filesystem>

namespace vesk {

std::filesystem::path default_home_root();

}  // namespace vesk
