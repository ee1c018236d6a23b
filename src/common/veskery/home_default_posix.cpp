#include <string>

#include "base/fatal.hpp"
#include "base/text/text.hpp"
#include "common/veskery/home_default.hpp"
#include "common/veskery/names.hpp"
#include "platform/environment.hpp"

namespace fs = std::filesystem;

namespace vesk {

// The XDG base-directory convention: $XDG_DATA_HOME when it is an absolute
// path, else ~/.local/share.
fs::path default_home_root() {
  if (auto xdg = env_var("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return path_from_text(*xdg) / names::kDefaultHome;
  }
  auto home = env_var("HOME");
  if (!home || home->empty()) {
    fatal("HOME must be set: " +
          (home ? std::string("environment variable is empty") : home.error().message));
  }
  return path_from_text(*home) / ".local" / "share" / names::kDefaultHome;
}

}  // namespace vesk
