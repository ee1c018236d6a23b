/*
 * Copies unit by unit, since wchar_t is 16 bits on Windows.
 */
#include "base/text/wide.hpp"

#include "base/text/text.hpp"

namespace vesk {

std::wstring wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

}  // namespace vesk
