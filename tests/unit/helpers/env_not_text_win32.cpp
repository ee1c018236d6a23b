#include <windows.h>

#include <string>

#include "helpers/env_scope.hpp"

namespace vesk::test {

void set_env_var_not_text(const char* name) {
  const std::string narrow(name);  // variable names in tests are ASCII
  const std::wstring wide_name(narrow.begin(), narrow.end());
  const wchar_t value[] = {L'x', static_cast<wchar_t>(0xD800), L'\0'};
  ::SetEnvironmentVariableW(wide_name.c_str(), value);
}

}  // namespace vesk::test
