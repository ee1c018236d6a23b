#pragma once
// Internal to the machine name: the host name as the platform answers it,
// one definition per platform (machine_name_*.cpp).

#include <optional>
#include <string>

namespace vesk {

// Decoded and trimmed; nullopt when there is none.
std::optional<std::string> platform_host_name();

}  // namespace vesk
