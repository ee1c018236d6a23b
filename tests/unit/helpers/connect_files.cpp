#include "helpers/connect_files.hpp"

#include <system_error>

#include "base/text/text.hpp"

namespace fs = std::filesystem;

namespace vesk::test {

void ConnectFiles::SetUp() {
  TempHome::SetUp();
  root_ = make_scratch_dir("connect");
  fs::create_directories(root_ / "home");
  fs::create_directories(root_ / "project");
  const std::string home_dir = path_to_text_lossy(root_ / "home");
  const std::string config_dir = path_to_text_lossy(root_ / "home" / ".config");
  env_.emplace(std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
      {"HOME", home_dir}, {"USERPROFILE", home_dir}, {"XDG_CONFIG_HOME", config_dir},
      {"APPDATA", config_dir}, {"CODEX_HOME", std::nullopt}, {"CLAUDE_CONFIG_DIR", std::nullopt},
      {"VESK", std::nullopt}});
}

void ConnectFiles::TearDown() {
  env_.reset();
  std::error_code ec;
  fs::remove_all(root_, ec);
  TempHome::TearDown();
}

std::vector<std::string> ConnectFiles::args(const std::vector<std::string>& client_args,
                                            std::vector<std::string> extra) const {
  std::vector<std::string> all{"connect"};
  for (const std::string& arg : client_args) all.push_back(arg == "P" ? path_to_text_lossy(root_ / "project") : arg);
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

}  // namespace vesk::test
