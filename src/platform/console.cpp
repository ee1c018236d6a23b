/*
 * Reads standard input to its end in 64 KiB pieces, switching the stream to binary mode before the
 * first read.
 */
#include "platform/console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/standard_input_mode.hpp"

namespace vesk {

std::expected<std::string, Error> read_standard_input() {
  set_standard_input_binary();
  std::string bytes;
  char buffer[64 * 1024];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, got);
  if (std::ferror(stdin)) {
    // Saved first, as building the message could change errno.
    const int code = errno;
    return std::unexpected(
        Error(std::string("cannot read standard input: ") + std::strerror(code), ErrorKind::Io, ErrorDomain::Posix, code));
  }
  return bytes;
}

}  // namespace vesk
