/*
 * Starts, ends and awaits children with posix_spawn, kill and waitpid. The methods hinge on
 * reaped_: start() clears it on success, the wait that collects the child sets it, and later calls
 * return early, because the system may by then have given the id to another process. A status is
 * the child's exit code, or 128 plus the number of the signal that ended it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "helpers/child.hpp"

extern char** environ;

namespace vesk::test {
namespace {

// Adds to `actions` the opening of `file` (or the null device) as descriptor `fd`.
void redirect(posix_spawn_file_actions_t& actions, int fd, const std::optional<std::filesystem::path>& file,
              int flags) {
  const char* path = file ? file->c_str() : "/dev/null";
  ::posix_spawn_file_actions_addopen(&actions, fd, path, flags, 0644);
}

}  // namespace

ChildProcess ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const StandardFiles* files, const StandardPipes* pipes) {
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `owned`, so that vector must not change until the spawn is
  // done.
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  // With no actions added the child keeps the test's streams. Pipes count only when files are
  // given too, and standard error goes to its file either way.
  if (files != nullptr) {
    if (pipes != nullptr) {
      ::posix_spawn_file_actions_adddup2(&actions, static_cast<int>(pipes->input), 0);
    } else {
      redirect(actions, 0, files->input, O_RDONLY);
    }
    if (pipes != nullptr) {
      ::posix_spawn_file_actions_adddup2(&actions, static_cast<int>(pipes->output), 1);
    } else {
      redirect(actions, 1, files->output, O_WRONLY | O_CREAT | O_TRUNC);
    }
    redirect(actions, 2, files->error, O_WRONLY | O_CREAT | O_TRUNC);
  }
  ChildProcess child;
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, owned[0].c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << "cannot start " << owned[0];
  // After a failed start the child keeps pid 0 and counts as reaped. This matters because kill()
  // with pid 0 would signal the test's own process group.
  if (rc == 0) {
    child.pid_ = static_cast<std::uint32_t>(pid);
    child.reaped_ = false;
  }
  return child;
}

void ChildProcess::kill_and_reap() {
  if (reaped_) return;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
  wait();
}

bool ChildProcess::end_if_running() {
  if (reaped_) return false;
  // A process with a SIGKILL already sent reports SIGKILL, whatever follows.
  ::kill(static_cast<pid_t>(pid_), SIGTERM);
  // SIGTERM is 15, so only 143 means that this signal ended it; an earlier SIGKILL gives 137.
  return wait() == 128 + SIGTERM;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  if (reaped_) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    if (ended == static_cast<pid_t>(pid_)) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (ended < 0 && errno != EINTR) return std::nullopt;
    // The deadline is checked after waitpid, so even a limit of zero gets one look at the child.
    // An interrupted call also comes here and is tried again while time remains.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int ChildProcess::wait() {
  if (reaped_) return -1;
  int status = 0;
  while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool running_under_wine() { return false; }

}  // namespace vesk::test
