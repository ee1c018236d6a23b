#pragma once
// Waiting for something to be written in a directory, without polling: the
// relay wakes when a sender commits to the outbox beside it. Linux inotify,
// Windows change notifications. Only "something changed" is reported, not
// what: the waiter looks for itself.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>

#include "base/error.hpp"

namespace vesk {

class DirectoryWatch {
 public:
  // Watches the files of `dir` (not its subdirectories) for writes, creations
  // and renames. Errors: the directory cannot be watched.
  static std::expected<DirectoryWatch, Error> open(const std::filesystem::path& dir);

  DirectoryWatch(DirectoryWatch&& other) noexcept;
  DirectoryWatch& operator=(DirectoryWatch&&) = delete;
  ~DirectoryWatch();

  // Waits until something was written since the last call, or `timeout`
  // passed; true when something was.
  bool wait(std::chrono::milliseconds timeout);

 private:
  struct State;  // defined per platform
  explicit DirectoryWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vesk
