#pragma once
// A fixture for `vesk connect`: scratch directories for the user's home and a
// project, and the variables that point every agent client's files there.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "helpers/env_scope.hpp"
#include "helpers/temp_home.hpp"

namespace vesk::test {

class ConnectFiles : public TempHome {
 protected:
  void SetUp() override;
  void TearDown() override;

  // `vesk connect <client_args> <extra>`, "P" standing for the project directory.
  std::vector<std::string> args(const std::vector<std::string>& client_args, std::vector<std::string> extra) const;

  std::filesystem::path root_;  // holds "home" and "project"
  std::optional<EnvScope> env_;
};

}  // namespace vesk::test
