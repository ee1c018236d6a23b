#pragma once
// The caller's own perch: the environment variable VESK names it. Commands
// that need the caller's perch and are given none take it from here.

#include <optional>
#include <string>

namespace vesk {

inline constexpr const char* kCallerVariable = "VESK";

// The value of VESK when it is set to non-empty text; nullopt otherwise.
std::optional<std::string> caller_perch_id();

}  // namespace vesk
