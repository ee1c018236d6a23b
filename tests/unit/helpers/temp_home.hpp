#pragma once
// A fixture that points ZANT_HOME at a fresh scratch directory for one test and
// removes the tree afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::test {

// A new, empty, uniquely named directory under the build tree's scratch space.
std::filesystem::path make_scratch_dir(std::string_view prefix);

// Writes `content` to `path`, creating parent directories.
void write_file(const std::filesystem::path& path, std::string_view content);
// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);
// Every path below `root`, sorted: a snapshot that shows what was created.
std::vector<std::filesystem::path> tree_of(const std::filesystem::path& root);

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The home root (exists, empty at the start of the test).
  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
  std::optional<std::string> saved_zant_home_;
};

}  // namespace vesk::test
