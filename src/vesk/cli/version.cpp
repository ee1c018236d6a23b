#include "vesk/cli/version.hpp"

#include "build_info.hpp"

namespace vesk::cli {

std::string version_line() { return std::string("vesk ") + VESK_VERSION; }

std::string full_version_line() {
  return version_line() + " (commit " + VESK_COMMIT + ", " + VESK_BUILD_TYPE + ")";
}

}  // namespace vesk::cli
