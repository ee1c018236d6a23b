#include "helpers/child.hpp"

namespace vesk::test {

ChildProcess ChildProcess::sleeper() { return start(VESK_TEST_SLEEPER, {}); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), handle_(other.handle_), reaped_(other.reaped_) {
  other.handle_ = nullptr;
  other.reaped_ = true;
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

std::uint32_t dead_pid() {
  ChildProcess child = ChildProcess::sleeper();
  const std::uint32_t pid = child.pid();
  child.kill_and_reap();
  return pid;
}

}  // namespace vesk::test
