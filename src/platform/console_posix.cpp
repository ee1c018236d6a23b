#include <unistd.h>

#include "platform/console.hpp"
#include "platform/standard_input_mode.hpp"

namespace vesk {

void set_standard_input_binary() {}  // POSIX streams never translate

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace vesk
