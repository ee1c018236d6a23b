#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <system_error>

#include "base/os_error.hpp"
#include "platform/descriptor_posix.hpp"
#include "platform/directory_watch.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

constexpr std::uint32_t kFileChanges = IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE;
// A tree also reports what goes (a marker removed is news) and its own
// directories removed or moved (their watch ends with them).
constexpr std::uint32_t kTreeChanges =
    kFileChanges | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

struct DirectoryWatch::State {
  Descriptor events{::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)};
  Descriptor woken{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  int depth = -1;  // -1: one directory's files, not a tree
  fs::path root;
  int root_watch = -1;
  struct Watched {
    fs::path dir;
    int level = 0;
  };
  std::map<int, Watched> watched;  // by watch descriptor (trees only)
  bool complete = true;

  // Watches `dir` and what lies under it down to the tree's depth. A
  // directory gone meanwhile is no loss; any other failure is.
  std::expected<void, Error> add(const fs::path& dir, int level) {
    const int wd = ::inotify_add_watch(events.get(), dir.c_str(), kTreeChanges | IN_ONLYDIR);
    if (wd < 0) {
      const int code = errno;
      if (code != ENOENT && code != ENOTDIR) complete = false;
      return std::unexpected(posix_error(code));
    }
    watched.insert_or_assign(wd, Watched{dir, level});
    if (level == 0) root_watch = wd;
    if (level >= depth) return {};
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      std::error_code kind;
      if (it->is_directory(kind)) (void)add(it->path(), level + 1);
    }
    return {};
  }

  // Reads and drops every event waiting: one wake for a burst of writes.
  // A tree takes in the directories that appeared, and notes what it lost.
  void drain() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(events.get(), buffer, sizeof buffer);
      if (got <= 0) return;
      if (depth < 0) continue;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        take(*event);
      }
    }
  }

  void take(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      // What was dropped may have been a directory made: look at the whole
      // tree again (a directory watched already keeps its watch).
      (void)add(root, 0);
      return;
    }
    if (event.mask & IN_IGNORED) {
      watched.erase(event.wd);
      if (event.wd == root_watch) complete = false;
      return;
    }
    if (!(event.mask & IN_ISDIR) || !(event.mask & (IN_CREATE | IN_MOVED_TO)) || event.len == 0) return;
    const auto parent = watched.find(event.wd);
    if (parent == watched.end() || parent->second.level >= depth) return;
    (void)add(parent->second.dir / event.name, parent->second.level + 1);
  }
};

DirectoryWatch::DirectoryWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
DirectoryWatch::DirectoryWatch(DirectoryWatch&& other) noexcept = default;
DirectoryWatch::~DirectoryWatch() = default;

std::expected<DirectoryWatch, Error> DirectoryWatch::open(const fs::path& dir) {
  auto state = std::make_unique<State>();
  if (state->events.get() < 0 || state->woken.get() < 0) return std::unexpected(posix_error(errno));
  if (::inotify_add_watch(state->events.get(), dir.c_str(), kFileChanges) < 0) {
    return std::unexpected(posix_error(errno));
  }
  return DirectoryWatch(std::move(state));
}

std::expected<DirectoryWatch, Error> DirectoryWatch::open_tree(const fs::path& dir, int depth) {
  auto state = std::make_unique<State>();
  if (state->events.get() < 0 || state->woken.get() < 0) return std::unexpected(posix_error(errno));
  state->depth = depth;
  state->root = dir;
  if (auto added = state->add(dir, 0); !added) return std::unexpected(added.error());
  return DirectoryWatch(std::move(state));
}

bool DirectoryWatch::wait(std::chrono::milliseconds timeout) {
  pollfd ready[2] = {{state_->woken.get(), POLLIN, 0}, {state_->events.get(), POLLIN, 0}};
  if (::poll(ready, 2, static_cast<int>(timeout.count())) <= 0) return false;
  if (ready[0].revents != 0) return false;
  state_->drain();
  return true;
}

void DirectoryWatch::interrupt() {
  const std::uint64_t one = 1;
  (void)!::write(state_->woken.get(), &one, sizeof one);
}

bool DirectoryWatch::complete() const { return state_->complete; }

}  // namespace vesk
