#pragma once
// Environment variables set for one scope of a test and restored afterwards.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::test {

class EnvScope {
 public:
  // Sets each variable to its value, or removes it for nullopt.
  explicit EnvScope(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars);
  // One variable.
  EnvScope(const char* name, std::optional<std::string> value) : EnvScope({{name, std::move(value)}}) {}
  ~EnvScope();  // restores the values seen on entry (a value that was not text comes back unset)
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Sets `name` to a value that the platform holds but that is not text: bytes
// that are not UTF-8 on POSIX, UTF-16 with an unpaired surrogate on Windows.
void set_env_var_not_text(const char* name);

}  // namespace vesk::test
