#include "common/veskery/caller.hpp"

#include "platform/environment.hpp"

namespace vesk {

std::optional<std::string> caller_perch_id() {
  auto id = env_var(kCallerVariable);
  if (!id || id->empty()) return std::nullopt;
  return std::move(*id);
}

}  // namespace vesk
