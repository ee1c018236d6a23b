#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "helpers/pipe.hpp"

namespace vesk::test {

// Both ends are closed on exec; the spawn's dup2 hands the child its end
// without that flag.
Pipe make_pipe(bool) {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  return Pipe{ends[0], ends[1]};
}

std::size_t read_pipe(std::intptr_t end, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(end), buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

bool write_pipe(std::intptr_t end, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(static_cast<int>(end), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

void close_pipe_end(std::intptr_t& end) {
  if (end >= 0) ::close(static_cast<int>(end));
  end = -1;
}

}  // namespace vesk::test
