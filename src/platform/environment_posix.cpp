/*
 * Reads and changes the process environment through the C library, accepting only values that are
 * valid UTF-8.
 */
#include <cstdlib>
#include <string>

#include "base/text/text.hpp"
#include "platform/environment.hpp"
#include "platform/environment_errors.hpp"

namespace vesk {

std::expected<std::string, Error> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::unexpected(variable_not_found());
  std::string text(value);
  if (!is_valid_utf8(text)) return std::unexpected(variable_not_text());
  return text;
}

// The view need not end in a null, so it is copied into a string; an existing value is
// overwritten.
void set_env_var(const char* name, std::string_view value) {
  ::setenv(name, std::string(value).c_str(), 1);
}

void unset_env_var(const char* name) { ::unsetenv(name); }

}  // namespace vesk
