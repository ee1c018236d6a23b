/*
 * Watches a directory through a change notification handle that State owns and closes. open arms
 * it, and wait blocks on it and rearms it after each signal.
 */
#include <windows.h>

#include "base/os_error.hpp"
#include "platform/directory_watch.hpp"

namespace vesk {

struct DirectoryWatch::State {
  // The call that opens the handle reports failure with this value, not null, so the destructor
  // tests for it.
  HANDLE change = INVALID_HANDLE_VALUE;
  ~State() {
    if (change != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(change);
  }
};

DirectoryWatch::DirectoryWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
DirectoryWatch::DirectoryWatch(DirectoryWatch&& other) noexcept = default;
DirectoryWatch::~DirectoryWatch() = default;

std::expected<DirectoryWatch, Error> DirectoryWatch::open(const std::filesystem::path& dir) {
  auto state = std::make_unique<State>();
  state->change = ::FindFirstChangeNotificationW(
      dir.wstring().c_str(), FALSE,
      FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_FILE_NAME);
  if (state->change == INVALID_HANDLE_VALUE) return std::unexpected(win32_error(::GetLastError()));
  return DirectoryWatch(std::move(state));
}

bool DirectoryWatch::wait(std::chrono::milliseconds timeout) {
  // A timeout and a failed wait both return false, and the handle is then left as it was, without
  // rearming.
  if (::WaitForSingleObject(state_->change, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return false;
  ::FindNextChangeNotification(state_->change);  // armed again for the next wait
  return true;
}

}  // namespace vesk
