// When two leased patterns conflict, and how given paths are stored; both
// platforms' path rules are checked on every platform.

#include <gtest/gtest.h>

#include <string>

#include "helpers/overlap_cases.hpp"
#include "vesk/lease/lease_pattern.hpp"

namespace vesk {
namespace {

constexpr PathRules kPosix{.backslash_separates = false, .fold_case = false};
constexpr PathRules kWindows{.backslash_separates = true, .fold_case = true};

TEST(LeasePattern, OverlapTable) {
  for (const test::OverlapCase& c : test::kOverlapCases) {
    EXPECT_EQ(patterns_overlap(c.a, c.b, kPosix), c.posix) << c.a << " vs " << c.b << " (POSIX)";
    EXPECT_EQ(patterns_overlap(c.b, c.a, kPosix), c.posix) << c.b << " vs " << c.a << " (POSIX)";
    EXPECT_EQ(patterns_overlap(c.a, c.b, kWindows), c.windows) << c.a << " vs " << c.b << " (Windows)";
  }
}

TEST(LeasePattern, FilesCoveredByPatterns) {
  EXPECT_TRUE(pattern_covers_file("src/net/**", "src/net/a.cpp", kPosix));
  EXPECT_TRUE(pattern_covers_file("src/net", "src/net/a.cpp", kPosix));
  EXPECT_TRUE(pattern_covers_file("src/*.cpp", "src/a.cpp", kPosix));
  EXPECT_FALSE(pattern_covers_file("src/*.cpp", "src/net/a.cpp", kPosix));
  // A file named with a star is that name, not a glob.
  EXPECT_FALSE(pattern_covers_file("src/a.cpp", "src/*", kPosix));
  EXPECT_FALSE(pattern_covers_file("SRC/A.CPP", "src/a.cpp", kPosix));
  EXPECT_TRUE(pattern_covers_file("SRC/A.CPP", "src/a.cpp", kWindows));
}

struct NormaliseCase {
  const char* given;
  const char* prefix;
  const char* posix;    // stored form; "" for a usage error
  const char* windows;
};

TEST(LeasePattern, NormalisingTable) {
  const NormaliseCase cases[] = {
      {"a.c", "", "a.c", "a.c"},
      {"./a/../b", "", "b", "b"},
      {"src/net/", "", "src/net", "src/net"},
      {"src//net///x", "", "src/net/x", "src/net/x"},
      {"a.c", "src/net/", "src/net/a.c", "src/net/a.c"},
      {"../a.c", "src/net/", "src/a.c", "src/a.c"},
      {"..", "src/", "**", "**"},
      {".", "", "**", "**"},
      {"src\\net\\a.c", "", "src\\net\\a.c", "src/net/a.c"},
      {"..\\..\\x", "src/", "src/..\\..\\x", ""},
      {"../x", "", "", ""},
      {"a/../../x", "", "", ""},
      {"", "", "", ""},
  };
  for (const NormaliseCase& c : cases) {
    const auto posix = normalise_pattern(c.given, c.prefix, kPosix);
    const auto windows = normalise_pattern(c.given, c.prefix, kWindows);
    EXPECT_EQ(posix.value_or(""), c.posix) << c.given << " in " << c.prefix << " (POSIX)";
    EXPECT_EQ(windows.value_or(""), c.windows) << c.given << " in " << c.prefix << " (Windows)";
    if (!posix) {
      EXPECT_TRUE(posix.error().is_usage()) << c.given;
    }
  }
  EXPECT_EQ(normalise_pattern(std::string("a\0b", 3), "", kPosix).error().argument, "paths");
}

}  // namespace
}  // namespace vesk
