/*
 * Forwards the public ways to start a child to one private start(), with null for whatever was not
 * given, and passes on ownership of the process when a ChildProcess is moved.
 */
#include "helpers/child.hpp"

namespace vesk::test {

ChildProcess ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args) {
  return start(program, args, nullptr, nullptr);
}

ChildProcess ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const StandardFiles& files) {
  return start(program, args, &files, nullptr);
}

ChildProcess ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const StandardFiles& files, const StandardPipes& pipes) {
  return start(program, args, &files, &pipes);
}

ChildProcess ChildProcess::sleeper() { return start(VESK_TEST_SLEEPER, {}); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), handle_(other.handle_), reaped_(other.reaped_) {
  other.handle_ = nullptr;
  // Marked as reaped, the source's destructor does nothing; otherwise it would kill the child the
  // new object now owns.
  other.reaped_ = true;
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

std::uint32_t dead_pid() {
  ChildProcess child = ChildProcess::sleeper();
  const std::uint32_t pid = child.pid();
  // Reaping comes before the return, as a killed but unreaped child would still hold its id.
  child.kill_and_reap();
  return pid;
}

}  // namespace vesk::test
