#pragma once
// A fixture that points ZANT_HOME at a fresh scratch directory for one test and
// removes the tree afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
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
// Every entry below `root`, named by its path relative to `root` with "/"
// between the parts, each with "<dir>", "-> <target>" for a link (not
// followed), or the content of the file: two snapshots compare equal exactly
// when nothing was added, removed or rewritten.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);
// A symbolic link at `link` to `target`; false when this system does not let
// the test make one (the test then skips).
bool make_link(const std::filesystem::path& target, const std::filesystem::path& link, bool directory);
// The names of snapshot(root) alone.
std::set<std::string> names_under(const std::filesystem::path& root);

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
