#pragma once
// A way out of a wait, given to an operation by whoever may want it to end
// early (a tool call the client cancels, a server that shuts down). A waiting
// operation sleeps through sleep_for(), which cancel() cuts short, and runs
// the one step that must not be half-cancelled (taking messages out of a
// spool) through unless_cancelled(): cancel() waits for a running step, so
// the step either finished before the cancellation or never starts.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vesk {

class Cancellation {
 public:
  void cancel() {
    {
      const std::scoped_lock lock(mutex_);
      cancelled_ = true;
    }
    woken_.notify_all();
  }

  // Ends the waits, but not the steps: the operation looks once more and
  // answers what it finds (a server that ends serves the calls it has).
  void cut_waits() {
    {
      const std::scoped_lock lock(mutex_);
      waits_cut_ = true;
    }
    woken_.notify_all();
  }

  bool cancelled() const {
    const std::scoped_lock lock(mutex_);
    return cancelled_;
  }

  // Whether waiting is over: cancelled, or its waits cut.
  bool waits_over() const {
    const std::scoped_lock lock(mutex_);
    return cancelled_ || waits_cut_;
  }

  // Sleeps for `duration` or until waiting is over; true when it is.
  bool sleep_for(std::chrono::steady_clock::duration duration) const {
    std::unique_lock lock(mutex_);
    return woken_.wait_for(lock, duration, [this] { return cancelled_ || waits_cut_; });
  }

  // Runs `step` unless cancelled; true when it ran.
  template <class Step>
  bool unless_cancelled(Step&& step) const {
    const std::scoped_lock lock(mutex_);
    if (cancelled_) return false;
    step();
    return true;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable woken_;
  bool cancelled_ = false;
  bool waits_cut_ = false;
};

// The same for an operation that may have been given no cancellation (null:
// never cancelled).
inline bool sleep_for(const Cancellation* cancellation, std::chrono::steady_clock::duration duration) {
  if (cancellation != nullptr) return cancellation->sleep_for(duration);
  std::this_thread::sleep_for(duration);
  return false;
}

inline bool waits_over(const Cancellation* cancellation) {
  return cancellation != nullptr && cancellation->waits_over();
}

template <class Step>
bool unless_cancelled(const Cancellation* cancellation, Step&& step) {
  if (cancellation != nullptr) return cancellation->unless_cancelled(step);
  step();
  return true;
}

}  // namespace vesk
