#include <windows.h>

#include <string>

#include "base/text/text.hpp"
#include "base/text/wide.hpp"
#include "platform/environment.hpp"
#include "platform/environment_errors.hpp"

// The process environment block is the one source of truth: child processes
// inherit it, and it can hold a variable whose value is empty. The C runtime's
// copy (_wgetenv, _wputenv_s) cannot: setting a variable to "" there removes
// it, from the block too. So reads and writes both go to the block.

namespace vesk {

std::expected<std::string, Error> env_var(const char* name) {
  const std::wstring n = wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD size = static_cast<DWORD>(value.size());
    const DWORD length = ::GetEnvironmentVariableW(n.c_str(), value.data(), size);
    // 0 is both "not found" and "empty"; only the error code tells them apart.
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::unexpected(variable_not_found());
    }
    if (length < size) {
      value.resize(length);
      break;
    }
    value.resize(length);  // too small: `length` counts the terminator
  }
  auto text = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
  if (!text) return std::unexpected(variable_not_text());
  return *text;
}

void set_env_var(const char* name, std::string_view value) {
  ::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

void unset_env_var(const char* name) { ::SetEnvironmentVariableW(wide(name).c_str(), nullptr); }

}  // namespace vesk
