#include "vesk/lease/glob_bracket.hpp"

#include <array>

namespace vesk {
namespace {

bool in(int c, int low, int high) { return c >= low && c <= high; }
bool is_upper(int c) { return in(c, 'A', 'Z'); }
bool is_lower(int c) { return in(c, 'a', 'z'); }
bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
bool is_digit(int c) { return in(c, '0', '9'); }
bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
bool is_graph(int c) { return in(c, 33, 126); }

// The classes git knows, in ASCII whatever the locale: a name's bytes are
// compared, not its characters.
struct CharClass {
  std::string_view name;
  bool (*has)(int);
};
constexpr std::array<CharClass, 12> kClasses{{
    {"alnum", is_alnum},
    {"alpha", is_alpha},
    {"blank", [](int c) { return c == ' ' || c == '\t'; }},
    {"cntrl", [](int c) { return in(c, 0, 31) || c == 127; }},
    {"digit", is_digit},
    {"graph", is_graph},
    {"lower", is_lower},
    {"print", [](int c) { return in(c, 32, 126); }},
    {"punct", [](int c) { return is_graph(c) && !is_alnum(c); }},
    {"space", [](int c) { return c == ' ' || in(c, '\t', '\r'); }},
    {"upper", is_upper},
    {"xdigit", [](int c) { return is_digit(c) || in(c, 'a', 'f') || in(c, 'A', 'F'); }},
}};

// Adds the class `name`; false when there is none of that name.
bool add_class(std::string_view name, ByteSet& members) {
  for (const CharClass& c : kClasses) {
    if (c.name != name) continue;
    for (int b = 0; b < 256; ++b) {
      if (c.has(b)) members.set(static_cast<std::size_t>(b));
    }
    return true;
  }
  return false;
}

void close_under_case(ByteSet& members) {
  for (int c = 'a'; c <= 'z'; ++c) {
    const auto lower = static_cast<std::size_t>(c), upper = static_cast<std::size_t>(c - 'a' + 'A');
    if (members[lower] || members[upper]) members.set(lower).set(upper);
  }
}

}  // namespace

std::optional<Bracket> read_bracket(std::string_view text, std::size_t open, bool escapes, bool fold_case) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  Bracket bracket;
  std::size_t at = open + 1;
  const bool negated = at < text.size() && (text[at] == '!' || text[at] == '^');
  if (negated) ++at;
  // The member before, which a "-" may make the start of a range; none
  // after a range or a class.
  std::optional<unsigned char> previous;
  for (bool first = true;; first = false) {
    if (at >= text.size()) return std::nullopt;
    unsigned char c = byte(at);
    if (c == ']' && !first) break;
    if (escapes && c == '\\') {
      if (++at >= text.size()) return std::nullopt;
      c = byte(at);
    } else if (c == '-' && previous && at + 1 < text.size() && text[at + 1] != ']') {
      ++at;
      if (escapes && text[at] == '\\' && ++at >= text.size()) return std::nullopt;
      for (int b = *previous; b <= byte(at); ++b) bracket.members.set(static_cast<std::size_t>(b));
      previous.reset();
      ++at;
      continue;
    } else if (c == '[' && at + 1 < text.size() && text[at + 1] == ':') {
      // "[:name:]"; without a ":]" before the next "]", the "[" is a member.
      const std::size_t close = text.find(']', at + 2);
      if (close == std::string_view::npos) return std::nullopt;
      if (close >= at + 3 && text[close - 1] == ':') {
        if (!add_class(text.substr(at + 2, close - 1 - (at + 2)), bracket.members)) bracket.known = false;
        previous.reset();
        at = close + 1;
        continue;
      }
    }
    bracket.members.set(c);
    previous = c;
    ++at;
  }
  bracket.end = at + 1;
  if (fold_case) close_under_case(bracket.members);
  if (negated) bracket.members.flip();
  if (!bracket.known) bracket.members.reset();
  bracket.members.reset('/');
  bracket.members.reset(0);
  return bracket;
}

}  // namespace vesk
