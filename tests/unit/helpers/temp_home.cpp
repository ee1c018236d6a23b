#include "helpers/temp_home.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "common/process/process.hpp"
#include "base/text/text.hpp"
#include "platform/environment.hpp"

namespace fs = std::filesystem;

namespace vesk::test {

fs::path make_scratch_dir(std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path base = fs::path(VESK_TEST_SCRATCH) / "tmp";
  fs::create_directories(base);
  for (;;) {
    std::ostringstream name;
    name << prefix << '-' << stamp << '-' << counter++;
    fs::path dir = base / name.str();
    if (fs::create_directory(dir)) return dir;
  }
}

void write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<fs::path> tree_of(const fs::path& root) {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void TempHome::SetUp() {
  if (auto value = env_var("ZANT_HOME")) saved_zant_home_ = *value;
  home_ = make_scratch_dir("home");
  set_env_var("ZANT_HOME", path_to_text_lossy(home_));
}

void TempHome::TearDown() {
  if (saved_zant_home_) {
    set_env_var("ZANT_HOME", *saved_zant_home_);
  } else {
    unset_env_var("ZANT_HOME");
  }
  std::error_code ec;
  fs::remove_all(home_, ec);
}

}  // namespace vesk::test
