#pragma once
// A home of its own for a fuzz target that reads files of the home: a fresh
// directory under the system's temporary directory, made the home (ZANT_HOME)
// on first use and kept for the whole run.

#include <filesystem>

namespace vesk::fuzz {

const std::filesystem::path& scratch_home();

}  // namespace vesk::fuzz
