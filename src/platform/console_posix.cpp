/*
 * Supplies the POSIX side of the console functions; the mode switches do nothing here.
 */
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"

#include "platform/console.hpp"
#include "platform/standard_input_mode.hpp"

namespace vesk {

void set_standard_input_binary() {}  // POSIX streams never translate

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  // With argc 0 both iterators equal argv, giving an empty list.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void set_standard_output_binary() {}

std::expected<std::size_t, Error> read_standard_input_some(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal interrupted the read before any byte arrived, so it is tried again.
    if (errno == EINTR) continue;
    return std::unexpected(posix_error(errno).with_context("cannot read standard input: "));
  }
}

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace vesk
