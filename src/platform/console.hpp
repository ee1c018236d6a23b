#pragma once
// What a command-line program receives from its caller: its arguments, the
// bytes of its standard input, and whether its output goes to a terminal.

#include <cstddef>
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

// The next bytes of standard input as they arrive, at most `capacity` of
// them into `buffer`: waits only until some are there; 0 at its end. Binary
// mode, as read_standard_input.
std::expected<std::size_t, Error> read_standard_input_some(char* buffer, std::size_t capacity);

// Puts standard output into binary mode (on Windows, where text mode turns a
// line feed into CR LF); a protocol writes its own bytes.
void set_standard_output_binary();

// True when standard output is a terminal (a console on Windows), where a
// person reads it; false for a pipe, a file or the null device.
bool standard_output_is_terminal();

}  // namespace vesk
