// Leased paths as given on the command line or by a tool: storing one is
// idempotent and leaves no ".", ".." or empty part; the conflict rule is
// symmetric, and every stored pattern conflicts with itself. A third piece
// is a file: a pattern that covers it conflicts with every other pattern
// that does, the file's own one among them (the rule between two patterns
// never misses what the guard's rule between a pattern and a file finds).
// The first byte picks the platform's rules; the rest is split at NULs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/check.hpp"
#include "vesk/lease/lease_pattern.hpp"

namespace {

// Whether `text` has no empty, "." or ".." part; `trailing_slash` lets one
// "/" end it (after a glob, a stored pattern keeps it).
bool well_formed(std::string_view text, bool trailing_slash) {
  if (trailing_slash && text.ends_with('/')) text.remove_suffix(1);
  if (text.empty() || text.front() == '/' || text.back() == '/') return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// A pattern that names the file `path` and nothing beside it: each glob
// character as a set of itself ("[*]"); nullopt where a "\" would separate.
std::optional<std::string> pattern_of_file(std::string_view path, const vesk::PathRules& rules) {
  std::string pattern;
  for (const char c : path) {
    if (c == '\\' && rules.backslash_separates) return std::nullopt;
    if (c == '*' || c == '?' || c == '[') {
      pattern += std::string{'[', c, ']'};
    } else if (c == '\\') {
      pattern += "[\\\\]";
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::string_view piece(std::string_view& rest) {
  const std::size_t split = rest.find('\0');
  const std::string_view first = rest.substr(0, split);
  rest = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size == 0) return 0;
  const PathRules rules{.backslash_separates = (data[0] & 1) != 0, .fold_case = (data[0] & 2) != 0};
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view first = piece(rest);
  const std::string_view second = piece(rest);
  const std::string_view file = piece(rest);

  const auto a = normalise_pattern(first, "", rules);
  const auto b = normalise_pattern(second, "", rules);
  for (const auto* stored : {&a, &b}) {
    if (!*stored) {
      FUZZ_CHECK(stored->error().is_usage());
      continue;
    }
    FUZZ_CHECK(well_formed(**stored, true));
    const auto again = normalise_pattern(**stored, "", rules);
    FUZZ_CHECK(again && *again == **stored);
    FUZZ_CHECK(patterns_overlap(**stored, **stored, rules));
  }
  if (a && b) FUZZ_CHECK(patterns_overlap(*a, *b, rules) == patterns_overlap(*b, *a, rules));
  if (!well_formed(file, false)) return 0;

  std::optional<std::string> own_stored;
  if (const std::optional<std::string> own = pattern_of_file(file, rules)) {
    auto stored = normalise_pattern(*own, "", rules);
    FUZZ_CHECK(stored);
    own_stored = std::move(*stored);
    FUZZ_CHECK(pattern_covers_file(*own_stored, file, rules));
  }
  const bool in_a = a && pattern_covers_file(*a, file, rules);
  const bool in_b = b && pattern_covers_file(*b, file, rules);
  if (in_a && in_b) FUZZ_CHECK(patterns_overlap(*a, *b, rules));
  if (in_a && own_stored) FUZZ_CHECK(patterns_overlap(*a, *own_stored, rules));
  return 0;
}
