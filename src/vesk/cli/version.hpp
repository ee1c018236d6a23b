#pragma once
// The program's version lines: `-V` prints the short one, `--version` the full.

#include <string>

namespace vesk::cli {

// "vesk 0.1.0"
std::string version_line();
// "vesk 0.1.0 (commit abc1234, RelWithDebInfo)": the commit the build was
// configured from and the build type.
std::string full_version_line();

}  // namespace vesk::cli
