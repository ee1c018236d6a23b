#pragma once
// Unpredictable bytes from the operating system's random source, for secrets
// such as the web page's access token: getrandom() on POSIX systems,
// BCryptGenRandom on Windows. Never a seeded generator of the program's own.

#include <cstddef>
#include <expected>
#include <span>

#include "base/error.hpp"

namespace vesk {

// Fills `out` completely, or fails (a system that cannot give them).
std::expected<void, Error> fill_random_bytes(std::span<std::byte> out);

}  // namespace vesk
