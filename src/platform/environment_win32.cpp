#include <windows.h>

#include <cstdlib>
#include <string>

#include "common/text/text.hpp"
#include "platform/environment.hpp"

namespace vesk {
namespace {

std::wstring wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

}  // namespace

std::expected<std::string, EnvError> env_var(const char* name) {
  const wchar_t* value = ::_wgetenv(wide(name).c_str());
  if (value == nullptr) return std::unexpected(EnvError::NotPresent);
  const std::wstring w(value);
  auto text = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
  if (!text) return std::unexpected(EnvError::NotUnicode);
  return *text;
}

void set_env_var(const char* name, std::string_view value) {
  // An empty value must stay set (Windows' putenv would remove it), so the
  // process environment block and the C runtime's copy are both updated.
  const std::wstring n = wide(name), v = wide(value);
  ::SetEnvironmentVariableW(n.c_str(), v.c_str());
  ::_wputenv_s(n.c_str(), v.c_str());
}

void unset_env_var(const char* name) {
  const std::wstring n = wide(name);
  ::SetEnvironmentVariableW(n.c_str(), nullptr);
  ::_wputenv_s(n.c_str(), L"");
}

}  // namespace vesk
