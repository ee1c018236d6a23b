#pragma once
// Real child processes that stand in for agents. A child is reaped after it is
// killed (on Windows: its handle is closed), so it does not linger as a zombie
// or an open process object that still counts as alive.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vesk::test {

// Files for a child's standard streams: input is read from its file, output
// and error replace theirs. A stream without a file reads or writes nothing
// (the null device).
struct StandardFiles {
  std::optional<std::filesystem::path> input, output, error;
};

// Pipe ends (see pipe.hpp) for a child's standard input and output, in place
// of the files.
struct StandardPipes {
  std::intptr_t input, output;
};

class ChildProcess {
 public:
  // Starts `program` with `args` (no shell; arguments arrive unchanged); fails
  // the test (and returns pid 0) when it cannot. The child shares the test's
  // standard streams, or uses `files` when they are given.
  static ChildProcess start(const std::filesystem::path& program, const std::vector<std::string>& args);
  static ChildProcess start(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const StandardFiles& files);
  static ChildProcess start(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const StandardFiles& files, const StandardPipes& pipes);
  // The sleeper program: alive until killed.
  static ChildProcess sleeper();

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();  // kills and reaps a child that is still running

  std::uint32_t pid() const { return pid_; }
  // Kills the child (if still running) and waits for it to end.
  void kill_and_reap();
  // Waits for the child to end by itself; returns its exit status.
  int wait();
  // As wait(), for at most `limit`: nullopt when the child is still running.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // Ends the child in a way nothing else does (SIGTERM on POSIX, exit code 143
  // on Windows) and reaps it. True when that is what ended it, i.e. it was
  // still running: no earlier termination had reached it.
  bool end_if_running();

 private:
  ChildProcess() = default;
  // `files` null: the test's own streams.
  static ChildProcess start(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const StandardFiles* files, const StandardPipes* pipes);
  std::uint32_t pid_ = 0;
  void* handle_ = nullptr;  // the process handle on Windows
  bool reaped_ = true;
};

// The id of a process that existed and has ended (started, killed and reaped).
std::uint32_t dead_pid();

// True when the Windows programs run under Wine, which does not model
// everything Windows does: access control lists, links as reparse points, a
// test's parent process; and its sockets end in order a connection closed with
// a zero linger time instead of resetting it, and let a write to a peer that
// never reads outlast the socket's close.
bool running_under_wine();

}  // namespace vesk::test
