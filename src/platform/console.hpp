#pragma once
// What a command-line program receives from its caller: its arguments, the
// bytes of its standard input, and whether its output goes to a terminal.

#include <expected>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vesk {

// The arguments after the program's name, as UTF-8. On Windows they come from
// the wide command line, which holds every character whatever the code page
// (an unpaired surrogate becomes U+FFFD); on POSIX they are argv unchanged.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Every byte of standard input up to its end, unchanged (on Windows the stream
// is switched to binary mode first, so no CR or Ctrl-Z is touched).
std::expected<std::string, Error> read_standard_input();

// True when standard output is a terminal (a console on Windows), where a
// person reads it; false for a pipe, a file or the null device.
bool standard_output_is_terminal();

}  // namespace vesk
