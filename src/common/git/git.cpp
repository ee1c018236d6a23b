#include "common/git/git.hpp"

#include <atomic>
#include <future>
#include <system_error>
#include <thread>

#include "base/text/text.hpp"
#include "platform/child_process.hpp"

namespace vesk {

namespace {

Error spawn_failed_error() { return Error("git: spawn failed (binary missing?)", ErrorKind::NotFound); }
Error timed_out_error() { return Error("git: timed out", ErrorKind::TimedOut); }
Error io_error(std::string_view why) { return Error("git: io error: " + std::string(why), ErrorKind::Io); }

Error nonzero_exit_error(std::string_view stderr_text) {
  return Error("git: nonzero exit: " + std::string(trim_unicode_whitespace(stderr_text)), ErrorKind::Refused);
}

}  // namespace

std::expected<std::string, Error> run_git(const std::vector<std::string>& args,
                                          std::optional<std::string_view> input, std::chrono::milliseconds timeout) {
  ChildSpec request{.program = "git", .args = args, .input = std::nullopt, .capture_stderr = true};
  if (input) request.input = std::string(*input);
  auto child = Child::start(request);
  if (!child) return std::unexpected(spawn_failed_error());

  // Declared in this order so that, should anything below throw, the promise
  // is dropped first: the watchdog reads that as "no signal", ends git and is
  // joined before the child is reaped.
  std::atomic<bool> timed_out{false};
  std::jthread watchdog;
  std::promise<void> finished;
  try {
    watchdog = std::jthread([&child, &timed_out, timeout, signal = finished.get_future()]() mutable {
      if (signal.wait_for(timeout) == std::future_status::ready) {
        try {
          signal.get();
          return;
        } catch (const std::future_error&) {
          // The sender was dropped without a signal: end git all the same.
        }
      }
      timed_out.store(true, std::memory_order_relaxed);
      child->kill_tree();
    });
  } catch (const std::system_error& e) {
    // Without a watchdog git must not run unbounded.
    child->kill_tree();
    (void)child->collect();
    return std::unexpected(io_error(e.what()));
  }

  auto output = child->collect();
  finished.set_value();
  watchdog.join();

  if (!output) return std::unexpected(io_error(output.error().message));
  if (timed_out.load(std::memory_order_relaxed)) return std::unexpected(timed_out_error());
  if (output->success()) return std::string(trim_unicode_whitespace(lossy_utf8(output->out)));
  return std::unexpected(nonzero_exit_error(lossy_utf8(output->err)));
}

}  // namespace vesk
