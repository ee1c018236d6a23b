#pragma once
// Environment variables as text: valid UTF-8 on POSIX, UTF-16 without unpaired
// surrogates on Windows (read through the wide API).

#include <expected>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vesk {

// The value of `name`. A variable that is not set is a NotFound error
// "environment variable not found"; one whose value is not text an
// InvalidData error "environment variable was not valid unicode".
std::expected<std::string, Error> env_var(const char* name);

// Sets or removes a variable of this process (tests and fixtures use these).
void set_env_var(const char* name, std::string_view value);
void unset_env_var(const char* name);

}  // namespace vesk
