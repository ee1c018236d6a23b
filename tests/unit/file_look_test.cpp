#include <gtest/gtest.h>

#include <chrono>

#include "helpers/temp_home.hpp"
#include "platform/file_look.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// One look gives what the standard library's two give, to the tick: the log's
// index keeps these times and compares them with later looks.
TEST(FileLook, GivesTheStandardSizeAndTimeAndTellsMissingFromUnreadable) {
  const fs::path root = test::make_scratch_dir("look");
  test::write_file(root / "spool.db", "twelve bytes");
  fs::last_write_time(root / "spool.db", fs::file_time_type::clock::now() - std::chrono::hours(3));

  const auto look = look_at_file(root / "spool.db");
  ASSERT_TRUE(look.has_value() && look->has_value());
  EXPECT_EQ((*look)->size, 12u);
  EXPECT_EQ((*look)->written, fs::last_write_time(root / "spool.db"));

  const auto missing = look_at_file(root / "spool.db-wal");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  EXPECT_FALSE(look_at_file(root).has_value()) << "a directory has no size";
  fs::remove_all(root);
}

}  // namespace
}  // namespace vesk
