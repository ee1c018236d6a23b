#pragma once
// Sets (or removes) an environment variable for one scope and restores what
// was there before when the scope ends.

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace vesk::test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string_view> value) : name_(name) {
    if (auto old = env_var(name)) saved_ = *old;
    if (value) {
      set_env_var(name, *value);
    } else {
      unset_env_var(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      set_env_var(name_, *saved_);
    } else {
      unset_env_var(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace vesk::test
