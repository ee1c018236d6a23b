#include <windows.h>

#include "base/os_error.hpp"
#include "platform/directory_watch.hpp"
#include "platform/handle_win32.hpp"

namespace vesk {

struct DirectoryWatch::State {
  HANDLE change = INVALID_HANDLE_VALUE;
  Handle woken;  // a manual-reset event: once set, every wait ends at once
  bool complete = true;
  ~State() {
    if (change != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(change);
  }

  std::expected<void, Error> start(const std::filesystem::path& dir, bool tree) {
    woken.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!woken.open()) return std::unexpected(win32_error(::GetLastError()));
    const DWORD filter = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_FILE_NAME |
                         FILE_NOTIFY_CHANGE_DIR_NAME;
    change = ::FindFirstChangeNotificationW(dir.wstring().c_str(), tree ? TRUE : FALSE, filter);
    if (change == INVALID_HANDLE_VALUE) return std::unexpected(win32_error(::GetLastError()));
    return {};
  }
};

DirectoryWatch::DirectoryWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
DirectoryWatch::DirectoryWatch(DirectoryWatch&& other) noexcept = default;
DirectoryWatch::~DirectoryWatch() = default;

std::expected<DirectoryWatch, Error> DirectoryWatch::open(const std::filesystem::path& dir) {
  auto state = std::make_unique<State>();
  if (auto made = state->start(dir, false); !made) return std::unexpected(made.error());
  return DirectoryWatch(std::move(state));
}

// The one notification covers the tree at any depth.
std::expected<DirectoryWatch, Error> DirectoryWatch::open_tree(const std::filesystem::path& dir, int) {
  auto state = std::make_unique<State>();
  if (auto made = state->start(dir, true); !made) return std::unexpected(made.error());
  return DirectoryWatch(std::move(state));
}

bool DirectoryWatch::wait(std::chrono::milliseconds timeout) {
  const HANDLE handles[2] = {state_->woken.get(), state_->change};
  const DWORD got = ::WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(timeout.count()));
  if (got != WAIT_OBJECT_0 + 1) return false;
  // Armed again for the next wait; a directory removed under it cannot be.
  if (!::FindNextChangeNotification(state_->change)) state_->complete = false;
  return true;
}

void DirectoryWatch::interrupt() { ::SetEvent(state_->woken.get()); }

bool DirectoryWatch::complete() const { return state_->complete; }

}  // namespace vesk
