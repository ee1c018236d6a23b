#include <sys/random.h>

#include <cerrno>

#include "base/os_error.hpp"
#include "platform/random_bytes.hpp"

namespace vesk {

std::expected<void, Error> fill_random_bytes(std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // Blocks only until the kernel's pool is first seeded, early at boot.
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(posix_error(errno).with_context("cannot read the system's random source: "));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace vesk
