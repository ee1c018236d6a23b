#pragma once
// The one fatal exit: a standing directory that cannot be created, or no home.

#include <string_view>

namespace vesk {

// Writes `message` and a line feed to standard error and exits with status 1.
[[noreturn]] void fatal(std::string_view message);

}  // namespace vesk
