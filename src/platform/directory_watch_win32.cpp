#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "base/os_error.hpp"
#include "platform/directory_watch.hpp"
#include "platform/handle_win32.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

constexpr DWORD kChanges =
    FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

DirectoryChange change_of(DWORD action) {
  switch (action) {
    case FILE_ACTION_ADDED:
    case FILE_ACTION_RENAMED_NEW_NAME:
      return DirectoryChange::Made;
    case FILE_ACTION_REMOVED:
    case FILE_ACTION_RENAMED_OLD_NAME:
      return DirectoryChange::Removed;
    default:
      return DirectoryChange::Written;
  }
}

// Whether `dir` lies on a network drive, whose changes made by other
// machines a watch may never see.
bool on_network_drive(const fs::path& dir) {
  wchar_t volume[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(dir.wstring().c_str(), volume, MAX_PATH)) return false;
  return ::GetDriveTypeW(volume) == DRIVE_REMOTE;
}

// Opens and closes each directory under `dir` down to `depth` levels.
// Windows watches a whole tree without this; Wine's watch of a tree takes
// in a directory that was there before it only once that is opened.
void open_each_directory(const fs::path& dir, int depth) {
  if (depth <= 0) return;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind;
    if (!it->is_directory(kind)) continue;
    const Handle opened(::CreateFileW(it->path().wstring().c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    open_each_directory(it->path(), depth - 1);
  }
}

}  // namespace

// The changes are read from the directory itself, overlapped, so that a
// wait can end on either the changes or an interrupt; between two reads the
// system keeps what changed for the next.
struct DirectoryWatch::State {
  Handle dir;
  Handle changed;  // the read's event
  Handle woken;    // a manual-reset event: once set, every wait ends at once
  OVERLAPPED overlapped{};
  bool tree = false;
  ChangeFilter counts;
  bool reading = false;
  bool complete = true;
  alignas(DWORD) std::byte buffer[64 * 1024];  // the most a read over the network may take

  ~State() {
    if (!reading) return;
    ::CancelIoEx(dir.get(), &overlapped);
    DWORD ignored = 0;
    ::GetOverlappedResult(dir.get(), &overlapped, &ignored, TRUE);
  }

  std::expected<void, Error> start(const fs::path& path, bool whole_tree) {
    tree = whole_tree;
    dir.reset(::CreateFileW(path.wstring().c_str(), FILE_LIST_DIRECTORY,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!dir.open()) return std::unexpected(win32_error(::GetLastError()));
    changed.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    woken.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!changed.open() || !woken.open()) return std::unexpected(win32_error(::GetLastError()));
    if (!read_next()) return std::unexpected(win32_error(::GetLastError()));
    return {};
  }

  bool read_next() {
    ::ResetEvent(changed.get());
    overlapped = OVERLAPPED{};
    overlapped.hEvent = changed.get();
    reading = ::ReadDirectoryChangesW(dir.get(), buffer, sizeof buffer, tree ? TRUE : FALSE, kChanges, nullptr,
                                      &overlapped, nullptr) != 0;
    if (!reading) complete = false;
    return reading;
  }

  // The read that ended: true when a change in it counts. One the system
  // could not keep (too many at once) counts, unseen.
  bool take() {
    reading = false;
    DWORD got = 0;
    if (!::GetOverlappedResult(dir.get(), &overlapped, &got, FALSE)) {
      complete = false;  // the directory went, say
      return true;
    }
    bool counted = got == 0 || !counts;
    for (DWORD at = 0; !counted && at < got;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer + at);
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(WCHAR));
      counted = counts(fs::path(name).filename(), change_of(info->Action));
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
    (void)read_next();
    return counted;
  }
};

DirectoryWatch::DirectoryWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
DirectoryWatch::DirectoryWatch(DirectoryWatch&& other) noexcept = default;
DirectoryWatch::~DirectoryWatch() = default;

std::expected<DirectoryWatch, Error> DirectoryWatch::open(const fs::path& dir) {
  auto state = std::make_unique<State>();
  if (auto started = state->start(dir, false); !started) return std::unexpected(started.error());
  return DirectoryWatch(std::move(state));
}

// The one read covers the tree at any depth.
std::expected<DirectoryWatch, Error> DirectoryWatch::open_tree(const fs::path& dir, int depth, ChangeFilter counts) {
  auto state = std::make_unique<State>();
  state->counts = std::move(counts);
  if (auto started = state->start(dir, true); !started) return std::unexpected(started.error());
  open_each_directory(dir, depth);
  if (on_network_drive(dir)) state->complete = false;
  return DirectoryWatch(std::move(state));
}

bool DirectoryWatch::wait(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const DWORD wait_ms = static_cast<DWORD>(std::max<long long>(left.count(), 0));
    if (!state_->reading) {
      // No read could be made again: only the interrupt or the time ends it.
      ::WaitForSingleObject(state_->woken.get(), wait_ms);
      return false;
    }
    const HANDLE handles[2] = {state_->woken.get(), state_->changed.get()};
    if (::WaitForMultipleObjects(2, handles, FALSE, wait_ms) != WAIT_OBJECT_0 + 1) return false;
    // Only what counts ends the wait.
    if (state_->take()) return true;
  }
}

void DirectoryWatch::interrupt() { ::SetEvent(state_->woken.get()); }

bool DirectoryWatch::complete() const { return state_->complete; }

}  // namespace vesk
