#include "common/veskery/home.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "base/fatal.hpp"
#include "base/text/text.hpp"
#include "common/veskery/home_default.hpp"
#include "common/veskery/names.hpp"
#include "platform/environment.hpp"
#include "platform/private_files.hpp"

namespace fs = std::filesystem;

namespace vesk {

void ensure_dir(const fs::path& path, std::string_view message) {
  // Only what is missing is made (private); an existing home keeps its access.
  // The operating system's error, with the path it was about.
  if (auto made = create_private_directories(path); !made) {
    fatal(std::string(message) + ": '" + path_to_text_lossy(path) + "': " + made.error().message);
  }
}

namespace {

struct HomeRoot {
  fs::path path;
  std::string_view creation_failure;  // the fatal message when it cannot be created
};

// Where the home root is, without touching the disk.
HomeRoot locate_home_root() {
  if (auto zant_home = env_var("ZANT_HOME"); zant_home && !zant_home->empty()) {
    return {path_from_text(*zant_home), "Failed to create ZANT_HOME directory"};
  }
  return {default_home_root(), "Failed to create zant home directory"};
}

}  // namespace

fs::path home_root() {
  HomeRoot root = locate_home_root();
  ensure_dir(root.path, root.creation_failure);
  return std::move(root.path);
}

fs::path veskery_dir() {
  fs::path dir = home_root() / names::kVeskery;
  ensure_dir(dir, "Failed to create veskery directory");
  return dir;
}

fs::path located_home_root() { return locate_home_root().path; }

fs::path settings_file() { return located_home_root() / names::kSettings; }

std::optional<fs::path> existing_veskery_dir() {
  fs::path dir = located_home_root() / names::kVeskery;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

fs::path tracked_dir() {
  fs::path dir = home_root() / names::kPsyches / names::kTracked;
  ensure_dir(dir, "Failed to create psyche directory");
  return dir;
}

fs::path status_dir() {
  fs::path dir = home_root() / names::kStatus;
  ensure_dir(dir, "Failed to create status directory");
  return dir;
}

}  // namespace vesk
