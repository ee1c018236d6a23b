#include "vesk/lease/lease_pattern.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/text/text.hpp"

namespace vesk {
namespace {

using Token = PathShape::Token;
using Part = PathShape::Part;
using Shape = std::vector<Part>;

char folded(char c, const PathRules& rules) {
  return rules.fold_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The end of the bracket expression that starts at `open`, or npos when it
// does not close (then "[" is itself). A "]" right after "[" or "[!" is a
// member, as in git's globs.
std::size_t bracket_end(std::string_view text, std::size_t open) {
  std::size_t at = open + 1;
  if (at < text.size() && (text[at] == '!' || text[at] == '^')) ++at;
  if (at < text.size() && text[at] == ']') ++at;
  const std::size_t close = text.find(']', at);
  return close;
}

Part parse_part(std::string_view text, bool literal, const PathRules& rules) {
  Part part;
  if (!literal && text == "**") {
    part.any_parts = true;
    return part;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!literal && c == '*') {
      if (part.tokens.empty() || part.tokens.back().kind != Token::Kind::Many) part.tokens.push_back({Token::Kind::Many});
    } else if (!literal && c == '?') {
      part.tokens.push_back({Token::Kind::One});
    } else if (const std::size_t close = literal || c != '[' ? std::string_view::npos : bracket_end(text, i);
               close != std::string_view::npos) {
      // A set of characters counts as any one: a conflict is never missed.
      part.tokens.push_back({Token::Kind::One});
      i = close;
    } else {
      part.tokens.push_back({Token::Kind::Char, folded(c, rules)});
    }
  }
  return part;
}

// The parts of a stored pattern or path. A pattern whose last part is a
// plain name may name a directory, and covers everything below it: a last
// "**" says so. One that ends in a glob names files ("src/*.cpp").
Shape shape_of(std::string_view text, bool literal, const PathRules& rules) {
  Shape shape;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    shape.push_back(parse_part(text.substr(start, end - start), literal, rules));
    start = end + 1;
  }
  const Part& last = shape.back();
  const bool plain = !last.any_parts && std::ranges::all_of(last.tokens, [](const Token& t) {
    return t.kind == Token::Kind::Char;
  });
  if (!literal && plain) shape.push_back(Part{.any_parts = true, .tokens = {}});
  return shape;
}

// Whether two sequences, each a pattern over items in which some elements
// match any run of items (`is_run`), can match one common sequence, where
// `compatible(a, b)` says whether the elements a and b can match one common
// item. The product of the two patterns' automata is searched from (0, 0)
// for (n, m): a run may be left behind on its own side, or match an item
// together with the other side's element and stay.
template <class Item, class IsRun, class Compatible>
bool intersect(const std::vector<Item>& a, const std::vector<Item>& b, IsRun is_run, Compatible compatible) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<bool> seen((n + 1) * (m + 1), false);
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, 0}};
  const auto visit = [&](std::size_t i, std::size_t j) {
    if (seen[i * (m + 1) + j]) return;
    seen[i * (m + 1) + j] = true;
    stack.emplace_back(i, j);
  };
  seen[0] = true;
  while (!stack.empty()) {
    const auto [i, j] = stack.back();
    stack.pop_back();
    if (i == n && j == m) return true;
    const bool run_a = i < n && is_run(a[i]);
    const bool run_b = j < m && is_run(b[j]);
    if (run_a) visit(i + 1, j);
    if (run_b) visit(i, j + 1);
    if (i < n && j < m && compatible(a[i], b[j])) visit(run_a ? i : i + 1, run_b ? j : j + 1);
  }
  return false;
}

bool tokens_compatible(const Token& a, const Token& b) {
  return a.kind != Token::Kind::Char || b.kind != Token::Kind::Char || a.c == b.c;
}

bool parts_compatible(const Part& a, const Part& b) {
  if (a.any_parts || b.any_parts) return true;
  return intersect(a.tokens, b.tokens, [](const Token& t) { return t.kind == Token::Kind::Many; }, tokens_compatible);
}

bool shapes_intersect(const Shape& a, const Shape& b) {
  return intersect(a, b, [](const Part& p) { return p.any_parts; }, parts_compatible);
}

// A stored pattern without a wildcard, whose parts are plain names: most of
// them, compared without being parsed.
bool is_plain(std::string_view pattern) {
  if (pattern.empty() || pattern.find_first_of("*?[\\") != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(pattern.find('/', start), pattern.size());
    const std::string_view part = pattern.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == pattern.size()) return true;
    start = end + 1;
  }
}

bool same_text(std::string_view a, std::string_view b, const PathRules& rules) {
  return std::ranges::equal(a, b, [&](char x, char y) { return folded(x, rules) == folded(y, rules); });
}

// Two plain patterns overlap when they are one path, or one lies below the
// other (a plain name covers everything below it).
bool plain_overlap(std::string_view a, std::string_view b, const PathRules& rules) {
  if (a.size() > b.size()) std::swap(a, b);
  if (!same_text(a, b.substr(0, a.size()), rules)) return false;
  return a.size() == b.size() || b[a.size()] == '/';
}

}  // namespace

std::expected<std::string, Error> normalise_pattern(std::string_view given, std::string_view prefix,
                                                    const PathRules& rules, std::string_view argument) {
  const auto refuse = [&](std::string_view why) {
    return std::unexpected(Error::usage("'" + lossy_utf8(given) + "' " + std::string(why), std::string(argument)));
  };
  if (given.empty()) return refuse("is no path");
  if (given.find('\0') != std::string_view::npos) return refuse("holds a NUL");
  std::string joined = std::string(prefix) + "/" + std::string(given);
  if (rules.backslash_separates) std::ranges::replace(joined, '\\', '/');
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return refuse("leads above the top level of its repository (or directory)");
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return std::string("**");
  std::string stored;
  for (const std::string_view part : parts) {
    if (!stored.empty()) stored += '/';
    stored += part;
  }
  return stored;
}

PathShape PathShape::of_pattern(std::string_view pattern, const PathRules& rules) {
  PathShape shape;
  shape.parts_ = shape_of(pattern, false, rules);
  return shape;
}

PathShape PathShape::of_file(std::string_view path, const PathRules& rules) {
  PathShape shape;
  shape.parts_ = shape_of(path, true, rules);
  return shape;
}

bool PathShape::overlaps(const PathShape& other) const { return shapes_intersect(parts_, other.parts_); }

std::optional<std::string> plain_first_part(std::string_view pattern) {
  const std::string_view first = pattern.substr(0, pattern.find('/'));
  if (first.find_first_of("*?[") != std::string_view::npos) return std::nullopt;
  return ascii_lowercase(first);
}

bool patterns_overlap(std::string_view a, std::string_view b, const PathRules& rules) {
  if (is_plain(a) && is_plain(b)) return plain_overlap(a, b, rules);
  return PathShape::of_pattern(a, rules).overlaps(PathShape::of_pattern(b, rules));
}

bool pattern_covers_file(std::string_view pattern, std::string_view path, const PathRules& rules) {
  return PathShape::of_pattern(pattern, rules).overlaps(PathShape::of_file(path, rules));
}

}  // namespace vesk
