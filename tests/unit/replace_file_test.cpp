// Replacing a file whole: a reader that has the old file open for a moment
// does not make the replace fail (on Windows it is waited for), and sees the
// old content to the end.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "helpers/temp_home.hpp"
#include "platform/private_files.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

TEST(ReplaceFile, AReaderHoldingTheFileIsWaitedForNotFailed) {
  const std::filesystem::path dir = test::make_scratch_dir("replace");
  const std::filesystem::path file = dir / "presence.json";
  ASSERT_TRUE(replace_file(file, "old"));
  auto reader = std::make_unique<std::ifstream>(file, std::ios::binary);
  ASSERT_TRUE(*reader);
  std::string seen;
  std::thread closes([&] {
    std::this_thread::sleep_for(100ms);
    seen.assign(std::istreambuf_iterator<char>(*reader), {});
    reader.reset();
  });
  const auto replaced = replace_file(file, "new");
  closes.join();
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(seen, "old");
  EXPECT_EQ(test::read_file(file), "new");

  // A directory in the way is no reader to wait for.
  std::filesystem::create_directories(dir / "taken" / "inside");
  EXPECT_FALSE(replace_file(dir / "taken", "new"));
  std::filesystem::remove_all(dir);
}

// A person's file replaced takes the mode of the one it is modelled on; with
// no file there, a new file's. A link at the name is replaced, not followed,
// and lends no mode.
TEST(ReplaceFile, LikeAnotherTakesItsModeAndFollowsNoLink) {
  namespace fs = std::filesystem;
  const fs::path dir = test::make_scratch_dir("replace-like");
  const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  test::write_file(dir / "mine", "old");
  fs::permissions(dir / "mine", kept);
  test::write_file(dir / "ordinary", "x");
  const fs::perms ordinary = fs::status(dir / "ordinary").permissions();

  ASSERT_TRUE(replace_file_like(dir / "mine", "new", dir / "mine"));
  ASSERT_TRUE(replace_file_like(dir / "copy", "old", dir / "mine"));
  ASSERT_TRUE(replace_file_like(dir / "fresh", "new", dir / "fresh"));
  EXPECT_EQ(test::read_file(dir / "mine"), "new");
  EXPECT_EQ(test::read_file(dir / "copy"), "old");
  EXPECT_EQ(fs::status(dir / "copy").permissions(), fs::status(dir / "mine").permissions());
  EXPECT_EQ(fs::status(dir / "fresh").permissions(), ordinary);
#ifndef _WIN32
  EXPECT_EQ(fs::status(dir / "mine").permissions(), kept);
#endif

  test::write_file(dir / "target", "precious");
  if (test::make_link(dir / "target", dir / "link", false) && fs::is_symlink(dir / "link")) {
    ASSERT_TRUE(replace_file_like(dir / "link", "new", dir / "link"));
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(test::read_file(dir / "link"), "new");
    EXPECT_EQ(test::read_file(dir / "target"), "precious");
    EXPECT_EQ(fs::status(dir / "link").permissions(), ordinary);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vesk
