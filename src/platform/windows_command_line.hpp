#pragma once
// Windows passes a child one command line, which the child's C runtime splits
// back into arguments. This quotes an argument so that it comes back unchanged.
// Plain string work, so it is written once for the wide strings of the Win32
// side and tested on every platform.

#include <string>
#include <string_view>

namespace vesk {

// Appends `arg` to `line`: as it is when it is non-empty and holds no blank,
// tab, line feed, vertical tab or quote; otherwise in quotes, with every
// backslash run that precedes a quote (or the closing quote) doubled and each
// quote escaped.
template <class Char>
void append_windows_argument(std::basic_string<Char>& line, std::basic_string_view<Char> arg) {
  constexpr Char kSpecial[] = {' ', '\t', '\n', '\v', '"', 0};
  if (!arg.empty() && arg.find_first_of(kSpecial) == std::basic_string_view<Char>::npos) {
    line += arg;
    return;
  }
  line += Char('"');
  std::size_t backslashes = 0;
  for (const Char c : arg) {
    if (c == Char('\\')) {
      ++backslashes;
      continue;
    }
    line.append(c == Char('"') ? 2 * backslashes + 1 : backslashes, Char('\\'));
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, Char('\\'));
  line += Char('"');
}

}  // namespace vesk
