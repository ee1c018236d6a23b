#include <signal.h>

#include <atomic>

#include "platform/stop_requests.hpp"

namespace vesk {
namespace {

// Lock-free, so the handler may set it (a plain store is async-signal-safe).
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_stop_signal(int) { requested.store(true); }

}  // namespace

void catch_stop_requests() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return requested.load(); }

void stop_completed() {}

}  // namespace vesk
