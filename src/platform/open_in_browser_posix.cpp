#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/os_error.hpp"
#include "platform/open_in_browser.hpp"

extern char** environ;

namespace vesk {
namespace {

// How long the opener has to report a failure before it is left to itself.
constexpr std::chrono::milliseconds kVerdictWait{3000};
constexpr std::chrono::milliseconds kVerdictPoll{50};

}  // namespace

std::expected<void, Error> open_in_browser(const std::filesystem::path& page) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener's chatter must not mix with the program's own output.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string target = page.native();
  char* argv[] = {program.data(), target.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(posix_error(spawned).with_context("cannot start xdg-open: "));

  for (auto waited = std::chrono::milliseconds{0}; waited < kVerdictWait; waited += kVerdictPoll) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return std::unexpected(Error("xdg-open could not open the browser", ErrorKind::Refused));
    }
    if (done < 0 && errno != EINTR) return {};
    std::this_thread::sleep_for(kVerdictPoll);
  }
  // Still running: some openers stay as long as the browser does. Reaped when it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace vesk
