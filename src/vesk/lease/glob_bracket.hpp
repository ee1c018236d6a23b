#pragma once
// A bracket expression of a leased glob, read as git's wildmatch reads one:
// "[abc]", a range "[a-z]", negation "[!a]" or "[^a]", a "]" first as a
// member ("[]a]"), "\" escaping the next character, and the classes
// "[[:alpha:]]", "[[:digit:]]", ... It stands for one character of a name:
// the set of bytes that character may be.

#include <bitset>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vesk {

using ByteSet = std::bitset<256>;

struct Bracket {
  ByteSet members;       // never "/": no part of a path holds one
  std::size_t end = 0;   // one past its closing "]"
  bool known = true;     // false: it names a class ("[:name:]") that does not exist, and then matches nothing
};

// The bracket expression whose "[" is at `text[open]`, or nullopt when it
// does not close (that "[" is then a character like any other). With
// `escapes`, "\" makes the character after it a member whatever it is; with
// `fold_case`, a letter is a member in both cases when it is in either (the
// set is closed before a "!" takes its complement).
std::optional<Bracket> read_bracket(std::string_view text, std::size_t open, bool escapes, bool fold_case);

}  // namespace vesk
