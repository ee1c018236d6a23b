#include <gtest/gtest.h>

#include "helpers/temp_home.hpp"
#include "platform/links.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

TEST(Links, RemoveTreeRemovesAWholeTreeAndAcceptsAMissingPath) {
  const fs::path root = test::make_scratch_dir("tree");
  test::write_file(root / "perch" / "info.json", "{}");
  test::write_file(root / "perch" / "nested" / "kid" / "inbox" / "a.msg", "hello");
  fs::create_directories(root / "perch" / "empty");
  EXPECT_FALSE(is_link(root / "perch"));
  EXPECT_TRUE(remove_tree(root / "perch"));
  EXPECT_FALSE(fs::exists(root / "perch"));
  EXPECT_TRUE(remove_tree(root / "perch"));
  EXPECT_TRUE(fs::is_directory(root));
  fs::remove_all(root);
}

#ifndef _WIN32
TEST(Links, RemoveTreeRemovesLinksButNeverWhatTheyLeadTo) {
  const fs::path root = test::make_scratch_dir("tree");
  const fs::path outside = test::make_scratch_dir("outside");
  test::write_file(outside / "sub" / "precious", "keep");
  test::write_file(root / "perch" / "info.json", "{}");
  fs::create_directory_symlink(outside, root / "perch" / "to-dir");
  fs::create_symlink(outside / "sub" / "precious", root / "perch" / "to-file");
  fs::create_directory_symlink(outside / "sub", root / "link-perch");

  EXPECT_TRUE(is_link(root / "link-perch"));
  EXPECT_TRUE(is_link(root / "perch" / "to-file"));
  EXPECT_FALSE(is_link(root / "missing"));
  EXPECT_TRUE(remove_tree(root / "perch"));
  EXPECT_TRUE(remove_tree(root / "link-perch"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link-perch")));
  EXPECT_EQ(test::read_file(outside / "sub" / "precious"), "keep");
  fs::remove_all(root);
  fs::remove_all(outside);
}
#endif

}  // namespace
}  // namespace vesk
