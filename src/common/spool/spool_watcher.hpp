#pragma once
// The one watcher of the home's perches, which every long-lived waiter (the
// tool server, the web page, `log --follow`, the relay) wakes on: it calls
// its owner, on a thread of its own, whenever a spool, a marker or an
// info.json of any perch may have changed, perches made after it started
// and nested ones included. It watches the veskery directory's tree where
// the system lets it; where it cannot, or the watch may miss changes (no
// veskery directory yet, a network file system, the system's limit on
// watches, the directory removed under it), it calls every `poll` instead,
// and even while watching every `look_anyway`, for what a watch may still
// not report (a share the system did not say was one).
//
// Made before its owner's first look, it misses nothing that changes after
// that look: a waiter makes it, looks, and looks again at each call.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/directory_watch.hpp"

namespace vesk {

// Whether a change to the entry `name` says something was written. What a
// reader of a database leaves behind does not, or each look of a waiter
// would wake it again: SQLite's shared index of the log (-shm), whatever
// happens to it, and the log (-wal) made (and given its owner) when a
// reader opens the database and removed when it closes. A write to the log
// counts, as does anything of the database itself, the markers and
// info.json. The watcher's filter, for other watches of databases too.
bool is_written_change(const std::filesystem::path& name, DirectoryChange change);

struct SpoolWatchTimes {
  std::chrono::milliseconds poll{500};          // without a whole watch
  std::chrono::milliseconds look_anyway{5000};  // with one
};

class SpoolWatcher {
 public:
  // Starts watching before it returns. `on_change` runs on the watcher's
  // thread, so it should only note the change and wake its owner; the owner
  // declares the watcher after what `on_change` touches, so that the
  // watcher ends first.
  explicit SpoolWatcher(std::function<void()> on_change, SpoolWatchTimes times = {});
  ~SpoolWatcher();  // ends the thread; no call after it returns
  SpoolWatcher(const SpoolWatcher&) = delete;
  SpoolWatcher& operator=(const SpoolWatcher&) = delete;

  // Whether the whole tree is watched now (false: it polls).
  bool watching() const;

 private:
  void run();
  void open_watch();  // mutex_ held

  const std::function<void()> on_change_;
  const SpoolWatchTimes times_;
  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::optional<DirectoryWatch> tree_;  // the veskery directory's
  std::optional<DirectoryWatch> home_;  // the home's entries, while there is no veskery directory
  std::chrono::steady_clock::time_point opened_at_{};
  std::thread thread_;
};

}  // namespace vesk
