#pragma once
// Waiting for something to be written in a directory, without polling: the
// relay wakes when a sender commits to the outbox beside it, and the home's
// watcher of the perches when a spool or a marker changes. Linux inotify
// (a watch per directory, added as directories appear), Windows change
// notifications (one for a whole tree). Only "something changed" is
// reported, not what: the waiter looks for itself.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.hpp"

namespace vesk {

// What happened to an entry: written, its attributes changed (owner,
// access, times; Linux only tells these apart), made (created, or renamed
// to its name), or removed (or renamed away).
enum class DirectoryChange { Written, Attributes, Made, Removed };
// Whether a change to the entry named so counts as one for the waiter.
using ChangeFilter = std::function<bool(const std::filesystem::path& name, DirectoryChange change)>;

class DirectoryWatch {
 public:
  // Watches the entries of `dir` (not what is inside its subdirectories) for
  // writes, creations and renames. Errors: the directory cannot be watched.
  static std::expected<DirectoryWatch, Error> open(const std::filesystem::path& dir);
  // Watches `dir` and the directories under it down to `depth` levels (1:
  // its own subdirectories), links followed, those made later included, for
  // writes, creations, removals and renames that `counts` lets pass (all
  // when it is empty). Windows watches the whole tree (links not followed).
  // Errors: `dir` itself cannot be watched.
  static std::expected<DirectoryWatch, Error> open_tree(const std::filesystem::path& dir, int depth,
                                                       ChangeFilter counts = {});

  DirectoryWatch(DirectoryWatch&& other) noexcept;
  DirectoryWatch& operator=(DirectoryWatch&&) = delete;
  ~DirectoryWatch();

  // Waits until something was written since the last call (that counts),
  // or `timeout` passed, or interrupt() was called; true when something was.
  bool wait(std::chrono::milliseconds timeout);

  // Ends the wait of another thread at once, and every later one. Safe to
  // call from any thread while another waits.
  void interrupt();

  // False when a change may go unseen: the tree lies on a network file
  // system (where other machines' writes are not reported), a directory of
  // it could not be watched (the system's limit on watches reached), or
  // the watched directory itself was removed or moved.
  bool complete() const;

 private:
  struct State;  // defined per platform
  explicit DirectoryWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vesk
