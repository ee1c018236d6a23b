#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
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
// directories removed or moved (their watch ends with them). Not the close
// of a file opened for writing: a reader of a database opens it so, and
// writes nothing.
constexpr std::uint32_t kTreeChanges =
    IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;

// Whether `dir` lies on a file system that may be written by other machines,
// whose writes inotify never sees: network ones, and those served by another
// program (FUSE, 9P: often a share).
bool shared_file_system(const fs::path& dir) {
  struct statfs about {};
  if (::statfs(dir.c_str(), &about) != 0) return false;
  constexpr std::uint32_t kShared[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x00C36400,  // Ceph
      0x5346414F,  // AFS
      0x73757245,  // Coda
      0x65735546,  // FUSE
      0x01021997,  // 9P
  };
  const auto type = static_cast<std::uint32_t>(about.f_type);
  return std::ranges::find(kShared, type) != std::end(kShared);
}

DirectoryChange change_of(std::uint32_t mask) {
  if (mask & (IN_CREATE | IN_MOVED_TO)) return DirectoryChange::Made;
  if (mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)) return DirectoryChange::Removed;
  return mask & IN_ATTRIB ? DirectoryChange::Attributes : DirectoryChange::Written;
}

}  // namespace

struct DirectoryWatch::State {
  Descriptor events{::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)};
  Descriptor woken{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  int depth = -1;  // -1: one directory's files, not a tree
  ChangeFilter counts;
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

  // Reads every event waiting: one wake for a burst of writes; true when
  // one counts. A tree takes in the directories that appeared, and notes
  // what it lost.
  bool drain() {
    alignas(inotify_event) char buffer[8192];
    bool counted = false;
    for (;;) {
      const ssize_t got = ::read(events.get(), buffer, sizeof buffer);
      if (got <= 0) return counted;
      if (depth < 0) {
        counted = true;
        continue;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (take(*event)) counted = true;
      }
    }
  }

  bool take(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
      // What was dropped may have been a directory made: look at the whole
      // tree again (a directory watched already keeps its watch).
      (void)add(root, 0);
      return true;
    }
    if (event.mask & IN_IGNORED) {
      watched.erase(event.wd);
      if (event.wd == root_watch) complete = false;
      return true;
    }
    const auto parent = watched.find(event.wd);
    const bool made_dir = (event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO));
    if (made_dir && event.len > 0 && parent != watched.end() && parent->second.level < depth) {
      (void)add(parent->second.dir / event.name, parent->second.level + 1);
    }
    // An event about the directory itself has no name.
    if (!counts || event.len == 0 || made_dir) return true;
    return counts(fs::path(event.name), change_of(event.mask));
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

std::expected<DirectoryWatch, Error> DirectoryWatch::open_tree(const fs::path& dir, int depth, ChangeFilter counts) {
  auto state = std::make_unique<State>();
  if (state->events.get() < 0 || state->woken.get() < 0) return std::unexpected(posix_error(errno));
  state->depth = depth;
  state->counts = std::move(counts);
  state->root = dir;
  if (auto added = state->add(dir, 0); !added) return std::unexpected(added.error());
  if (shared_file_system(dir)) state->complete = false;
  return DirectoryWatch(std::move(state));
}

bool DirectoryWatch::wait(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd ready[2] = {{state_->woken.get(), POLLIN, 0}, {state_->events.get(), POLLIN, 0}};
    if (::poll(ready, 2, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) return false;
    if (ready[0].revents != 0) return false;
    // Only what counts ends the wait.
    if (state_->drain()) return true;
  }
}

void DirectoryWatch::interrupt() {
  const std::uint64_t one = 1;
  (void)!::write(state_->woken.get(), &one, sizeof one);
}

bool DirectoryWatch::complete() const { return state_->complete; }

}  // namespace vesk
