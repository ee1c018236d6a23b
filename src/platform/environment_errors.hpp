#pragma once
// Internal to the environment module: the two ways a variable has no text,
// shared by environment_posix.cpp and environment_win32.cpp.

#include "base/error.hpp"

namespace vesk {

Error variable_not_found();
Error variable_not_text();

}  // namespace vesk
