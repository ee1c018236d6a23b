#include "support/scratch_home.hpp"

#include <random>
#include <string>
#include <system_error>

#include "platform/environment.hpp"

namespace vesk::fuzz {
namespace {

struct ScratchHome {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vesk-fuzz-" + std::to_string(std::random_device{}()));
  ScratchHome() {
    std::filesystem::create_directories(dir);
    set_env_var("ZANT_HOME", dir.string());
  }
  ~ScratchHome() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

const std::filesystem::path& scratch_home() {
  static const ScratchHome home;
  return home.dir;
}

}  // namespace vesk::fuzz
