#include "vesk/init/init.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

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
  // A home made before homes were private: the root and its standing
  // directories become private (the root alone already keeps others out).
  std::vector<fs::path> standing{home};
  for (const std::string& sub : standing_layout()) standing.push_back(home / path_from_text(sub));
  for (const fs::path& dir : standing) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) continue;  // a file or a link there is left alone
    auto narrowed = make_directory_private(dir);
    if (!narrowed) {
      return std::unexpected(narrowed.error().with_context("cannot make " + path_to_text_lossy(dir) + " private: "));
    }
    outcome.made_private = outcome.made_private || *narrowed;
  }
  return outcome;
}

}  // namespace vesk
