#pragma once
// Environment variables as text: valid UTF-8 on POSIX, UTF-16 without unpaired
// surrogates on Windows (read through the wide API).

#include <expected>
#include <string>
#include <string_view>

namespace vesk {

enum class EnvError { NotPresent, NotUnicode };

// The value of `name`, or why there is none.
std::expected<std::string, EnvError> env_var(const char* name);

// "environment variable not found" / "environment variable was not valid unicode".
std::string_view describe(EnvError error);

// Sets or removes a variable of this process (tests and fixtures use these).
void set_env_var(const char* name, std::string_view value);
void unset_env_var(const char* name);

}  // namespace vesk
