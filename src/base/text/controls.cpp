#include "base/text/text.hpp"

#include <string>
#include <string_view>

namespace vesk {
namespace {

void append_escape(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string escaped_controls(std::string_view text, bool keep_line_feed_and_tab) {
  const std::string valid = lossy_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    const bool layout = byte == '\n' || byte == '\t';
    if ((byte < 0x20 && !(layout && keep_line_feed_and_tab)) || byte == 0x7F) {
      append_escape(out, "\\x", byte, 2);
    } else if (byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      // U+0080..U+009F, the C1 controls (the valid text has a continuation byte here)
      append_escape(out, "\\u", static_cast<unsigned char>(valid[++i]) & 0xFF, 4);
    } else {
      out += valid[i];
    }
  }
  return out;
}

}  // namespace vesk
