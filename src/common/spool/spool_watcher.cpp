#include "common/spool/spool_watcher.hpp"

#include <string>
#include <utility>

#include "base/text/text.hpp"
#include "common/veskery/home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

// veskery/<id>/nested/<id>: a nested perch's own directory is the deepest
// that holds a spool or markers.
constexpr int kPerchDepth = 3;
// A tree that may miss changes (on a network file system, the system's
// limit on watches reached, its directory removed) is watched afresh this
// seldom, polled meanwhile: each try costs a watch per directory.
constexpr std::chrono::seconds kRetryPartial{30};

}  // namespace

bool is_written_change(const fs::path& name, DirectoryChange change) {
  const std::string text = path_to_text_lossy(name);
  if (text.ends_with("-shm")) return false;
  if (text.ends_with("-wal")) return change == DirectoryChange::Written;
  return true;
}

SpoolWatcher::SpoolWatcher(std::function<void()> on_change, SpoolWatchTimes times)
    : on_change_(std::move(on_change)), times_(times) {
  {
    const std::scoped_lock lock(mutex_);
    open_watch();
  }
  thread_ = std::thread([this] { run(); });
}

SpoolWatcher::~SpoolWatcher() {
  {
    const std::scoped_lock lock(mutex_);
    stopping_ = true;
    if (tree_) tree_->interrupt();
    if (home_) home_->interrupt();
  }
  stopped_.notify_all();
  thread_.join();
}

bool SpoolWatcher::watching() const {
  const std::scoped_lock lock(mutex_);
  return tree_ && tree_->complete();
}

void SpoolWatcher::open_watch() {
  opened_at_ = Clock::now();
  tree_.reset();
  // Watching creates nothing: the veskery directory is made with the first
  // perch, and until then the home is watched for it (when there is one).
  if (const auto veskery = existing_veskery_dir()) {
    if (auto tree = DirectoryWatch::open_tree(*veskery, kPerchDepth, is_written_change)) {
      tree_.emplace(std::move(*tree));
      home_.reset();
      return;
    }
  }
  if (!home_) {
    if (auto home = DirectoryWatch::open(located_home_root())) home_.emplace(std::move(*home));
  }
}

void SpoolWatcher::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    DirectoryWatch* watch = tree_ ? &*tree_ : home_ ? &*home_ : nullptr;
    const bool whole = tree_ && tree_->complete();
    const auto longest = whole ? times_.look_anyway : times_.poll;
    if (watch) {
      // Only this thread replaces a watch, and the destructor's interrupt
      // is taken under the lock: `watch` stays valid through the wait.
      lock.unlock();
      (void)watch->wait(longest);
      lock.lock();
    } else {
      stopped_.wait_for(lock, longest, [this] { return stopping_; });
    }
    if (stopping_) return;
    if (!tree_ || (!tree_->complete() && Clock::now() - opened_at_ >= kRetryPartial)) open_watch();
    lock.unlock();
    on_change_();
    lock.lock();
  }
}

}  // namespace vesk
