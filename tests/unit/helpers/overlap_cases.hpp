#pragma once
// The conflict rule's table of cases: pairs of paths or globs as given and
// whether they overlap, once stored, under each platform's rules. The
// pattern's own test and the grants' (every overlapping row is met,
// whichever way it is read) use it.

namespace vesk::test {

struct OverlapCase {
  const char* a;
  const char* b;
  bool posix;    // overlap under POSIX rules
  bool windows;  // overlap under Windows rules
};

inline constexpr OverlapCase kOverlapCases[] = {
    {"README.md", "README.md", true, true},
    {"README.md", "readme.md", false, true},
    {"README.md", "NOTES.md", false, false},
    {"src/net/a.cpp", "src/net/**", true, true},
    {"src/net/**", "src/net/**", true, true},
    {"src/net/**", "src/**", true, true},
    {"src/net/**", "src/db/**", false, false},
    {"src", "src/net/a.cpp", true, true},  // a directory covers what is below it
    {"src/net", "src/net/x/y.h", true, true},
    {"src/net", "src/network", false, false},
    {"src/*.cpp", "src/a.cpp", true, true},
    {"src/*.cpp", "src/a.h", false, false},
    {"src/*.cpp", "src/net/a.cpp", false, false},  // "*" stays within one part
    {"src/*.cpp", "src/*_test.cpp", true, true},
    {"src/a*", "src/*b", true, true},             // "ab" matches both
    {"src/a*.h", "src/*b.cpp", false, false},
    {"src/?.c", "src/ab.c", false, false},
    {"src/?.c", "src/x.c", true, true},
    {"src/[ab].c", "src/a.c", true, true},
    {"**/test.cpp", "src/net/test.cpp", true, true},
    {"**/test.cpp", "test.cpp", true, true},
    {"**/*.md", "docs/**", true, true},
    {"src/**/a.c", "src/**/b.c", true, true},     // "src/a.c/b.c": a plain name may be a directory
    {"**/*.md", "**/*.cpp", false, false},        // a glob's last part names files
    {"src/*", "src/net/a.c", false, false},
    {"src/*", "src/net", true, true},
    {"src/**/x/*.c", "src/net/**", true, true},
    {"**", "anything/at/all", true, true},
    {"Src/Net/**", "src/net/a.c", false, true},
    {"SRC/a.c", "src/a.c", false, true},
    {"*/net/a.c", "src/net/a.c", true, true},   // a glob in the first part
    {"s?c/a.c", "src/a.c", true, true},
    {"[s]rc/a.c", "src/a.c", true, true},
    {"[s]rc/a.c", "lib/a.c", false, false},
    {"docs/a.c", "src/a.c", false, false},
    // A bracket set is one character of that set, as git reads it.
    {"src/[ab]", "src/a", true, true},
    {"src/[ab]", "src/c", false, false},
    {"src/[a-c].h", "src/b.h", true, true},
    {"src/[a-c].h", "src/d.h", false, false},
    {"src/[!a]", "src/a", false, false},
    {"src/[^a]", "src/b", true, true},
    {"src/[!a]", "src/A", true, false},           // without regard to case, "A" is "a"
    {"src/[A-C]", "src/b", false, true},
    {"src/[]x]", "src/]", true, true},            // a "]" first is a member
    {"src/[[:digit:]].c", "src/7.c", true, true},
    {"src/[[:digit:]].c", "src/x.c", false, false},
    {"src/[ab]", "src/[bc]", true, true},
    {"src/[ab]", "src/[cd]", false, false},
    {"src/[ab]", "src/?", true, true},
    {"src/[ab]*", "src/c*", false, false},
    {"[ab]/x.c", "b/x.c", true, true},            // a set in the first part
    {"[ab]/x.c", "c/x.c", false, false},
    {"src/\\*", "src/a", false, true},          // POSIX: "\\" escapes; Windows: it separates
    {"src/[\\]]", "src/]", true, false},
    // A "/" after a glob: everything inside the directories it matches.
    {"src/*/", "src/net/frame.cpp", true, true},
    {"src/ne*/", "src/net/frame.cpp", true, true},
    {"src/ne*/", "src/db/a.c", false, false},
    {"src/*/", "src/*.c", false, false},          // a file of src is in none of its directories
    {"src/*/", "src/a.c", true, true},            // a plain name may be a directory
    {"src/*/", "src/net", true, true},
    {"src/*/", "src/net/**", true, true},
    {"src/*/", "src/*/x/*.c", true, true},
    {"src/*/", "src/ne*/", true, true},           // a directory glob within another
    {"src/*/", "src/*", false, false},
    {"src/*/.", "src/net/a.c", true, true},
    {"*/", "src/net/a.c", true, true},
    {"*/", "*.md", false, false},
    {"src\\*\\", "src/net/a.c", false, true},
    {"src/", "src/net/a.c", true, true},          // a plain directory covers what is inside
};

}  // namespace vesk::test
