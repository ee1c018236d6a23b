#pragma once
// The UTF-8 byte-order mark that editors on Windows begin a file with: the
// agent clients read past it, and so do vesk's readers of their files, which
// keep it in place.

#include <string_view>

namespace vesk::connect {

// The mark at the start of `text`, or an empty view when there is none.
inline std::string_view byte_order_mark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return text.starts_with(kMark) ? text.substr(0, kMark.size()) : std::string_view();
}

}  // namespace vesk::connect
