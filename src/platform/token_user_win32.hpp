#pragma once
// Windows only: the user a process runs as, from its access token.

#include <windows.h>

#include <expected>
#include <vector>

#include "base/error.hpp"

namespace vesk {

// A copy of the SID of the user that `process` runs as.
std::expected<std::vector<unsigned char>, Error> process_user_sid(HANDLE process);

}  // namespace vesk
