#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "helpers/child.hpp"

extern char** environ;

namespace vesk::test {

ChildProcess ChildProcess::start(const std::filesystem::path& program,
                                 const std::vector<std::string>& args) {
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  ChildProcess child;
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, owned[0].c_str(), nullptr, nullptr, argv.data(), environ);
  EXPECT_EQ(rc, 0) << "cannot start " << owned[0];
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
  return wait() == 128 + SIGTERM;
}

int ChildProcess::wait() {
  if (reaped_) return -1;
  int status = 0;
  while (::waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vesk::test
