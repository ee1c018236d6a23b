#include <windows.h>

#include <string>

#include "base/os_error.hpp"
#include "base/text/text.hpp"

namespace vesk {
namespace {

ErrorKind kind_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ENVVAR_NOT_FOUND: return ErrorKind::NotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return ErrorKind::Busy;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT: return ErrorKind::TimedOut;
    case ERROR_ACCESS_DENIED: return ErrorKind::Refused;
    default: return ErrorKind::Io;
  }
}

}  // namespace

Error win32_error(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) {
    text = utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    text = std::string(trim_unicode_whitespace(text));
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return Error(std::move(text), kind_of(code), ErrorDomain::Win32, static_cast<int>(code));
}

}  // namespace vesk
