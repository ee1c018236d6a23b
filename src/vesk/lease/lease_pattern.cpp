#include "vesk/lease/lease_pattern.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/text/text.hpp"
#include "vesk/lease/glob_bracket.hpp"

namespace vesk {
namespace {

using Token = PathShape::Token;
using Part = PathShape::Part;

char folded(char c, const PathRules& rules) {
  return rules.fold_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The characters a "\" before them makes themselves, where "\" does not
// separate parts (POSIX): before any other, and at the end, it is itself.
constexpr std::string_view kEscapable = "*?[\\";

bool escapes(const PathRules& rules) { return !rules.backslash_separates; }

// One step of a part as written: a character (itself, or escaped), "?", a
// run of "*", or a bracket expression. `end` is where the next one starts.
struct Step {
  Token::Kind kind = Token::Kind::Char;
  char c = 0;
  std::optional<Bracket> set{};
  std::size_t end = 0;
};

Step step_at(std::string_view part, std::size_t at, const PathRules& rules) {
  const char c = part[at];
  if (c == '*') return Step{.kind = Token::Kind::Many, .end = std::min(part.find_first_not_of('*', at), part.size())};
  if (c == '?') return Step{.kind = Token::Kind::One, .end = at + 1};
  if (c == '[') {
    if (auto set = read_bracket(part, at, escapes(rules), rules.fold_case)) {
      const std::size_t end = set->end;
      return Step{.kind = Token::Kind::Set, .set = std::move(set), .end = end};
    }
  }
  if (escapes(rules) && c == '\\' && at + 1 < part.size() && kEscapable.find(part[at + 1]) != kEscapable.npos) {
    return Step{.c = part[at + 1], .end = at + 2};
  }
  return Step{.c = c, .end = at + 1};
}

// A part as stored: the same steps, each written one way, so that a plain
// name is always the same text. A "*", "?" or "[" that is itself (a "["
// that opens no bracket expression included) is escaped, and a "\" only
// where the next step begins with one of those or a "\".
struct StoredPart {
  std::string text;
  bool glob = false;  // some step is not a character
};

// Nullopt when a bracket expression names a class that does not exist.
std::optional<StoredPart> stored_part(std::string_view part, const PathRules& rules) {
  const PathRules as_written{.backslash_separates = rules.backslash_separates, .fold_case = false};
  std::vector<std::string> written;  // each step's text
  StoredPart stored;
  for (std::size_t at = 0; at < part.size();) {
    const Step step = step_at(part, at, as_written);
    if (step.kind != Token::Kind::Char) {
      if (step.set && !step.set->known) return std::nullopt;
      stored.glob = true;
      written.emplace_back(part.substr(at, step.end - at));
    } else if (escapes(rules) && step.c != '\\' && kEscapable.find(step.c) != kEscapable.npos) {
      written.push_back(std::string{'\\', step.c});
    } else {
      written.emplace_back(1, step.c);
    }
    at = step.end;
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    const bool before_escapable = i + 1 < written.size() && kEscapable.find(written[i + 1][0]) != kEscapable.npos;
    if (escapes(rules) && written[i] == "\\" && before_escapable) stored.text += '\\';
    stored.text += written[i];
  }
  return stored;
}

// `text` as one part: "**" (any number of whole parts), or its steps. A
// literal part (a file's) is every character itself.
Part parse_part(std::string_view text, bool literal, const PathRules& rules, std::vector<ByteSet>& sets) {
  Part part;
  if (literal) {
    for (const char c : text) part.tokens.push_back({Token::Kind::Char, folded(c, rules)});
    return part;
  }
  if (text == "**") {
    part.any_parts = true;
    return part;
  }
  for (std::size_t at = 0; at < text.size();) {
    const Step step = step_at(text, at, rules);
    at = step.end;
    if (step.kind == Token::Kind::Set) {
      part.tokens.push_back({Token::Kind::Set, 0, static_cast<std::uint32_t>(sets.size())});
      sets.push_back(step.set->members);
    } else {
      part.tokens.push_back({step.kind, folded(step.c, rules)});
    }
  }
  return part;
}

bool is_plain_part(const Part& part) {
  return !part.any_parts &&
         std::ranges::all_of(part.tokens, [](const Token& t) { return t.kind == Token::Kind::Char; });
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
  std::vector<StoredPart> parts;
  // Whether the path ends in a directory of what it names: "src/*/", "src/*/.".
  bool names_directories = false;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(joined.find('/', start), joined.size());
    std::optional<StoredPart> part = stored_part(std::string_view(joined).substr(start, end - start), rules);
    if (!part) return refuse("names a character class that does not exist (\"[:alpha:]\", \"[:digit:]\", ...)");
    names_directories = part->text.empty() || part->text == "." || part->text == "..";
    if (part->text == "..") {
      if (parts.empty()) return refuse("leads above the top level of its repository (or directory)");
      parts.pop_back();
    } else if (!names_directories) {
      parts.push_back(std::move(*part));
    }
    if (end == joined.size()) break;
    start = end + 1;
  }
  if (parts.empty()) return std::string("**");
  std::string stored;
  for (const StoredPart& part : parts) {
    if (!stored.empty()) stored += '/';
    stored += part.text;
  }
  // "src/*/" keeps its "/": it names what is inside the directories "src/*"
  // matches. A plain name covers what is below it anyway, and "**" all.
  if (names_directories && parts.back().glob && parts.back().text != "**") stored += '/';
  return stored;
}

PathShape PathShape::of_pattern(std::string_view pattern, const PathRules& rules) {
  PathShape shape;
  const bool directories = pattern.ends_with('/');
  if (directories) pattern.remove_suffix(1);
  shape.add_parts(pattern, false, rules);
  if (directories) {
    // Something inside one of the directories: one part at least, then any.
    shape.parts_.push_back(Part{.any_parts = false, .tokens = {{Token::Kind::Many}}});
    shape.parts_.push_back(Part{.any_parts = true, .tokens = {}});
  } else if (is_plain_part(shape.parts_.back())) {
    // A plain name may be a directory, and covers everything below it.
    shape.parts_.push_back(Part{.any_parts = true, .tokens = {}});
  }
  return shape;
}

PathShape PathShape::of_file(std::string_view path, const PathRules& rules) {
  PathShape shape;
  shape.add_parts(path, true, rules);
  return shape;
}

void PathShape::add_parts(std::string_view text, bool literal, const PathRules& rules) {
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    parts_.push_back(parse_part(text.substr(start, end - start), literal, rules, sets_));
    if (end == text.size()) return;
    start = end + 1;
  }
}

bool PathShape::overlaps(const PathShape& other) const {
  // Whether the steps `a` (of this shape) and `b` (of the other) can match one character.
  const auto steps_meet = [&](const Token& a, const Token& b) {
    using enum Token::Kind;
    if (a.kind == Char && b.kind == Char) return a.c == b.c;
    if (a.kind == Set && b.kind == Set) return (sets_[a.set] & other.sets_[b.set]).any();
    // A set meets a character it holds, and any other step when it holds one at all.
    const auto meets = [](const ByteSet& set, const Token& t) {
      return t.kind == Char ? set[static_cast<unsigned char>(t.c)] : set.any();
    };
    if (a.kind == Set) return meets(sets_[a.set], b);
    if (b.kind == Set) return meets(other.sets_[b.set], a);
    return true;
  };
  const auto parts_meet = [&](const Part& a, const Part& b) {
    if (a.any_parts || b.any_parts) return true;
    return intersect(a.tokens, b.tokens, [](const Token& t) { return t.kind == Token::Kind::Many; }, steps_meet);
  };
  return intersect(parts_, other.parts_, [](const Part& p) { return p.any_parts; }, parts_meet);
}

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
