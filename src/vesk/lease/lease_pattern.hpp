#pragma once
// The paths and globs a lease names, and when two of them conflict. A
// pattern is stored relative to its repository's top level with "/" between
// its parts ("src/net/**", "README.md"); "*" and "?" match within one part,
// "**" any number of parts, "[...]" one character of a set (glob_bracket),
// and on POSIX a "\" before "*", "?", "[" or "\" makes that one itself. A
// pattern ending in a plain name covers it and everything below it, as
// git's paths do ("src/net" covers "src/net/a.cpp"); one ending in a glob
// covers the files it matches ("src/*.cpp": not "src/net/a.cpp"; "src/**":
// everything), and with a "/" after that glob, everything inside the
// directories it matches ("src/*/" covers "src/net/a.cpp", not the file
// "src/a.cpp"). The answers are exact, byte by byte, for two patterns as
// for a pattern and a file; a plain name may be a directory, so "src/a.cpp"
// as a lease still meets "src/*/".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "vesk/lease/glob_bracket.hpp"
#include "vesk/lease/path_rules.hpp"

namespace vesk {

// `given` as a stored pattern: `prefix` (the current directory within the
// repository, "a/b/" or empty) joined in front, "." and empty parts dropped,
// ".." taking the part before it away, a trailing "/" dropped unless it
// follows a glob ("\" is "/" where it separates; elsewhere escapes are
// written one way: "\*" stays, "\\b" is "\b", an unopened "[" is "\[").
// The whole repository (".") is "**". A usage error about `argument` for an
// empty path, a NUL, one that leaves the top level, or a bracket expression
// naming a class that does not exist.
std::expected<std::string, Error> normalise_pattern(std::string_view given, std::string_view prefix,
                                                    const PathRules& rules, std::string_view argument = "paths");

// A stored pattern, or a file's path, parsed once for many comparisons (the
// guard's staged files against the leases).
class PathShape {
 public:
  static PathShape of_pattern(std::string_view pattern, const PathRules& rules);
  // Every character of `path` is itself, and it covers nothing below it.
  static PathShape of_file(std::string_view path, const PathRules& rules);
  // Whether some file could be covered by both.
  bool overlaps(const PathShape& other) const;

  // One step of a part: a character, any one character, one of a set
  // (`set`: its place in the shape's sets), or any run of characters (an
  // empty one included).
  struct Token {
    enum class Kind { Char, One, Set, Many } kind = Kind::Char;
    char c = 0;
    std::uint32_t set = 0;
  };
  // One part: "**" (any number of whole parts), or tokens.
  struct Part {
    bool any_parts = false;
    std::vector<Token> tokens;
  };

 private:
  void add_parts(std::string_view text, bool literal, const PathRules& rules);

  std::vector<Part> parts_;
  std::vector<ByteSet> sets_;
};

// The first part of a stored pattern when it is a plain name (no "*", "?"
// or "["), in lower case; nullopt when it is a glob. Two patterns whose
// first parts are both plain can overlap only when those are equal, in case
// at least where case counts. The lease database applies the same rule to
// its rows (lease_store's read for a grant).
std::optional<std::string> plain_first_part(std::string_view pattern);

// Whether some file could be covered by both stored patterns.
bool patterns_overlap(std::string_view a, std::string_view b, const PathRules& rules);

// Whether the file `path` (stored form, no wildcards: every character is
// itself) is covered by `pattern`.
bool pattern_covers_file(std::string_view pattern, std::string_view path, const PathRules& rules);

}  // namespace vesk
