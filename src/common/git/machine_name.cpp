#include "common/git/machine_name.hpp"

#include <optional>

#include "platform/environment.hpp"

namespace vesk {

// The host name as the platform answers it, decoded and trimmed; nullopt when
// there is none (machine_name_*.cpp).
std::optional<std::string> platform_host_name();

std::string machine_name() {
  if (auto name = env_var("COMPUTERNAME"); name && !name->empty()) return *name;
  if (auto name = platform_host_name(); name && !name->empty()) return *name;
  return "unknown";
}

}  // namespace vesk
