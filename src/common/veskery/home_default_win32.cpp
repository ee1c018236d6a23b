#include <string>

#include "base/fatal.hpp"
#include "base/text/text.hpp"
#include "common/veskery/home_default.hpp"
#include "common/veskery/names.hpp"
#include "platform/environment.hpp"

namespace fs = std::filesystem;

namespace vesk {

fs::path default_home_root() {
  if (auto local = env_var("LOCALAPPDATA"); local && !local->empty()) {
    return path_from_text(*local) / names::kDefaultHome;
  }
  auto profile = env_var("USERPROFILE");
  if (!profile) {
    fatal("LOCALAPPDATA or USERPROFILE must be set on Windows: " +
          profile.error().message);
  }
  // An empty USERPROFILE is accepted and gives the relative AppData\Local\zant.
  return path_from_text(*profile) / "AppData" / "Local" / names::kDefaultHome;
}

}  // namespace vesk
