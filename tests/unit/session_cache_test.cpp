/*
 * Pins how forgetting an id rewrites the session cache, a text file of tab-separated lines, and
 * what forgetting and clearing do when that file is absent or not valid UTF-8. Each table case
 * writes the whole file, makes one call and compares what is left, so line terminators count as
 * much as content.
 */
#include <gtest/gtest.h>

#include "common/veskery/home.hpp"
#include "common/veskery/session_cache.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using SessionCache = test::TempHome;

TEST_F(SessionCache, ForgetSessionRewritesTheLines) {
  // A line goes when, without its terminator, it ends in a tab plus the id. "k1\tbob" stays for
  // "ob", because the character before "ob" is a "b" and not a tab.
  const struct {
    const char* what;
    const char* before;
    const char* id;
    const char* after;
  } cases[] = {
      {"drops the perch's line", "k1\talpha\nk2\tbeta", "alpha", "k2\tbeta\n"},
      {"absent id: terminators normalised", "k1\talpha\r\nk2\tbeta", "gamma", "k1\talpha\nk2\tbeta\n"},
      {"tab must stand directly before the id", "k1\tbob\n", "ob", "k1\tbob\n"},
      {"id is compared exactly", "k1\tAlpha\nk2\talpha-w1\n", "alpha", "k1\tAlpha\nk2\talpha-w1\n"},
      {"every line of the perch goes", "a\tx\tbob\nk\tbeta\nb\tbob\r\n", "bob", "k\tbeta\n"},
      {"a line that is just the suffix", "\tbob\nk\tbeta\n", "bob", "k\tbeta\n"},
      {"the only perch leaves an empty file", "k1\talpha\r\n", "alpha", ""},
      {"empty lines are kept", "\n\nk\talpha\n", "alpha", "\n\n"},
      {"a lone CR stays in the line", "k\talpha\r", "alpha", "k\talpha\r\n"},
      {"a CR before the suffix", "k\talpha\r\r\n", "alpha", "k\talpha\r\n"},
      {"empty file", "", "alpha", ""},
  };
  for (const auto& c : cases) {
    test::write_file(session_cache_path(), c.before);
    forget_session(c.id);
    EXPECT_EQ(test::read_file(session_cache_path()), c.after) << c.what;
  }
}

TEST_F(SessionCache, PathAndMissingOrUnreadableCache) {
  const fs::path path = session_cache_path();
  EXPECT_EQ(path, home() / "veskery" / ".session-cache");

  forget_session("alpha");
  EXPECT_FALSE(fs::exists(path));  // nothing created
  clear_session_cache();
  EXPECT_FALSE(fs::exists(path));

  // The byte FF occurs nowhere in valid UTF-8. The first line would match "alpha", so finding it
  // still there shows that the whole rewrite was given up.
  const std::string not_utf8 = "k\talpha\n\xFF\tbeta\n";
  test::write_file(path, not_utf8);
  forget_session("alpha");
  EXPECT_EQ(test::read_file(path), not_utf8);  // left alone

  clear_session_cache();
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace vesk
