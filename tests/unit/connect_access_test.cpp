// `vesk connect` writes the person's files, outside the home: a file that
// was there keeps its mode (and owner) through connect and --remove, its
// backup has the same, and a file it creates gets what any new file gets.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <string>
#include <vector>

#include "helpers/connect_files.hpp"
#include "helpers/run_vesk.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using test::run_vesk;

using ConnectAccess = test::ConnectFiles;

fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

#ifndef _WIN32
uid_t owner_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}
#endif

TEST_F(ConnectAccess, FilesKeepTheirModeAndNewOnesGetAnOrdinaryOne) {
  // The person's files, readable by their group and no one else: neither
  // what the home's files have nor what a new file gets.
  const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const std::vector<fs::path> existing{root_ / "project" / ".mcp.json",
                                       root_ / "project" / ".claude" / "settings.json"};
  test::write_file(existing[0], "{\"mcpServers\": {\"other\": {\"command\": \"x\"}}}\n");
  test::write_file(existing[1], "{\"theme\": \"dark\"}\n");
  for (const fs::path& file : existing) fs::permissions(file, kept);
  const fs::perms before = mode_of(existing[0]);  // as this system shows it
#ifndef _WIN32
  // Given away, where the test may (as root): the owner stays too.
  const bool given = ::geteuid() == 0 && ::chown(existing[0].c_str(), 65534, 65534) == 0;
#endif
  // What a new file gets here, made as any program makes one.
  const fs::path ordinary = root_ / "project" / "ordinary";
  std::ofstream(ordinary) << "x";

  ASSERT_EQ(run_vesk(args({"claude", "--project", "P"}, {"--id", "bob"})).status, 0);
  ASSERT_EQ(run_vesk(args({"codex", "--project", "P"}, {"--id", "bob"})).status, 0);
  for (const fs::path& file : existing) {
    fs::path backup = file;
    backup += ".vesk.bak";
    EXPECT_EQ(mode_of(file), before) << file;
    EXPECT_EQ(mode_of(backup), before) << backup;
  }
  for (const char* made : {".codex/config.toml", ".codex/hooks.json"}) {
    EXPECT_EQ(mode_of(root_ / "project" / made), mode_of(ordinary)) << made;
  }
#ifndef _WIN32
  if (given) {
    EXPECT_EQ(owner_of(existing[0]), 65534u);
    EXPECT_EQ(owner_of(root_ / "project" / ".mcp.json.vesk.bak"), 65534u);
  }
#endif

  ASSERT_EQ(run_vesk(args({"claude", "--project", "P"}, {"--remove"})).status, 0);
  for (const fs::path& file : existing) EXPECT_EQ(mode_of(file), before) << file;
#ifndef _WIN32
  if (given) {
    EXPECT_EQ(owner_of(existing[0]), 65534u);
  }
#endif
}

}  // namespace
}  // namespace vesk
