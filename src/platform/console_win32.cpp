#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "base/text/text.hpp"
#include "platform/console.hpp"
#include "platform/standard_input_mode.hpp"

namespace vesk {

void set_standard_input_binary() { _setmode(_fileno(stdin), _O_BINARY); }

// argv holds the arguments in the ANSI code page, where characters outside it
// are lost; the wide command line has them all.
std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    const auto* units = reinterpret_cast<const char16_t*>(wide[i]);
    arguments.push_back(utf16_to_utf8_lossy(units));
  }
  ::LocalFree(wide);
  return arguments;
}

// Only a console has a console mode; _isatty would also answer true for the
// null device, which is a character device too.
bool standard_output_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace vesk
