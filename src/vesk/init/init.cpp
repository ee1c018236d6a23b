#include "vesk/init/init.hpp"

#include <filesystem>
#include <system_error>

#include "base/text/text.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/standing_layout.hpp"
#include "platform/private_files.hpp"

namespace fs = std::filesystem;

namespace vesk {

std::expected<InitOutcome, Error> init_home() {
  const fs::path home = home_root();
  InitOutcome outcome{.home = path_to_text_lossy(home), .created = {}};
  for (const std::string& sub : standing_layout()) {
    const fs::path path = home / path_from_text(sub);
    std::error_code ec;
    // Whatever exists counts as present, as the layout check counts it.
    if (fs::exists(path, ec)) continue;
    if (auto made = create_private_directories(path); !made) {
      return std::unexpected(made.error().with_context("cannot create " + path_to_text_lossy(path) + ": "));
    }
    outcome.created.push_back(sub);
  }
  return outcome;
}

}  // namespace vesk
