#pragma once
// A lock on a directory that one process at a time holds: for a step that
// looks at what the directory holds and then changes it, which two processes
// must not do at once. It leaves nothing on disk (POSIX: flock on the
// directory itself; Windows: a named mutex of the directory's path), and is
// released when the object goes or its process ends, however abruptly.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>

#include "base/error.hpp"

namespace vesk {

class ClaimLock {
 public:
  // Waits up to `wait` for the lock on the existing directory `dir`; an
  // error with ErrorKind::Busy when another process holds it that long.
  // On Windows the lock belongs to the calling thread, which must end it.
  static std::expected<ClaimLock, Error> acquire(const std::filesystem::path& dir, std::chrono::milliseconds wait);

  ClaimLock(ClaimLock&&) noexcept;
  ClaimLock& operator=(ClaimLock&&) noexcept;
  ~ClaimLock();

 private:
  struct Held;
  explicit ClaimLock(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

}  // namespace vesk
