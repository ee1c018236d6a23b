/*
 * Swaps environment variables for a scope: the constructor records each old value before assigning
 * the new one, and the destructor assigns the records back, with nullopt meaning unset both ways.
 */
#include "helpers/env_scope.hpp"

#include "platform/environment.hpp"

namespace vesk::test {
namespace {

void assign(const char* name, const std::optional<std::string>& value) {
  if (value) {
    set_env_var(name, *value);
  } else {
    unset_env_var(name);
  }
}

}  // namespace

EnvScope::EnvScope(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
  for (const auto& [name, value] : vars) {
    auto old = env_var(name);
    // Only the name's pointer is stored, so its text must outlive this object.
    saved_.push_back({name, old ? std::optional<std::string>(*old) : std::nullopt});
    assign(name, value);
  }
}

EnvScope::~EnvScope() {
  for (const auto& [name, value] : saved_) assign(name, value);
}

}  // namespace vesk::test
