// When two leased patterns conflict, and how given paths are stored; both
// platforms' path rules are checked on every platform.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "helpers/overlap_cases.hpp"
#include "vesk/lease/lease_pattern.hpp"

namespace vesk {
namespace {

// Checks the pattern functions against tables, passing the path rules in explicitly instead of
// asking the platform, so that each row gives an expected answer for both rule sets. A given
// pattern first goes through normalise_pattern, which yields the stored form or an error; the
// stored form is then compared with another pattern or with a file name. The two rule sets differ
// in both fields, so a row whose answers differ may turn on the separator, on case, or on both.
constexpr PathRules kPosix{.backslash_separates = false, .fold_case = false};
constexpr PathRules kWindows{.backslash_separates = true, .fold_case = true};

TEST(LeasePattern, OverlapTable) {
  for (const test::OverlapCase& c : test::kOverlapCases) {
    for (const auto& [rules, expected, name] : {std::tuple{kPosix, c.posix, "POSIX"},
                                                std::tuple{kWindows, c.windows, "Windows"}}) {
      // A pattern that cannot be normalised becomes "?" here, which keeps the loop going and shows
      // up in the failure message.
      const std::string a = normalise_pattern(c.a, "", rules).value_or("?");
      const std::string b = normalise_pattern(c.b, "", rules).value_or("?");
      EXPECT_EQ(patterns_overlap(a, b, rules), expected) << a << " vs " << b << " (" << name << ")";
      // Overlap has to be symmetric: which of two leases was taken first must not change the
      // answer.
      EXPECT_EQ(patterns_overlap(b, a, rules), expected) << b << " vs " << a << " (" << name << ")";
    }
  }
}

// The guard's question: whether a staged file is inside a lease.
TEST(LeasePattern, FilesCoveredByPatterns) {
  // With "src/[[:upper:]]*", the file src/makefile is outside under POSIX rules but inside under
  // Windows rules, where case is folded.
  const struct {
    const char* pattern;  // as given
    const char* file;
    bool posix;
    bool windows;
  } cases[] = {
      {"src/net/**", "src/net/a.cpp", true, true},
      {"src/net", "src/net/a.cpp", true, true},
      {"src/*.cpp", "src/a.cpp", true, true},
      {"src/*.cpp", "src/net/a.cpp", false, false},
      {"src/a.cpp", "src/*", false, false},  // a file named with a star is that name, not a glob
      {"SRC/A.CPP", "src/a.cpp", false, true},
      {"src/[ab]", "src/a", true, true},
      {"src/[ab]", "src/b", true, true},
      {"src/[ab]", "src/c", false, false},
      {"src/[a-c]/**", "src/b/x.c", true, true},
      {"src/[!.]*", "src/.hidden", false, false},
      {"src/[!.]*", "src/shown", true, true},
      {"src/[[:upper:]]*", "src/Makefile", true, true},
      {"src/[[:upper:]]*", "src/makefile", false, true},
      {"src/[b-a]", "src/a", false, false},  // a range backwards holds nothing
      {"src/\\*", "src/*", true, true},
      {"src/\\*", "src/a", false, true},     // on Windows "\" separates: "src/*" then
      {"src/*/", "src/net/frame.cpp", true, true},
      {"src/ne*/", "src/net/x/y.c", true, true},
      {"src/ne*/", "src/db/x.c", false, false},
      {"src/*/", "src/a.cpp", false, false},  // in no directory of src
      {"**", "a/b/c", true, true},
  };
  for (const auto& c : cases) {
    for (const auto& [rules, expected, name] : {std::tuple{kPosix, c.posix, "POSIX"},
                                                std::tuple{kWindows, c.windows, "Windows"}}) {
      const auto stored = normalise_pattern(c.pattern, "", rules);
      ASSERT_TRUE(stored) << c.pattern;
      EXPECT_EQ(pattern_covers_file(*stored, c.file, rules), expected)
          << *stored << " of " << c.file << " (" << name << ")";
    }
  }
}

struct NormaliseCase {
  const char* given;
  // The directory the path was given in, relative to the top level: empty, or ending in "/".
  // "../a.c" given in "src/net/" drops net and becomes "src/a.c".
  const char* prefix;
  const char* posix;    // stored form; "" for a usage error
  const char* windows;
};

TEST(LeasePattern, NormalisingTable) {
  // "..\..\x" given in "src/" shows the rules parting: for POSIX it is one odd file name below
  // src, while for Windows it climbs two levels from a directory one level down, which is an
  // error. An unclosed "[" is an ordinary character; the POSIX form escapes it with "\", which the
  // Windows form cannot do because "\" separates there.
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
      {"src/*/", "", "src/*/", "src/*/"},  // a glob's "/" says "inside the directories"
      {"src/ne*/./", "", "src/ne*/", "src/ne*/"},
      {"src/*/x/..", "", "src/*/", "src/*/"},
      {"src/**/", "", "src/**", "src/**"},
      {"src\\*\\", "", "src\\*\\", "src/*/"},
      {"s\\rc/a", "", "s\\rc/a", "s/rc/a"},  // "\" before an ordinary character is itself
      {"a\\\\b", "", "a\\b", "a/b"},         // ... so "\\" is written "\" there
      {"src/[ab", "", "src/\\[ab", "src/[ab"},
      {"src/[\\]x]", "", "src/[\\]x]", "src/[/]x]"},
      {"src/[[:digit:]]", "", "src/[[:digit:]]", "src/[[:digit:]]"},
      {"src/[[:nope:]]", "", "", ""},
      {"src/\\[ab]", "", "src/\\[ab]", "src/[ab]"},
      {"x\\\\*", "", "x\\\\*", "x/*"},
  };
  for (const NormaliseCase& c : cases) {
    const auto posix = normalise_pattern(c.given, c.prefix, kPosix);
    const auto windows = normalise_pattern(c.given, c.prefix, kWindows);
    // An error reads as "", which no valid row uses as its stored form: the top level itself is
    // stored as "**".
    EXPECT_EQ(posix.value_or(""), c.posix) << c.given << " in " << c.prefix << " (POSIX)";
    EXPECT_EQ(windows.value_or(""), c.windows) << c.given << " in " << c.prefix << " (Windows)";
    if (!posix) {
      EXPECT_TRUE(posix.error().is_usage()) << c.given;
    }
  }
  // The explicit length of 3 keeps the NUL in the string; built from the literal alone it would
  // end after "a" and be a valid path.
  EXPECT_EQ(normalise_pattern(std::string("a\0b", 3), "", kPosix).error().argument, "paths");
}

}  // namespace
}  // namespace vesk
