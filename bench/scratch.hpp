#pragma once
// Where the benchmarks keep their files: one directory under the system's
// temporary directory per run, removed when the program ends.

#include <filesystem>
#include <string_view>

namespace vesk::bench {

// The run's directory (created).
const std::filesystem::path& scratch_root();
// A fresh, empty directory `name` in it.
std::filesystem::path scratch(std::string_view name);

}  // namespace vesk::bench
