/*
 * Watches a directory through an inotify descriptor that State owns and closes. open registers the
 * events, and wait polls the descriptor, then drains it.
 */
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"
#include "platform/directory_watch.hpp"

namespace vesk {

struct DirectoryWatch::State {
  int fd = -1;
  ~State() {
    if (fd >= 0) ::close(fd);
  }
};

DirectoryWatch::DirectoryWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
DirectoryWatch::DirectoryWatch(DirectoryWatch&& other) noexcept = default;
DirectoryWatch::~DirectoryWatch() = default;

std::expected<DirectoryWatch, Error> DirectoryWatch::open(const std::filesystem::path& dir) {
  auto state = std::make_unique<State>();
  // Non-blocking mode is what ends the draining loop in wait: read fails once the queue is empty
  // instead of waiting for another event.
  state->fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (state->fd < 0) return std::unexpected(posix_error(errno));
  if (::inotify_add_watch(state->fd, dir.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    return std::unexpected(posix_error(errno));
  }
  return DirectoryWatch(std::move(state));
}

bool DirectoryWatch::wait(std::chrono::milliseconds timeout) {
  pollfd ready{state_->fd, POLLIN, 0};
  // A timeout (0) and a failed or interrupted poll (-1) both report no change.
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
  // Every event waiting, read and dropped: one wake for a burst of writes.
  alignas(inotify_event) char events[4096];
  while (::read(state_->fd, events, sizeof events) > 0) {
  }
  return true;
}

}  // namespace vesk
