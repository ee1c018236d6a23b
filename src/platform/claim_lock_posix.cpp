/*
 * Takes the lock by retrying a non-blocking flock on the opened directory until a deadline, then
 * moves the descriptor into the returned object, whose destruction closes it and so releases the
 * lock.
 */
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "base/os_error.hpp"
#include "base/text/text.hpp"
#include "platform/claim_lock.hpp"
#include "platform/descriptor_posix.hpp"

namespace vesk {

// The directory open for reading, flock'ed: the lock goes with the descriptor.
struct ClaimLock::Held {
  explicit Held(int fd) : dir(fd) {}
  Descriptor dir;
};

ClaimLock::ClaimLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
// Defaulted here, where Held is complete, as unique_ptr needs in order to delete it.
ClaimLock::ClaimLock(ClaimLock&&) noexcept = default;
ClaimLock& ClaimLock::operator=(ClaimLock&&) noexcept = default;
ClaimLock::~ClaimLock() = default;

std::expected<ClaimLock, Error> ClaimLock::acquire(const std::filesystem::path& dir, std::chrono::milliseconds wait) {
  // Without O_CLOEXEC a program started meanwhile would inherit the descriptor and could keep the
  // lock held after this object is gone.
  auto held = std::make_unique<Held>(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (held->dir.get() < 0) {
    return std::unexpected(posix_error(errno).with_context("cannot open " + path_to_text_lossy(dir) + ": "));
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(held->dir.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return std::unexpected(posix_error(errno).with_context("cannot lock " + path_to_text_lossy(dir) + ": "));
    }
    // Checked only after a failed try, so a wait of 0 still makes one attempt; 12 ms gives tries
    // at roughly 0, 5, 10 and 15 ms, then Busy.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(Error("another process holds " + path_to_text_lossy(dir), ErrorKind::Busy));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ClaimLock(std::move(held));
}

}  // namespace vesk
