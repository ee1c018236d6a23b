#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "base/os_error.hpp"
#include "base/text/text.hpp"
#include "platform/console.hpp"
#include "platform/standard_input_mode.hpp"

namespace vesk {

void set_standard_input_binary() { _setmode(_fileno(stdin), _O_BINARY); }

void set_standard_output_binary() { _setmode(_fileno(stdout), _O_BINARY); }

// ReadFile on the standard input handle returns what a pipe holds as soon as
// it holds anything; a broken pipe is the writer's end, not an error.
std::expected<std::size_t, Error> read_standard_input_some(char* buffer, std::size_t capacity) {
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(capacity > 0x7FFFFFFF ? 0x7FFFFFFF : capacity);
  if (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, wanted, &got, nullptr)) return got;
  const DWORD code = ::GetLastError();
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
  return std::unexpected(win32_error(code).with_context("cannot read standard input: "));
}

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
