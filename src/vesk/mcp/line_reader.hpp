#pragma once
// The stdio transport's framing: a byte stream cut into lines at line feeds
// (a carriage return before one is dropped). A line longer than the limit is
// not kept: its bytes are counted and dropped as they come, and its end is
// reported as an oversized line, so memory stays bounded by the limit.

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::mcp {

inline constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;

struct Line {
  std::string text;        // without its terminator; empty when oversized
  bool oversized = false;  // longer than the limit; its bytes are gone
};

class LineReader {
 public:
  explicit LineReader(std::size_t max_bytes = kMaxLineBytes) : max_bytes_(max_bytes) {}

  // Takes the next bytes of the stream and calls `on_line(Line&&)` for every
  // line they complete, in order.
  template <class OnLine>
  void feed(std::string_view bytes, OnLine&& on_line) {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      const std::string_view part = bytes.substr(0, end);
      keep(part);
      if (end == std::string_view::npos) return;
      on_line(take_line(true));
      bytes.remove_prefix(end + 1);
    }
  }

  // The end of the stream: a last line without its line feed, if any.
  template <class OnLine>
  void finish(OnLine&& on_line) {
    if (!pending_.empty() || oversized_) on_line(take_line(false));
  }

 private:
  void keep(std::string_view part);
  Line take_line(bool terminated);

  std::size_t max_bytes_;
  std::string pending_;
  bool oversized_ = false;
};

}  // namespace vesk::mcp
