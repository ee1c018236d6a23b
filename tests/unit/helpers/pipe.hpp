#pragma once
// Anonymous pipes for a child's standard input and output, so that a test
// can talk with a program line by line. An end is a file descriptor on POSIX
// and a HANDLE on Windows, carried as an integer.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::test {

struct Pipe {
  std::intptr_t read_end = -1, write_end = -1;
};

// A pipe whose one end, the child's (the read end when `child_reads`), can be
// handed to a child, and whose other end stays with the test alone.
Pipe make_pipe(bool child_reads);

// Bytes read into `buffer` (waits for some); 0 at the end or on an error.
std::size_t read_pipe(std::intptr_t end, char* buffer, std::size_t capacity);
// Writes all of `bytes`; false when the reader is gone.
bool write_pipe(std::intptr_t end, std::string_view bytes);
void close_pipe_end(std::intptr_t& end);

}  // namespace vesk::test
