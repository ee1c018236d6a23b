#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "common/process/process.hpp"

namespace vesk {
namespace {

// kill() reads 0 as "my process group" and negative ids as groups (-1 as every
// process), so only ids that are a positive pid_t may reach it.
bool addressable(std::uint32_t pid) {
  return pid != 0 && pid <= static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max());
}

}  // namespace

bool process_alive(std::uint32_t pid) {
  if (!addressable(pid)) return false;
  // EPERM: the process exists but we may not query it, which counts as not alive.
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

void terminate_process(std::uint32_t pid) {
  if (!addressable(pid)) return;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace vesk
