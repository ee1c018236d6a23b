#include "platform/console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vesk {

// Puts standard input into the mode that passes bytes through (console_*.cpp).
void set_standard_input_binary();

std::expected<std::string, Error> read_standard_input() {
  set_standard_input_binary();
  std::string bytes;
  char buffer[64 * 1024];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, got);
  if (std::ferror(stdin)) return std::unexpected(Error(std::string("cannot read standard input: ") + std::strerror(errno)));
  return bytes;
}

}  // namespace vesk
