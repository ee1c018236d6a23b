#pragma once
// Windows only: text as the wide (UTF-16) strings of the Win32 API.

#include <string>
#include <string_view>

namespace vesk {

// `text` (UTF-8; ill-formed bytes become U+FFFD) as a wide string.
std::wstring wide(std::string_view text);

}  // namespace vesk
