#include <windows.h>
// After windows.h, which shellapi.h needs.
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "platform/open_in_browser.hpp"

namespace vesk {

std::expected<void, Error> open_in_browser(const std::filesystem::path& page) {
  const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Values above 32 mean success; the others are the documented error codes.
  const auto code = reinterpret_cast<std::intptr_t>(result);
  if (code > 32) return {};
  return std::unexpected(
      Error("the shell could not open the browser (code " + std::to_string(code) + ")", ErrorKind::Refused));
}

}  // namespace vesk
