#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <string>

#include "base/os_error.hpp"
#include "base/text/text.hpp"
#include "platform/claim_lock.hpp"
#include "platform/handle_win32.hpp"

namespace vesk {

// A mutex named after the directory's full path, in this session's
// namespace; owned by the thread that waited for it.
struct ClaimLock::Held {
  Handle mutex;
  ~Held() {
    if (mutex.open()) ::ReleaseMutex(mutex.get());
  }
};

ClaimLock::ClaimLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ClaimLock::ClaimLock(ClaimLock&&) noexcept = default;
ClaimLock& ClaimLock::operator=(ClaimLock&&) noexcept = default;
ClaimLock::~ClaimLock() = default;

namespace {

// The path as Windows compares it (case aside), hashed into a mutex name:
// names are limited, paths are not.
std::wstring mutex_name(const std::filesystem::path& dir) {
  std::error_code error;
  std::wstring path = std::filesystem::absolute(dir, error).lexically_normal().wstring();
  if (error) path = dir.lexically_normal().wstring();
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const wchar_t c : path) {
    hash ^= static_cast<std::uint64_t>(std::towlower(c == L'/' ? L'\\' : c));
    hash *= 1099511628211ull;
  }
  wchar_t name[64];
  swprintf(name, 64, L"Local\\vesk-claim-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

std::expected<ClaimLock, Error> ClaimLock::acquire(const std::filesystem::path& dir, std::chrono::milliseconds wait) {
  auto held = std::make_unique<Held>();
  held->mutex = Handle(::CreateMutexW(nullptr, FALSE, mutex_name(dir).c_str()));
  if (!held->mutex.open()) return std::unexpected(win32_error(::GetLastError()).with_context("cannot make a lock: "));
  // An abandoned mutex (its holder ended without letting go) is held now.
  switch (::WaitForSingleObject(held->mutex.get(), static_cast<DWORD>(wait.count()))) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      return ClaimLock(std::move(held));
    case WAIT_TIMEOUT:
      held->mutex.reset();
      return std::unexpected(Error("another process holds " + path_to_text_lossy(dir), ErrorKind::Busy));
    default: {
      const DWORD code = ::GetLastError();
      held->mutex.reset();
      return std::unexpected(win32_error(code).with_context("cannot wait for a lock: "));
    }
  }
}

}  // namespace vesk
